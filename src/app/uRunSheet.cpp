#include "uRunSheet.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>

#include "uMXControls.h"

TRunSheet::TRunSheet(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RunSheet"));
  setFocusPolicy(Qt::StrongFocus);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(236, 234, 210));
  setPalette(pal);
  setAutoFillBackground(true);
  SetRunSheet(this);
}

TRunSheet::~TRunSheet() {
  SetRunSheet(nullptr);
}

bool TRunSheet::event(QEvent* e) {
  if (HandleElementEvent(e)) return true;
  return QWidget::event(e);
}

void TRunSheet::keyPressEvent(QKeyEvent* e) {
  if (e->modifiers() & Qt::ControlModifier) {
    if (e->key() == Qt::Key_S && OnSave) {
      OnSave();
      return;
    }
    if (e->key() == Qt::Key_O && OnOpen) {
      OnOpen();
      return;
    }
  }
  if (OnEditKey && OnEditKey(e)) return;
  QWidget::keyPressEvent(e);
}

void TRunSheet::contextMenuEvent(QContextMenuEvent* e) {
  if (!InEditMode) return;
  // The entries act once the edit mode and copy and paste exist.
  QMenu menu(this);
  const bool onElement = childAt(e->pos()) && dynamic_cast<TMXElement*>(childAt(e->pos()));
  if (onElement) {
    menu.addAction(tr("Nach Vorne"));
    menu.addAction(tr("Nach Hinten"));
    menu.addAction(tr("Kopieren"));
  }
  menu.addAction(tr("Einfügen"));
  if (onElement) menu.addAction(tr("Löschen"));
  menu.exec(e->globalPos());
}
