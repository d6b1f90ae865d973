#include "EmbeddedModalForm.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

#include "uDialogs.h"

namespace {

void Fill(QWidget* w, const QColor& c) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, c);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

constexpr int TitleHeight = 35;
constexpr int ButtonBarHeight = 50;
// Centring leaves at least 80 pixels above and below a form in a tall enough window, room for the
// title bar of 35 and the button bar of 50.
constexpr int VerticalMargin = 160;  // a taller form scrolls

}  // namespace

TEmbeddedModalFormManager::TEmbeddedModalFormManager(QWidget* mainWindow) : QWidget(mainWindow) {
  // Opaque, so that nothing the window holds is drawn under it while a dialog is shown: a
  // project that loads behind the progress dialog changes the whole window again and again.
  // The picture of the window covers it all; white stands in wherever it does not.
  Fill(this, Qt::white);
  BackgroundImage = new QLabel(this);
  BackgroundImage->hide();
  BackgroundImage->installEventFilter(this);

  Outline = new QWidget(this);
  Fill(Outline, QColor(128, 128, 128));

  Host = new QScrollArea(this);
  Host->setFrameShape(QFrame::NoFrame);
  Host->setWidgetResizable(true);
  Fill(Host, Qt::white);
  Fill(Host->viewport(), Qt::white);
  Host->hide();

  ButtonBar = new QWidget(this);
  Fill(ButtonBar, QColor(228, 228, 228));
  ButtonBar->hide();
  TitleBar = new QWidget(this);
  Fill(TitleBar, QColor(228, 228, 228));
  TitleBar->hide();

  OKButton = new QPushButton(QStringLiteral("OK"), ButtonBar);
  CloseButton = new QPushButton(QStringLiteral("Close"), ButtonBar);
  TitleLabel = new QLabel(TitleBar);
  TitleLabel->move(12, 7);
  QFont bold = TitleLabel->font();
  bold.setBold(true);
  TitleLabel->setFont(bold);

  connect(OKButton, &QPushButton::clicked, this, [this] { Finish(true); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { Finish(false); });

  if (mainWindow) {
    setGeometry(mainWindow->rect());
    mainWindow->installEventFilter(this);
  }
  hide();
}

TEmbeddedModalFormManager::~TEmbeddedModalFormManager() {
  qApp->removeEventFilter(this);
  // Makes a loop still waiting in ShowModalItem return; that method then finds its guarded pointer
  // null.
  CancelWait();
}

void TEmbeddedModalFormManager::CancelWait() {
  Finish(false);
}

// Records the answer and ends the loop, but hides nothing. Without a waiting loop a shown form
// therefore stays visible until CloseItem.
void TEmbeddedModalFormManager::Finish(bool accepted) {
  Accepted = accepted;
  Done = true;
  if (Loop) Loop->quit();
}

QImage TEmbeddedModalFormManager::WashOut(const QImage& image) {
  // Eight bytes per pixel, 16 bits a channel, which is what lets a scan line be read as QRgba64
  // below.
  QImage out = image.convertToFormat(QImage::Format_RGBA64);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgba64*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const unsigned r = line[x].red(), g = line[x].green(), b = line[x].blue();
      // Halfway between the slightly desaturated colour and white, in one division so that
      // white stays 65535.
      constexpr unsigned white = 8 * 65535;
      // Black becomes 524280 / 16 = 32767, a middle grey; full red becomes 57343, 36863, 36863.
      // Alpha is kept.
      line[x] =
          QRgba64::fromRgba64(static_cast<quint16>((6 * r + g + b + white) / 16),
                              static_cast<quint16>((r + 6 * g + b + white) / 16),
                              static_cast<quint16>((r + g + 6 * b + white) / 16), line[x].alpha());
    }
  }
  return out;
}

void TEmbeddedModalFormManager::Adopt(QWidget* form) {
  form->hide();
  form->setParent(Host->viewport());  // drops any window frame: it is a plain child now
  // Needed to notice the form's own Close event. Adopting a form again does not double the filter,
  // as Qt keeps one entry per filter object.
  form->installEventFilter(this);
}

