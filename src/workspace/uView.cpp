#include "uView.h"

#include <QFont>
#include <QPalette>

#include "IconButton.h"
#include "uIcons.h"
#include "uRibbonButton.h"

namespace ribbon {

void SetBackground(QWidget* w, const QColor& c) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, c);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

QWidget* NewPage() {
  auto* page = new QWidget;
  SetBackground(page, QColor(248, 248, 248));
  return page;
}

TRibbonGroup::TRibbonGroup(QWidget* page, const QString& title, int x, int w) : QWidget(page) {
  setGeometry(x, 0, w, PageHeight);
  Title = new QLabel(title, this);
  Title->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  Title->setGeometry(0, PageHeight - 18, w - 4, 16);
  QPalette pal = Title->palette();
  pal.setColor(QPalette::WindowText, QColor(80, 80, 80));
  Title->setPalette(pal);
  auto* line = new QWidget(this);
  line->setGeometry(w - 2, 4, 1, PageHeight - 8);
  SetBackground(line, QColor(160, 160, 160));
}

TRibbonButton* Button(QWidget* parent, const QString& caption, const QString& icon, int x, int y,
                      int w, int h) {
  auto* b = new TRibbonButton(parent);
  b->setObjectName(caption);
  b->SetCaption(caption);
  b->SetPicture(IconPixmap(icon, 22));
  b->PicLeft = 5;
  b->TextLeft = 32;
  b->setGeometry(x, y, w, h);
  return b;
}

TRibbonButton* BigButton(QWidget* parent, const QString& caption, const QString& icon, int x,
                         int w) {
  auto* b = new TRibbonButton(parent);
  b->setObjectName(caption);
  b->SetCaption(caption);
  b->SetPicture(IconPixmap(icon, 32));
  b->AlignHorz = false;
  b->PicTop = 5;
  b->TextTop = 46;
  QFont f = b->font();
  f.setPointSizeF(f.pointSizeF() * 0.9);
  b->setFont(f);
  b->setGeometry(x, 4, w, 64);
  return b;
}

TIconButton* IconButton(QWidget* parent, const QString& hint, const QString& icon, int x, int y) {
  auto* b = new TIconButton(parent);
  b->setObjectName(hint);
  b->setToolTip(hint);
  b->SetPicture(IconPixmap(icon, 22));
  b->SetColor(Silver);
  b->setGeometry(x, y, 26, 26);
  return b;
}

QLabel* StateLabel(QWidget* parent, const QString& objectName, const QRect& r) {
  auto* l = new QLabel(parent);
  l->setObjectName(objectName);
  l->setGeometry(r);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  QFont small = l->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  l->setFont(small);
  return l;
}

THelpText* HelpText(QWidget* parent, const QString& text, const QRect& r, double fontScale) {
  auto* help = new THelpText(text, parent);
  help->setReadOnly(true);
  help->setFrameShape(QFrame::NoFrame);
  help->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  help->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  help->setBackgroundVisible(false);
  SetBackground(help->viewport(), QColor(248, 248, 248));
  if (fontScale != 1.0) {
    QFont f = help->font();
    f.setPointSizeF(f.pointSizeF() * fontScale);
    help->setFont(f);
  }
  help->setGeometry(r);
  return help;
}

}  // namespace ribbon
