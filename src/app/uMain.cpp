#include "uMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include "EmbeddedModalForm.h"
#include "IconButton.h"
#include "UCalculate.h"
#include "uCalcEngine.h"
#include "uComPort.h"
#include "uFileHandling.h"
#include "uFileLoader.h"
#include "uIcons.h"
#include "uMXControls.h"
#include "uMXPorts.h"
#include "uMXRegistry.h"
#include "uProjectSections.h"
#include "uRibbonButton.h"
#include "uRunSheet.h"
#include "uSheet.h"
#include "uSheetModel.h"
#include "uSheetSelect.h"
#include "uSheetTabs.h"
#include "uTabBar.h"
#include "uUDPPort.h"
#include "uURLPort.h"

TMainForm* MainForm = nullptr;

namespace {

constexpr int RibbonHeight = 120;
constexpr int TopRowHeight = 29;
constexpr int PageHeight = 90;
const QColor Silver(192, 192, 192);

void setBackground(QWidget* w, const QColor& c) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, c);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

// A titled group of a ribbon page: the title above the controls, a line at its right.
class TRibbonGroup : public QWidget {
 public:
  TRibbonGroup(QWidget* page, const QString& title, int x, int w) : QWidget(page) {
    setGeometry(x, 0, w, PageHeight);
    Title = new QLabel(title, this);
    Title->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    Title->setGeometry(0, PageHeight - 18, w - 4, 16);
    QPalette pal = Title->palette();
    pal.setColor(QPalette::WindowText, QColor(80, 80, 80));
    Title->setPalette(pal);
    auto* line = new QWidget(this);
    line->setGeometry(w - 2, 4, 1, PageHeight - 8);
    setBackground(line, QColor(160, 160, 160));
  }
  QLabel* Title;
};

TRibbonButton* ribbonButton(QWidget* parent, const QString& caption, const QString& icon, int x,
                            int y, int w, int h = 30) {
  auto* b = new TRibbonButton(parent);
  b->setObjectName(caption);
  b->SetCaption(caption);
  b->SetPicture(IconPixmap(icon, 22));
  b->PicLeft = 5;
  b->TextLeft = 32;
  b->setGeometry(x, y, w, h);
  return b;
}

// A large button: picture above, caption below.
TRibbonButton* bigButton(QWidget* parent, const QString& caption, const QString& icon, int x,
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

TIconButton* iconButton(QWidget* parent, const QString& hint, const QString& icon, int x, int y) {
  auto* b = new TIconButton(parent);
  b->setObjectName(hint);
  b->setToolTip(hint);
  b->SetPicture(IconPixmap(icon, 22));
  b->SetColor(Silver);
  b->setGeometry(x, y, 26, 26);
  return b;
}

QWidget* placeholderForm(QWidget* parent, const QString& name, const QString& text) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  setBackground(w, QColor(236, 234, 210));
  auto* l = new QLabel(text, w);
  l->setGeometry(20, 20, 600, 24);
  w->hide();
  return w;
}

}  // namespace

TMainForm::TMainForm() {
  MainForm = this;
  setObjectName(QStringLiteral("MainForm"));
  resize(974, 509);
  setMinimumSize(640, 360);
  setBackground(this, Silver);

  ShowMessage = [this](const QString& text) {
    QMessageBox::information(this, QStringLiteral("Telorin"), text);
  };

  Menue = new QWidget(this);
  Menue->setObjectName(QStringLiteral("Menue"));
  setBackground(Menue, Silver);
  MenueBar = new QStackedWidget(Menue);
  MenueBar->setGeometry(0, TopRowHeight + 1, width(), PageHeight);
  setBackground(MenueBar, QColor(248, 248, 248));
  for (QWidget** page : {&PageRun, &PageEdit, &PageConsole, &PageTerm, &PageInterface}) {
    *page = new QWidget;
    setBackground(*page, QColor(248, 248, 248));
    MenueBar->addWidget(*page);
  }
  buildTopRow();
  buildPageRun();
  buildPageEdit();
  buildPageConsole();
  buildPageTerm();
  buildPageInterface();

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  RunSheet = new TRunSheet(Panel1);
  RunSheet->OnSave = [this] { SaveProject(); };
  RunSheet->OnOpen = [this] { OpenProject(); };
  ConsoleSheet = placeholderForm(Panel1, QStringLiteral("ConsoleSheet"), tr("Konsole"));
  TermSheet = placeholderForm(Panel1, QStringLiteral("TermSheet"), tr("Terminal"));
  InterfaceSheet = placeholderForm(Panel1, QStringLiteral("InterfaceSheet"), tr("Schnittstelle"));
  PanelProperties = new QWidget(this);
  PanelProperties->hide();
  PanelChannelArea = new QWidget(this);
  PanelChannelArea->hide();

  buildViewMenus();
  layoutWork();
}