bool TEmbeddedModalFormManager::ShowItem(TEmbeddedModalFormItem* item) {
  QWidget* form = item->Form;
  QWidget* window = parentWidget();
  if (!form || !window) return false;
  // A waiting dialog keeps the manager; its answer must not come from another form.
  if (Loop && CurrentItem != item) return false;

  if (CurrentItem && CurrentItem != item && CurrentItem->Form) CurrentItem->Form->hide();
  CurrentItem = item;

  // Background: the window as it is now, without a picture we may be showing already.
  if (!isHidden()) hide();
  setGeometry(window->rect());
  // On a scaled display the grab has more pixels than the window's logical size, so it is brought
  // back to that size.
  const QImage shot = window->grab().toImage().scaled(window->size());
  BackgroundImage->setGeometry(0, 0, window->width(), window->height());
  BackgroundImage->setPixmap(QPixmap::fromImage(WashOut(shot)));
  BackgroundImage->show();

  // Layout around the form's own size.
  const QSize m = size();
  int w = item->FormSize().width();
  int h = item->FormSize().height();
  // With a window 600 high, a form of 500 needs 660 and is cut to 440; the width grows by the
  // scroll bar so that the bar does not cover the form. The lower bound of 1 covers windows
  // smaller than the margin.
  if (h + VerticalMargin > m.height()) {
    h = std::max(m.height() - VerticalMargin, 1);
    w += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Host);
  }
  const QRect host((m.width() - w) / 2, (m.height() - h) / 2, w, h);
  Host->setGeometry(host);
  ButtonBar->setGeometry(host.left(), host.top() + host.height(), host.width(), ButtonBarHeight);
  const int bw = ButtonBar->width();
  // In a bar 400 wide, OK sits at 180 and Close at 290, with gaps of 10; OK alone moves to 290.
  OKButton->setGeometry(item->ShowClose ? bw - 220 : bw - 110, 9, 100, 32);
  CloseButton->setGeometry(bw - 110, 9, 100, 32);
  TitleBar->setGeometry(host.left(), host.top() - TitleHeight, host.width(), TitleHeight);
  const bool buttons = item->ShowOK || item->ShowClose;
  // One pixel larger than the visible parts on each side: a host 300 high with title and buttons
  // gives 302 + 50 + 35 = 387.
  Outline->setGeometry(
      host.left() - 1, host.top() - 1 - (item->ShowTitle ? TitleHeight : 0), host.width() + 2,
      host.height() + 2 + (buttons ? ButtonBarHeight : 0) + (item->ShowTitle ? TitleHeight : 0));

  if (Host->widget() != form) {
    // The old form must be taken out first, because setWidget deletes the widget it replaces.
    // Adopt then gives it a parent again, ready for a later ShowItem.
    if (QWidget* old = Host->takeWidget()) Adopt(old);
    // The scroll area resizes its widget to fit; without a minimum it could squeeze the form
    // instead of scrolling.
    form->setMinimumSize(item->FormSize());
    Host->setWidget(form);
  }
  Host->verticalScrollBar()->setValue(0);
  Host->show();
  show();

  OKButton->setText(item->OKCaption);
  OKButton->setVisible(item->ShowOK);
  CloseButton->setText(item->CloseCaption);
  CloseButton->setVisible(item->ShowClose);
  ButtonBar->setVisible(buttons);
  TitleLabel->setText(item->Title);
  TitleLabel->adjustSize();
  TitleBar->setVisible(item->ShowTitle);

  form->show();
  if (item->ShowOK)
    OKButton->setFocus();
  else if (item->ShowClose)
    CloseButton->setFocus();
  else
    form->setFocus();

  // Escape anywhere inside the dialog cancels, whatever control has the focus.
  qApp->installEventFilter(this);
  raise();
  // A form merely shown has no wait to end. ShowModalItem clears the flag afterwards for a modal
  // one.
  Done = true;
  return true;
}

