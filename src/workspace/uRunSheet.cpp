#include "uRunSheet.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include "UCalculate.h"
#include "uCalcEngine.h"
#include "uChannelTable.h"
#include "uEditHistory.h"
#include "uMXControls.h"
#include "uMXPorts.h"
#include "uProjectSections.h"
#include "uPropertyEditor.h"
#include "uRibbonButton.h"
#include "uSendAnim.h"
#include "uSheet.h"
#include "uSheetModel.h"
#include "uSheetTabs.h"
#include "uTerminal.h"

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
  // The window's shortcuts (save, open, undo...) never get here; the edit mode sees the rest.
  if (OnEditKey && OnEditKey(e)) return;
  QWidget::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------------------
// The run view

TRunView::TRunView(TSheetsHost* sheets, TRunSheet* form)
    : Switcher(std::make_unique<TRunSheetSwitcher>(sheets)), m_sheets(sheets), m_form(form) {
  using namespace ribbon;
  m_page = NewPage();
  // The groups fill the design width of 974 exactly.
  auto* g1 = new TRibbonGroup(m_page, tr("Schnittstelle"), 0, 124);
  ButtonConnect = Button(g1, tr("Verbinden"), QStringLiteral("connect"), 4, 6, 114);
  ButtonDisconnect = Button(g1, tr("Trennen"), QStringLiteral("disconnect"), 4, 38, 114);
  QObject::connect(ButtonConnect, &TRibbonButton::OnClick, m_page, [this] {
    if (OnConnect) OnConnect();
  });
  QObject::connect(ButtonDisconnect, &TRibbonButton::OnClick, m_page, [this] {
    if (OnDisconnect) OnDisconnect();
  });

  auto* g2 = new TRibbonGroup(m_page, tr("Instrumente"), 124, 100);
  ButtonValReset = BigButton(g2, tr("Werte löschen"), QStringLiteral("values_reset"), 4, 90);
  QObject::connect(ButtonValReset, &TRibbonButton::OnClick, m_page, [this] { ValuesReset(); });

  auto* g3 = new TRibbonGroup(m_page, tr("Manuelle Befehle"), 224, 330);
  auto box = [&](int x, const QString& caption, const QString& text, QLineEdit*& edit,
                 TRibbonButton*& button, QWidget*& flash) {
    auto* l = new QLabel(caption, g3);
    l->setGeometry(x, 4, 125, 16);
    flash = new QWidget(g3);
    flash->setGeometry(x, 22, 125, 4);
    SetBackground(flash, Silver);
    edit = new QLineEdit(text, g3);
    edit->setObjectName(caption);
    edit->setMaxLength(255);
    edit->setGeometry(x, 28, 125, 24);
    button = Button(g3, QString(), QStringLiteral("send"), x + 128, 26, 30, 28);
    button->setObjectName(caption + QStringLiteral("Send"));
    button->PicLeft = 3;
  };
  box(4, tr("Eingang"), QStringLiteral("#1F10;"), EditIn, ButtonIn, FlashIn);
  box(166, tr("Ausgang"), QStringLiteral("#25STest;"), EditOut, ButtonOut, FlashOut);
  QObject::connect(ButtonIn, &TRibbonButton::OnClick, m_page, [this] { ManualReceive(); });
  QObject::connect(EditIn, &QLineEdit::returnPressed, m_page, [this] { ManualReceive(); });
  QObject::connect(ButtonOut, &TRibbonButton::OnClick, m_page, [this] { ManualSend(); });
  QObject::connect(EditOut, &QLineEdit::returnPressed, m_page, [this] { ManualSend(); });

  auto* g4 = new TRibbonGroup(m_page, tr("Anzeige"), 554, 126);
  CheckBoxCompileState = new QCheckBox(tr("Kompilierstatus"), g4);
  CheckBoxCompileState->setGeometry(3, 24, 120, 22);
  CheckBoxCompileState->setChecked(true);
  QObject::connect(CheckBoxCompileState, &QCheckBox::clicked, m_page,
                   [this] { CompileStateClicked(); });

  auto* g5 = new TRibbonGroup(m_page, tr("Ansicht"), 680, 114);
  ButtonFullWindow = Button(g5, tr("Vollfenster"), QStringLiteral("full_window"), 4, 6, 104);
  ButtonFullScreen = Button(g5, tr("Vollbild"), QStringLiteral("full_screen"), 4, 38, 104);
  QObject::connect(ButtonFullWindow, &TRibbonButton::OnClick, m_page, [this] {
    if (OnFullWindow) OnFullWindow();
  });
  QObject::connect(ButtonFullScreen, &TRibbonButton::OnClick, m_page, [this] {
    if (OnFullScreen) OnFullScreen();
  });

  auto* g6 = new TRibbonGroup(m_page, tr("Meldungen"), 794, 180);
  auto notice = [&](int y, const QString& text) {
    auto* l = new QLabel(text, g6);
    l->setObjectName(text);
    l->setGeometry(4, y, 172, 18);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Active, QPalette::WindowText, Qt::red);
    pal.setColor(QPalette::Inactive, QPalette::WindowText, Qt::red);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(170, 170, 170));
    l->setPalette(pal);
    l->setEnabled(false);
    return l;
  };
  LabelReceiveLoss = notice(6, tr("Paketverlust (Empfang)"));
  LabelSendLoss = notice(26, tr("Paketverlust (Senden)"));
  LabelConnLost = notice(46, tr("Verbindungsabbruch"));
  // Lit means data was lost, never that a view showed less than arrived.
  LabelReceiveLoss->setToolTip(
      tr("Empfangene Daten gingen verloren: ein Port kam nicht nach, ein Instrument oder der "
         "Rekorder konnte Werte nicht halten oder die Konsolenaufzeichnung Text. Die Zahlen "
         "stehen bei den Ports unter \"Schnittstelle\" und am Rekorder."));
  LabelSendLoss->setToolTip(
      tr("Befehle gingen nicht hinaus: die Sendewarteschlange war voll oder ein Port konnte "
         "nicht schreiben."));
  LabelConnLost->setToolTip(tr("Eine Verbindung ist abgebrochen oder kam nicht zustande."));
}