TMainForm::~TMainForm() {
  if (MainForm == this) MainForm = nullptr;
  if (Terminal) Terminal->SetMainWindow(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Building the ribbon

void TMainForm::buildTopRow() {
  IconButtonNeu = iconButton(Menue, tr("Neu"), QStringLiteral("new"), 4, 2);
  IconButtonOeffnen = iconButton(Menue, tr("Öffnen"), QStringLiteral("open"), 32, 2);
  IconButtonSaveAs = iconButton(Menue, tr("Speichern unter..."), QStringLiteral("save_as"), 60, 2);
  IconButtonSave = iconButton(Menue, tr("Speichern"), QStringLiteral("save"), 88, 2);
  connect(IconButtonNeu, &TIconButton::OnClick, this, [this] { NewProject(); });
  connect(IconButtonOeffnen, &TIconButton::OnClick, this, [this] { OpenProject(); });
  connect(IconButtonSaveAs, &TIconButton::OnClick, this, [this] { SaveProjectAs(); });
  connect(IconButtonSave, &TIconButton::OnClick, this, [this] { SaveProject(); });

  ConnectStatus3 = new QWidget(Menue);
  ConnectStatus3->setObjectName(QStringLiteral("ConnectStatus3"));
  ConnectStatus3->resize(100, 22);
  setBackground(ConnectStatus3, Silver);
  StatusLabel = new QLabel(tr("Getrennt"), ConnectStatus3);
  StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  StatusLabel->setAlignment(Qt::AlignCenter);
  StatusLabel->setGeometry(0, 0, 100, 22);
  StatusLabel->setFrameShape(QFrame::Box);
  Alive = new QWidget(Menue);
  Alive->setObjectName(QStringLiteral("Alive"));
  Alive->resize(4, 4);
  setBackground(Alive, Qt::white);
  Alive->hide();
  IconButtonExtras = iconButton(Menue, tr("Extras"), QStringLiteral("extras"), 0, 2);

  ExtrasMenu = new QMenu(this);
  QMenu* lang = ExtrasMenu->addMenu(tr("Sprache"));
  lang->addAction(QStringLiteral("Deutsch"), this, [this] { SetLanguage(QStringLiteral("de")); });
  lang->addAction(QStringLiteral("English"), this, [this] { SetLanguage(QStringLiteral("en")); });
  lang->addAction(QStringLiteral("中文"), this, [this] { SetLanguage(QStringLiteral("zh")); });
  ExtrasMenu->addAction(tr("Einstellungen"), this, [this] { ShowSettings(); });
  ExtrasMenu->addAction(tr("Über Telorin"), this, [this] { ShowAbout(); });
  connect(IconButtonExtras, &TIconButton::OnClick, this, [this] {
    ExtrasMenu->popup(IconButtonExtras->mapToGlobal(QPoint(0, IconButtonExtras->height())));
  });
}

void TMainForm::buildPageRun() {
  auto* g1 = new TRibbonGroup(PageRun, tr("Schnittstelle"), 0, 130);
  ButtonConnect = ribbonButton(g1, tr("Verbinden"), QStringLiteral("connect"), 4, 6, 120);
  ButtonDisconnect = ribbonButton(g1, tr("Trennen"), QStringLiteral("disconnect"), 4, 38, 120);
  connect(ButtonConnect, &TRibbonButton::OnClick, this, [this] { Connect(); });
  connect(ButtonDisconnect, &TRibbonButton::OnClick, this, [this] { Disconnect(); });

  auto* g2 = new TRibbonGroup(PageRun, tr("Instrumente"), 130, 110);
  ButtonValReset = bigButton(g2, tr("Werte löschen"), QStringLiteral("values_reset"), 4, 100);
  connect(ButtonValReset, &TRibbonButton::OnClick, this, [this] { ValuesReset(); });

  auto* g3 = new TRibbonGroup(PageRun, tr("Manuelle Befehle"), 240, 330);
  auto box = [&](int x, const QString& caption, const QString& text, QLineEdit*& edit,
                 TRibbonButton*& button, QWidget*& flash) {
    auto* l = new QLabel(caption, g3);
    l->setGeometry(x, 4, 125, 16);
    flash = new QWidget(g3);
    flash->setGeometry(x, 22, 125, 4);
    setBackground(flash, Silver);
    edit = new QLineEdit(text, g3);
    edit->setObjectName(caption);
    edit->setMaxLength(255);
    edit->setGeometry(x, 28, 125, 24);
    button = ribbonButton(g3, QString(), QStringLiteral("send"), x + 128, 26, 30, 28);
    button->setObjectName(caption + QStringLiteral("Send"));
    button->PicLeft = 3;
  };
  box(4, tr("Eingang"), QStringLiteral("#1F10;"), EditIn, ButtonIn, FlashIn);
  box(166, tr("Ausgang"), QStringLiteral("#25STest;"), EditOut, ButtonOut, FlashOut);
  connect(ButtonIn, &TRibbonButton::OnClick, this, [this] { ManualReceive(); });
  connect(EditIn, &QLineEdit::returnPressed, this, [this] { ManualReceive(); });
  connect(ButtonOut, &TRibbonButton::OnClick, this, [this] { ManualSend(); });
  connect(EditOut, &QLineEdit::returnPressed, this, [this] { ManualSend(); });

  auto* g4 = new TRibbonGroup(PageRun, tr("Anzeige"), 570, 130);
  CheckBoxCompileState = new QCheckBox(tr("Kompilierstatus"), g4);
  CheckBoxCompileState->setGeometry(6, 24, 122, 22);
  CheckBoxCompileState->setChecked(true);
  connect(CheckBoxCompileState, &QCheckBox::clicked, this, [this] { CompileStateClicked(); });

  auto* g5 = new TRibbonGroup(PageRun, tr("Ansicht"), 700, 130);
  ButtonFullWindow = ribbonButton(g5, tr("Vollfenster"), QStringLiteral("full_window"), 4, 6, 120);
  ButtonFullScreen = ribbonButton(g5, tr("Vollbild"), QStringLiteral("full_screen"), 4, 38, 120);
  connect(ButtonFullWindow, &TRibbonButton::OnClick, this, [this] { FullWindowOn(); });
  connect(ButtonFullScreen, &TRibbonButton::OnClick, this, [this] { FullScreenOn(); });

  auto* g6 = new TRibbonGroup(PageRun, tr("Meldungen"), 830, 170);
  auto notice = [&](int y, const QString& text) {
    auto* l = new QLabel(text, g6);
    l->setObjectName(text);
    l->setGeometry(6, y, 160, 18);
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
}

void TMainForm::buildPageEdit() {
  auto* g1 = new TRibbonGroup(PageEdit, tr("Bearbeiten"), 0, 84);
  ButtonDelete = bigButton(g1, tr("Entfernen"), QStringLiteral("delete"), 4, 74);

  static const char* const icons[] = {"inst_ad",    "inst_chart", "inst_text",  "inst_switch",
                                      "inst_optic", "inst_ext",   "inst_bitmap"};
  const auto& menus = MXMenus();
  auto* g2 = new TRibbonGroup(PageEdit, tr("Instrumente Hinzufügen"), 84,
                              static_cast<int>(menus.size()) * 106 + 8);
  for (size_t i = 0; i < menus.size(); ++i) {
    const QString caption = tr(std::string(menus[i].Button).c_str());
    auto* b = bigButton(g2, caption, QString::fromLatin1(icons[std::min<size_t>(i, 6)]),
                        4 + static_cast<int>(i) * 106, 104);
    auto* menu = new QMenu(this);
    menu->setObjectName(
        QString::fromLatin1(menus[i].Popup.data(), static_cast<qsizetype>(menus[i].Popup.size())));
    for (const TMXClassInfo* info : menus[i].Entries) {
      QAction* a = menu->addAction(tr(std::string(info->MenuCaption).c_str()));
      a->setObjectName(QString::fromLatin1(info->MenuItem.data(),
                                           static_cast<qsizetype>(info->MenuItem.size())));
      auto create = info->CreateNew;
      connect(a, &QAction::triggered, this, [create] {
        TMXElement* e = create();
        if (e) e->show();
      });
    }
    // A button whose classes are not built yet offers nothing.
    b->setEnabled(!menus[i].Entries.empty());
    connect(b, &TRibbonButton::OnClick, this,
            [b, menu] { menu->popup(b->mapToGlobal(QPoint(0, b->height()))); });
    InstrumentButtons.push_back(b);
    InstrumentMenus.push_back(menu);
  }
  const int x = g2->geometry().right() + 1;
  auto* g3 = new TRibbonGroup(PageEdit, tr("Hilfsmittel"), x, 140);
  ButtonKanalliste = ribbonButton(g3, tr("Kanalliste"), QStringLiteral("channel_list"), 4, 6, 130);
  ButtonHintergrund = ribbonButton(g3, tr("Hintergrund"), QStringLiteral("background"), 4, 38, 130);
}

void TMainForm::buildPageConsole() {
  auto* g1 = new TRibbonGroup(PageConsole, tr("Aktion"), 0, 150);
  auto* active = new QCheckBox(tr("Konsole aktiv"), g1);
  active->setGeometry(6, 8, 140, 22);
  ribbonButton(g1, tr("Anzeige Löschen"), QStringLiteral("clear"), 4, 36, 140);
  auto* g2 = new TRibbonGroup(PageConsole, tr("Schnittstelle"), 150, 130);
  auto* c = ribbonButton(g2, tr("Verbinden"), QStringLiteral("connect"), 4, 6, 120);
  auto* d = ribbonButton(g2, tr("Trennen"), QStringLiteral("disconnect"), 4, 38, 120);
  connect(c, &TRibbonButton::OnClick, this, [this] { Connect(); });
  connect(d, &TRibbonButton::OnClick, this, [this] { Disconnect(); });
  auto* g3 = new TRibbonGroup(PageConsole, tr("Optionen"), 280, 200);
  ribbonButton(g3, tr("Schriftart"), QStringLiteral("font"), 4, 6, 120);
  auto* rec = new QCheckBox(tr("Dateiaufzeichnung"), g3);
  rec->setGeometry(6, 40, 150, 22);
}

void TMainForm::buildPageTerm() {
  auto* g1 = new TRibbonGroup(PageTerm, tr("Aktion"), 0, 150);
  auto* active = new QCheckBox(tr("Terminal aktiv"), g1);
  active->setGeometry(6, 8, 140, 22);
  ribbonButton(g1, tr("Anzeige Löschen"), QStringLiteral("clear"), 4, 36, 140);
  auto* g2 = new TRibbonGroup(PageTerm, tr("Schnittstelle"), 150, 130);
  auto* c = ribbonButton(g2, tr("Verbinden"), QStringLiteral("connect"), 4, 6, 120);
  auto* d = ribbonButton(g2, tr("Trennen"), QStringLiteral("disconnect"), 4, 38, 120);
  connect(c, &TRibbonButton::OnClick, this, [this] { Connect(); });
  connect(d, &TRibbonButton::OnClick, this, [this] { Disconnect(); });
  auto* g3 = new TRibbonGroup(PageTerm, tr("Auswahl"), 280, 180);
  auto* l = new QLabel(tr("Terminalschnittstelle:"), g3);
  l->setGeometry(6, 8, 160, 18);
}

void TMainForm::buildPageInterface() {
  auto* g1 = new TRibbonGroup(PageInterface, tr("Bearbeiten"), 0, 100);
  bigButton(g1, tr("Entfernen"), QStringLiteral("delete"), 4, 90);
  auto* g2 = new TRibbonGroup(PageInterface, tr("Schnittstelle Hinzufügen"), 100, 300);
  BitBtnCom = bigButton(g2, tr("Serielle"), QStringLiteral("port_serial"), 4, 92);
  BitBtnUDP = bigButton(g2, tr("UDP-Verbindung"), QStringLiteral("port_udp"), 100, 100);
  BitBtnURL = bigButton(g2, tr("URL-Anfrage"), QStringLiteral("port_url"), 204, 92);
  connect(BitBtnCom, &TRibbonButton::OnClick, this, [this] { AddPort(0); });
  connect(BitBtnUDP, &TRibbonButton::OnClick, this, [this] { AddPort(1); });
  connect(BitBtnURL, &TRibbonButton::OnClick, this, [this] { AddPort(2); });
  auto* g3 = new TRibbonGroup(PageInterface, tr("Hilfsmittel"), 400, 150);
  auto* test = bigButton(g3, tr("Verbindungstest"), QStringLiteral("connection_test"), 4, 140);
  connect(test, &TRibbonButton::OnClick, this, [] { TMXPort::ConnectionTest(); });
  auto* g4 = new TRibbonGroup(PageInterface, tr("Hilfe"), 550, 420);
  auto* help = new QPlainTextEdit(g4);
  help->setReadOnly(true);
  help->setPlainText(
      tr("Es können mehrere Schnittstellen eingerichtet werden. Bei aktiviertem Kanalfilter "
         "werden nur Befehle mit Kanälen innerhalb der angegebenen Bereiche entgegengenommen "
         "(Eingang) und gesendet (Ausgang). Kanal #0 bis #49 sind Broadcast-Kanäle (nicht "
         "filterbar)."));
  help->setGeometry(4, 4, 410, 66);
}

void TMainForm::buildViewMenus() {
  FullWindowMenu = new QWidget(this);
  FullWindowMenu->setObjectName(QStringLiteral("FullWindowMenu"));
  FullWindowMenu->resize(90, 29);
  setBackground(FullWindowMenu, Silver);
  ButtonFWConnect = iconButton(FullWindowMenu, tr("Verbinden"), QStringLiteral("connect"), 28, 2);
  ButtonFWDisconnect =
      iconButton(FullWindowMenu, tr("Trennen"), QStringLiteral("disconnect"), 56, 2);
  ButtonStopFullWindow = iconButton(FullWindowMenu, tr("Zurück"), QStringLiteral("back"), 0, 2);
  ButtonStopFullWindow->move(0, 2);
  ButtonFWConnect->move(30, 2);
  ButtonFWDisconnect->move(60, 2);
  FullWindowMenu->hide();

  FullScreenMenu = new QWidget(this);
  FullScreenMenu->setObjectName(QStringLiteral("FullScreenMenu"));
  FullScreenMenu->resize(119, 29);
  setBackground(FullScreenMenu, Silver);
  ButtonStopFullScreen = iconButton(FullScreenMenu, tr("Zurück"), QStringLiteral("back"), 0, 2);
  ButtonFSConnect = iconButton(FullScreenMenu, tr("Verbinden"), QStringLiteral("connect"), 30, 2);
  ButtonFSDisconnect =
      iconButton(FullScreenMenu, tr("Trennen"), QStringLiteral("disconnect"), 60, 2);
  ButtonFSClose = iconButton(FullScreenMenu, tr("Beenden"), QStringLiteral("close"), 90, 2);
  FullScreenMenu->hide();

  connect(ButtonFWConnect, &TIconButton::OnClick, this, [this] { ConnectFromView(); });
  connect(ButtonFSConnect, &TIconButton::OnClick, this, [this] { ConnectFromView(); });
  connect(ButtonFWDisconnect, &TIconButton::OnClick, this, [this] { Disconnect(); });
  connect(ButtonFSDisconnect, &TIconButton::OnClick, this, [this] { Disconnect(); });
  connect(ButtonStopFullWindow, &TIconButton::OnClick, this, [this] { FullWindowOff(); });
  connect(ButtonStopFullScreen, &TIconButton::OnClick, this, [this] { FullScreenOff(); });
  connect(ButtonFSClose, &TIconButton::OnClick, this, [this] { close(); });
}

// ---------------------------------------------------------------------------------------------
// Layout

void TMainForm::layoutWork() {
  const int w = width();
  const bool ribbon = ViewState == vsNormal;
  Menue->setVisible(ribbon);
  Menue->setGeometry(0, 0, w, RibbonHeight);
  MenueBar->setGeometry(0, TopRowHeight + 1, w, PageHeight);
  if (ModeTabs) ModeTabs->setGeometry(120, 0, std::max(w - 255, 100), 30);
  IconButtonExtras->move(w - 30, 2);
  ConnectStatus3->move(w - 142, 4);
  const int top = ribbon ? RibbonHeight : 0;
  Panel1->setGeometry(0, top, w, height() - top);
  for (QWidget* f : {static_cast<QWidget*>(RunSheet), ConsoleSheet, TermSheet, InterfaceSheet})
    f->setGeometry(0, 0, Panel1->width(), Panel1->height());
  // The property panel keeps the side the last page chose.
  const bool leftSide = PanelProperties->isVisible() && PanelProperties->x() == 0;
  PanelProperties->setGeometry(leftSide ? 0 : w - 400, top, 400, height() - top);
  PanelChannelArea->setGeometry(PanelProperties->geometry());
  FullWindowMenu->move(w - FullWindowMenu->width(), 0);
  FullScreenMenu->move(w - FullScreenMenu->width(), 0);
  FullWindowMenu->raise();
  FullScreenMenu->raise();
  placeAlive();
}

void TMainForm::placeAlive() {
  switch (ViewState) {
    case vsNormal:
      Alive->setParent(Menue);
      Alive->move(Menue->width() - 36, 6);
      break;
    case vsFullWindow:
      Alive->setParent(FullWindowMenu);
      Alive->move(22, 2);
      break;
    case vsFullScreen:
      Alive->setParent(FullScreenMenu);
      Alive->move(22, 2);
      break;
  }
  Alive->setVisible(Terminal && Terminal->Connected);
  Alive->raise();
}

void TMainForm::resizeEvent(QResizeEvent*) {
  layoutWork();
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TMainForm::Connect() {
  if (Terminal) Terminal->Connect();
}

void TMainForm::Disconnect() {
  if (Terminal) Terminal->Disconnect();
}

void TMainForm::ConnectFromView() {
  SetMode(mdRun);
  Connect();
}

void TMainForm::SetMode(int mode) {
  if (ModeTabs) ModeTabs->SetActiveIndex(mode);
}

void TMainForm::ValuesReset() {
  if (!Terminal) return;
  Terminal->ClearValues();
  for (TSheet* s : SheetList)
    for (TMXElement* e : s->ElementList) e->ResetValue();
  if (TCalcEngine* engine = TDynaFunctionManager::Engine()) engine->ResetAll();
  Terminal->ResetNotifications();
  for (QLabel* l : {LabelReceiveLoss, LabelSendLoss, LabelConnLost}) l->setEnabled(false);
}

void TMainForm::ManualReceive() {
  if (!Terminal) return;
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

void TMainForm::ManualSend() {
  if (!Terminal) return;
  if (!Terminal->Connected) {
    Flash(FlashOut, flYellow);
    return;
  }
  bool ok = false;
  Terminal->Send(1, EditOut->text().toStdString(), ok);
  Flash(FlashOut, ok ? flGreen : flYellow);
}

void TMainForm::Flash(QWidget* bar, TFlash colour) {
  const QColor c = colour == flGreen ? QColor(0, 255, 0)
                   : colour == flRed ? QColor(255, 0, 0)
                                     : QColor(255, 255, 0);
  setBackground(bar, c);
  QPointer<QWidget> guard(bar);
  QTimer::singleShot(300, bar, [guard] {
    if (guard) setBackground(guard, Silver);
  });
}

QColor TMainForm::FlashColor(QWidget* bar) const {
  return bar->palette().color(QPalette::Window);
}

void TMainForm::CompileStateClicked() {
  // The option's change handler (set at start-up) shows or hides the status.
  SetCompileStateOption(CheckBoxCompileState->isChecked());
}

void TMainForm::FullWindowOn() {
  if (ViewState != vsNormal) return;
  ViewState = vsFullWindow;
  FullWindowMenu->show();
  layoutWork();
}

void TMainForm::FullWindowOff() {
  if (ViewState != vsFullWindow) return;
  ViewState = vsNormal;
  FullWindowMenu->hide();
  layoutWork();
}

void TMainForm::FullScreenOn() {
  if (ViewState != vsNormal || TrayMode) return;
  WasMaximized = isMaximized();
  NormalBounds = geometry();
  ViewState = vsFullScreen;
  setWindowFlag(Qt::FramelessWindowHint, true);
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen) setGeometry(screen->geometry());
  show();
  FullScreenMenu->show();
  layoutWork();
}

void TMainForm::FullScreenOff() {
  if (ViewState != vsFullScreen) return;
  ViewState = vsNormal;
  setWindowFlag(Qt::FramelessWindowHint, false);
  if (WasMaximized) {
    showMaximized();
  } else {
    setGeometry(NormalBounds);
    show();
  }
  FullScreenMenu->hide();
  layoutWork();
}

void TMainForm::ShowAbout() {
  if ((Terminal && Terminal->Connected) || !AboutItem) return;
  AboutItem->ShowModal();
}

void TMainForm::ShowSettings() {
  if ((Terminal && Terminal->Connected) || !SettingsItem) return;
  SettingsItem->ShowModal();  // the settings themselves come with the settings file
}

void TMainForm::SetLanguage(const QString& lang) {
  Language = lang;
}

void TMainForm::AddPort(int kind) {
  if (Terminal && Terminal->Connected) return;
  switch (kind) {
    case 0:
      AddComPort();
      break;
    case 1:
      AddUdpPort();
      break;
    case 2:
      AddUrlPort();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Project files

void TMainForm::UpdateCaption() {
  setWindowTitle(TFileHandling::ApplicationTitle());
}

void TMainForm::NewProject() {
  if (FileHandling) FileHandling->New();
}

void TMainForm::OpenProject() {
  if (FileHandling) FileHandling->Open();
}

void TMainForm::SaveProject() {
  if (FileHandling) FileHandling->Save();
}

void TMainForm::SaveProjectAs() {
  if (FileHandling) FileHandling->SaveAs();
}

// ---------------------------------------------------------------------------------------------
// Status display

void TMainForm::ShowConnectState(TConnectState state) {
  QColor c = Silver;
  QString text = tr("Getrennt");
  if (state == TConnectState::Connecting) {
    c = QColor(255, 255, 0);
    text = tr("Verbinden...");
  } else if (state == TConnectState::Connected) {
    c = QColor(0, 255, 0);
    text = tr("Verbunden");
  }
  setBackground(StatusLabel, c);
  StatusLabel->setText(text);
  Alive->setVisible(state == TConnectState::Connected);
}

void TMainForm::SetAliveColor(bool white) {
  setBackground(Alive, white ? Qt::white : Qt::black);
}

void TMainForm::SetNotificationLit(TNotifyKind kind, bool lit) {
  QLabel* l = kind == TNotifyKind::SendLoss      ? LabelSendLoss
              : kind == TNotifyKind::ReceiveLoss ? LabelReceiveLoss
                                                 : LabelConnLost;
  l->setEnabled(lit);
}

void TMainForm::ProcessPendingMessages() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TMainForm::ShowInterfaceMode() {
  SetMode(mdInterface);
}

// ---------------------------------------------------------------------------------------------
// Shutdown

void TMainForm::ShutDown() {
  if (ShutDownDone) return;
  ShutDownDone = true;
  Disconnect();
  if (DialogManager) DialogManager->CancelWait();
  // The settings file is written here once it exists.
}

void TMainForm::closeEvent(QCloseEvent* e) {
  if (!ShutDownDone && !CloseWithoutAsking && FileHandling && !FileHandling->MaybeSave()) {
    e->ignore();
    return;
  }
  ShutDown();
  e->accept();
}

// ---------------------------------------------------------------------------------------------
// Debugging aid

void TMainForm::StartDebugDump(const QString& file) {
  DumpFile = file;
  ProbeTimer = new QTimer(this);
  ProbeTimer->setTimerType(Qt::PreciseTimer);
  ProbeTimer->setInterval(10);
  auto* clock = new QElapsedTimer;
  clock->start();
  connect(ProbeTimer, &QTimer::destroyed, [clock] { delete clock; });
  connect(ProbeTimer, &QTimer::timeout, this, [this, clock] {
    const qint64 now = clock->elapsed();
    if (ProbeLast > 0) ProbeMaxGap = std::max(ProbeMaxGap, now - ProbeLast);
    ProbeLast = now;
  });
  ProbeTimer->start();
  DumpTimer = new QTimer(this);
  DumpTimer->setInterval(1000);
  connect(DumpTimer, &QTimer::timeout, this, [this] { writeDump(); });
  DumpTimer->start();
}

void TMainForm::writeDump() {
  QFile f(DumpFile + QStringLiteral(".tmp"));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  QString out;
  out += QStringLiteral("connected=%1\n").arg(Terminal && Terminal->Connected ? 1 : 0);
  out += QStringLiteral("mode=%1\n").arg(ModeTabs ? ModeTabs->ActiveIndex() : -1);
  out += QStringLiteral("status=%1\n").arg(StatusLabel->text());
  // The longest gap of the last second, and the longest since the first second connected
  // (start-up and the project load are not counted).
  const bool connected = Terminal && Terminal->Connected;
  if (connected && ProbeRunSeconds++ > 0) ProbeRunMax = std::max(ProbeRunMax, ProbeMaxGap);
  out += QStringLiteral("gap_ms=%1\n").arg(ProbeMaxGap);
  out += QStringLiteral("stall_ms=%1\n").arg(ProbeRunMax);
  ProbeMaxGap = 0;
  if (CurrSheet) {
    for (TMXElement* e : CurrSheet->ElementList) {
      QStringList texts;
      for (const QLabel* l : e->findChildren<QLabel*>())
        if (!l->text().isEmpty()) texts << l->text();
      out += QStringLiteral("element=%1|%2\n")
                 .arg(QString::fromStdString(e->Denom), texts.join(QLatin1Char('|')));
    }
  }
  f.write(out.toUtf8());
  f.close();
  QFile::remove(DumpFile);
  f.rename(DumpFile);
  // A picture of the window beside it, when asked for (screenshots for the documentation).
  if (const QByteArray shot = qgetenv("TELORIN_DEBUG_SHOT"); !shot.isEmpty())
    grab().save(QString::fromLocal8Bit(shot));
}