bool TEmbeddedModalFormManager::ShowModalItem(TEmbeddedModalFormItem* item) {
  if (Loop) return false;
  if (!ShowItem(item)) return false;
  Done = false;
  Accepted = false;
  // Events handled in the nested loop may delete the manager, so no member may be touched after it
  // until this pointer is checked.
  QPointer<TEmbeddedModalFormManager> self(this);
  QEventLoop loop;
  Loop = &loop;
  if (!Done) loop.exec();
  if (!self) return false;
  Loop = nullptr;
  const bool result = Accepted;
  // If the item was deleted during the wait, Forget has already cleared CurrentItem, and this call
  // returns without following the pointer.
  CloseItem(item);
  return result;
}

void TEmbeddedModalFormManager::CloseItem(TEmbeddedModalFormItem* item) {
  if (isHidden() || CurrentItem != item) return;
  if (!Done) {
    Finish(false);  // the waiting ShowModal does the hiding
    return;
  }
  QWidget* focus = FocusTarget ? FocusTarget.data() : parentWidget();
  // Out of the dialog first: hiding the widget that holds the focus would look for the next
  // one through every widget of the window.
  if (focus) focus->setFocus();
  Host->hide();
  ButtonBar->hide();
  TitleBar->hide();
  BackgroundImage->hide();
  HideManager();
  if (item->Form) item->Form->hide();
  if (focus) focus->setFocus();
}

// Called as an item is destroyed. CurrentItem must not outlive the item it points to, so a wait is
// cancelled and the pointer cleared.
void TEmbeddedModalFormManager::Forget(TEmbeddedModalFormItem* item) {
  if (CurrentItem != item) return;
  if (!Done) Finish(false);
  if (!isHidden()) HideManager();
  CurrentItem = nullptr;
}

void TEmbeddedModalFormManager::HideManager() {
  // The filter sits on the whole application, so it is taken off as soon as no dialog is showing.
  qApp->removeEventFilter(this);
  hide();
}

bool TEmbeddedModalFormManager::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !isHidden()) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Key presses from the entire application arrive here; those for widgets outside the
        // manager keep their normal handling.
        if (w && isAncestorOf(w)) {
          CancelWait();
          return true;
        }
      }
      break;
    case QEvent::MouseButtonPress:
      if (watched == BackgroundImage) {
        CancelWait();
        return true;
      }
      break;
    case QEvent::Close:
      // An embedded form asked to close: allowed, and it ends the wait.
      if (CurrentItem && watched == CurrentItem->Form) CancelWait();
      break;
    case QEvent::Resize:
      if (watched == parentWidget()) setGeometry(parentWidget()->rect());
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

// The window changed size under a waiting dialog: its picture and layout no longer fit.
void TEmbeddedModalFormManager::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Done is true for a form shown without waiting, so a resize leaves that one open.
  if (!isHidden() && !Done) {
    Finish(false);
    HideManager();
  }
}

TEmbeddedModalFormItem::TEmbeddedModalFormItem(TEmbeddedModalFormManager* manager, QWidget* form) {
  if (!manager) {
    ShowWarning(QStringLiteral(
        "EmbeddedModalForm - ERROR: Missing reference to a EmbeddedModalFormManager."));
    return;
  }
  if (!form) {
    ShowWarning(
        QStringLiteral("EmbeddedModalForm - ERROR: Create instance of embedded form before "
                       "passing."));
    return;
  }
  Manager = manager;
  Form = form;
  // A form that was never given a size has no useful one yet, so its size hint is taken.
  FFormSize = form->testAttribute(Qt::WA_Resized) ? form->size() : form->sizeHint();
  manager->Adopt(form);
}

TEmbeddedModalFormItem::~TEmbeddedModalFormItem() {
  if (Manager) Manager->Forget(this);
}

bool TEmbeddedModalFormItem::ShowModal() {
  return IsBound() && Manager->ShowModalItem(this);
}

void TEmbeddedModalFormItem::Show() {
  if (!IsBound() || !Manager->ShowItem(this)) return;
  QCoreApplication::processEvents();  // so that the form is drawn at once
}

void TEmbeddedModalFormItem::Close() {
  if (Manager) Manager->CloseItem(this);
}