QString TRunView::DumpText() const {
  QString out = QStringLiteral("notice_receive_loss=%1\nnotice_send_loss=%2\nnotice_conn_lost=%3\n")
                    .arg(LabelReceiveLoss->isEnabled() ? 1 : 0)
                    .arg(LabelSendLoss->isEnabled() ? 1 : 0)
                    .arg(LabelConnLost->isEnabled() ? 1 : 0);
  int n = 0;
  for (const TMXPort* p : TMXPort::Ports()) {
    const TLinkStats s = p->Stats();
    out += QStringLiteral("port%1_commands_in=%2\nport%1_receive_lost=%3\nport%1_send_lost=%4\n")
               .arg(++n)
               .arg(s.CommandsIn)
               .arg(s.ReceiveLosses)
               .arg(s.SendLosses);
  }
  return out;
}

TRunView::~TRunView() = default;

void TRunView::SetNotificationLit(TNotifyKind kind, bool lit) {
  QLabel* l = kind == TNotifyKind::SendLoss      ? LabelSendLoss
              : kind == TNotifyKind::ReceiveLoss ? LabelReceiveLoss
                                                 : LabelConnLost;
  l->setEnabled(lit);
}

QWidget* TRunView::Form() {
  return m_form;
}

void TRunView::Enter() {
  HideListing();
  HideChannelList();
  if (m_sheets) m_sheets->LeaveEditMode();
  TMXElement::SetRunVisibilityAll(false);
  TDynaFunctionManager::Compile();
  TMXElement::ShowCompileStateAll();
  TMXPort::ResetMarks();
  if (m_sheets) m_sheets->Tabs->Editable = false;
  Switcher->Refresh();
}

void TRunView::ValuesReset() {
  if (!Terminal) return;
  Terminal->ClearValues();
  for (TSheet* s : SheetList)
    for (TMXElement* e : s->ElementList) e->ResetValue();
  if (TCalcEngine* engine = TDynaFunctionManager::Engine()) engine->ResetAll();
  Terminal->ResetNotifications();
  for (QLabel* l : {LabelReceiveLoss, LabelSendLoss, LabelConnLost}) l->setEnabled(false);
}

void TRunView::ManualReceive() {
  if (!Terminal) return;
  Switcher->Refresh();
  const std::string text = EditIn->text().left(255).toStdString();
  const size_t pos = text.find('#');
  bool forwarded = false;
  if (pos != std::string::npos) {
    const bool dispatch = !(pos > 0 && text[pos - 1] == '/');
    Terminal->ParseCommand(std::string_view(text).substr(pos), nullptr, dispatch, forwarded);
  }
  Flash(FlashIn, forwarded ? flGreen : flRed);
  if (!Terminal->Connected) Terminal->SlowTick();
}

void TRunView::ManualSend() {
  if (!Terminal) return;
  if (!Terminal->Connected) {
    Flash(FlashOut, flYellow);
    return;
  }
  bool ok = false;
  Terminal->Send(1, EditOut->text().toStdString(), ok);
  Flash(FlashOut, ok ? flGreen : flYellow);
}

void TRunView::Flash(QWidget* bar, TFlash colour) {
  const QColor c = colour == flGreen ? QColor(0, 255, 0)
                   : colour == flRed ? QColor(255, 0, 0)
                                     : QColor(255, 255, 0);
  ribbon::SetBackground(bar, c);
  QPointer<QWidget> guard(bar);
  QTimer::singleShot(300, bar, [guard] {
    if (guard) ribbon::SetBackground(guard, ribbon::Silver);
  });
}

QColor TRunView::FlashColor(QWidget* bar) const {
  return bar->palette().color(QPalette::Window);
}

void TRunView::CompileStateClicked() {
  // The option's change handler (set at start-up) shows or hides the status.
  TOptionsChangeScope change;
  SetCompileStateOption(CheckBoxCompileState->isChecked());
}

// ---------------------------------------------------------------------------------------------
// The sheet function

TRunSheetSwitcher::TRunSheetSwitcher(TSheetsHost* sheets) : m_sheets(sheets) {
  // Chained behind the host's hooks: the host shows the sheets, this keeps the mirrors.
  TSheetHooks& h = SheetHooks();
  h.CurrentChanged = [this, next = h.CurrentChanged] {
    if (next) next();
    Refresh();
  };
  h.SheetAdded = [this, next = h.SheetAdded](TSheet& s) {
    if (next) next(s);
    Refresh();
  };
  Refresh();
}

void TRunSheetSwitcher::Refresh() {
  m_count.store(static_cast<int>(SheetList.size()), std::memory_order_release);
  m_current.store(CurrSheet ? CurrSheet->Index() + 1 : 0, std::memory_order_release);
}

void TRunSheetSwitcher::RequestSheet(int number) {
  // One posted switch at a time; a later request only changes the number it will show.
  if (m_pending.exchange(number, std::memory_order_acq_rel) == 0)
    QMetaObject::invokeMethod(
        &m_mainThread, [this] { apply(); }, Qt::QueuedConnection);
}

void TRunSheetSwitcher::apply() {
  const int n = m_pending.exchange(0, std::memory_order_acq_rel);
  if (m_sheets && n >= 1 && n <= static_cast<int>(SheetList.size()))
    m_sheets->Tabs->SetActiveIndex(n - 1);
  Refresh();
}
