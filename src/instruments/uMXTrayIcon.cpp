/*
 * Puts one icon per instrument into the notification area and runs the program-wide mode in which
 * a click on that icon brings the main window back. An input value becomes a picture index in
 * UpdateDisplay; ShowTrayIcon turns the index and the connection state into a picture, and
 * showPicture passes it on only if it differs from the last one. Clicks run the other way, to the
 * output element or, in tray mode, to the Show hook. The window is reached through the hooks
 * alone, and these and the mode flag are shared by all instances without a lock.
 */
#include "uMXTrayIcon.h"

#include <QLoggingCategory>
#include <QMenu>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>

#include "uFileHandling.h"
#include "uMXClass.h"
#include "uTerminal.h"

Q_LOGGING_CATEGORY(lcTray, "telorin.tray", QtInfoMsg)

// ---------------------------------------------------------------------------------------
// Tray mode

namespace {
// SetTrayMode reads this before claiming the mode, which keeps a second instrument from holding it
// at the same time.
bool g_trayModeActive = false;
}

// The static is built on first use, so hooks can be installed at any point of program start. Each
// hook may be empty, and calling an empty std::function throws, so callers test a hook before
// running it.
TTrayModeHooks& TrayModeHooks() {
  static TTrayModeHooks hooks;
  return hooks;
}

// Returned by reference so that the answer can be replaced; TrayAvailable()() first fetches the
// function and then runs it. Callers do not test it for empty, so it must always hold a function.
std::function<bool()>& TrayAvailable() {
  static std::function<bool()> available = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  return available;
}

bool TrayModeActive() {
  return g_trayModeActive;
}

// The flag changes before the hook runs, so a handler that asks TrayModeActive gets the new state.
// TrayModeOff keeps the same order.
void TrayModeOn() {
  g_trayModeActive = true;
  if (TrayModeHooks().Changed) TrayModeHooks().Changed(true);
}

void TrayModeOff() {
  g_trayModeActive = false;
  if (TrayModeHooks().Changed) TrayModeHooks().Changed(false);
}

// Availability is asked at each call, since a notification area can come and go while the program
// runs. False stands for two cases: mode not active and nothing done, or window minimised.
bool HideToTray() {
  if (!g_trayModeActive) return false;
  if (!TrayAvailable()()) {
    qCInfo(lcTray) << "no notification area: the window is minimised instead of hidden";
    if (TrayModeHooks().Minimize) TrayModeHooks().Minimize();
    return false;
  }
  if (TrayModeHooks().Hide) TrayModeHooks().Hide();
  return true;
}

void ShowFromTray() {
  if (g_trayModeActive && TrayModeHooks().Show) TrayModeHooks().Show();
}

// ---------------------------------------------------------------------------------------
// Instrument

const QImage& TMXTrayIcon::BuiltInGreen() {
  // Loaded once and then shared. Handing out the same QImage each time also keeps its cacheKey
  // stable, by which showPicture recognises a picture already shown.
  static const QImage green = BuiltInPicture(QStringLiteral("telorin_gruen"));
  return green;
}

const QImage& TMXTrayIcon::BuiltInBlack() {
  static const QImage black = BuiltInPicture(QStringLiteral("telorin_schwarz"));
  return black;
}

TMXTrayIcon::TMXTrayIcon(TSheet* sheet) : TMXAnimElement(sheet) {
  InputKind = ikExpression;
  SetClass(MXClassOf<TMXTrayIcon>());
  // The click output has a Source and a validity of its own, separate from those of the input,
  // hence a second, hidden element.
  OutElement = new TAttachedMXElement(this);
  OutElement->InputKind = ikOutput;
  OutElement->hide();
  resize(160, 40);
  FrameShape->setGeometry(rect());
  FrameWidth = 4;
  FrameShape->PenWidth = 4;
  SetBckGndColor(0x00C0C0C0);
  SetFrameColor(0x00C0C0C0);
  NameLabel = NewPlainLabel(this);
  NameLabel->setGeometry(28, 0, width() - 28 - 3, 20);
  SourceLabel = NewPlainLabel(this);
  SourceLabel->setGeometry(3, 20, width() - 3 - 3, 20);
  PictureBox = new TBmpImage(this);
  PictureBox->setGeometry(0, 0, 24, 20);
  PictureBox->Load({}, QStringLiteral("mxtrayicon2"));
  // The results are dropped: the two calls only fill the statics now, so that no later refresh has
  // to load a picture.
  BuiltInGreen();
  BuiltInBlack();
  TrayIcon = new QSystemTrayIcon(this);
  TrayMenu = new QMenu(this);
  TrayMenu->addAction(tr("Schließen"), this, [] {
    if (TrayModeHooks().Close) TrayModeHooks().Close();
  });
  TrayIcon->setContextMenu(TrayMenu);
  QObject::connect(TrayIcon, &QSystemTrayIcon::activated, this,
                   [this](QSystemTrayIcon::ActivationReason r) {
                     // Only the plain click counts. Other reasons, such as the request for the
                     // context menu or a double click, do nothing here.
                     if (r == QSystemTrayIcon::Trigger) Click();
                   });
  // A picture has to be set before show(), because QSystemTrayIcon warns when it becomes visible
  // without an icon.
  ShowTrayIcon(0);
  TrayIcon->show();
  InitValue = 0;
  Denom = tr("Taskleistensymbol").toStdString();
  UpdateCaption();
  SourceChanged();
  InRefreshList = true;
  NotifyConnect = true;
  sayWhenNoTray();
  CreateEditComp();
}

// If the holder went without giving the mode back, the flag would stay set and SetTrayMode would
// refuse every later instrument.
TMXTrayIcon::~TMXTrayIcon() {
  if (TrayMode) TrayModeOff();
}

void TMXTrayIcon::sayWhenNoTray() {
  if (TrayAvailable()()) {
    setToolTip(QString());
    return;
  }
  const QString why =
      tr("Kein Infobereich der Taskleiste: das Symbol ist nicht zu sehen, und im "
         "Tray-Modus wird das Fenster minimiert statt versteckt.");
  setToolTip(why);
  qCInfo(lcTray).noquote() << why;
}

// Rounds up to the next whole index and limits the result to the last picture. With count 3, value
// 1 gives index 1, 1.2 gives 2, 7 gives 2 and a negative value gives 0. A count of 0 also ends at
// 0, never at NoIcon.
int TMXTrayIcon::IconIndexOf(double v, int count) {
  if (std::isnan(v)) return NoIcon;
  // Absorbs small calculation errors above a whole number: 1.0000005 still picks index 1 instead
  // of moving on to 2.
  const double w = v - 0.000001;
  for (int i = 0; i < count; ++i)
    if (w < i) return i;
  return std::max(count - 1, 0);
}

void TMXTrayIcon::UpdateDisplay() {
  TMXElement::UpdateDisplay();
  // The index is kept because connecting, disconnecting and loading a picture show the icon again
  // without evaluating the input.
  CurrentIcon = IconIndexOf(GetValue(), IconQty);
  ShowTrayIcon(CurrentIcon);
}

const QImage& TMXTrayIcon::Blank() {
  static const QImage blank = [] {
    QImage b(BuiltInGreen().size(), QImage::Format_ARGB32);
    b.fill(Qt::transparent);
    return b;
  }();
  return blank;
}

void TMXTrayIcon::ShowTrayIcon(int index) {
  // NoIcon, -1, passes this check on purpose and leads to the blank picture; -2 or MaxIcons leaves
  // the present picture standing.
  if (index < NoIcon || index >= MaxIcons) return;
  const bool connected = Terminal && Terminal->Connected;
  const QImage* picture = &Blank();  // an undefined value shows nothing while connected
  if (!connected) {
    // Offline the index plays no part. A missing terminal counts as not connected.
    picture = !OfflinePicture.isNull() ? &OfflinePicture : &BuiltInBlack();
  } else if (index != NoIcon) {
    const QImage& own = Pictures[static_cast<size_t>(index)];
    picture = !own.isNull() ? &own : &BuiltInGreen();
  }
  showPicture(*picture);
}

void TMXTrayIcon::showPicture(const QImage& picture) {
  // Copies of a QImage share their cacheKey while a newly loaded one gets another, so a refresh
  // with an unchanged picture ends here and saves the pixmap conversion.
  if (picture.cacheKey() == ShownPicture.cacheKey() && !ShownPicture.isNull()) return;
  ShownPicture = picture;
  TrayIcon->setIcon(QIcon(QPixmap::fromImage(picture)));
}

namespace {
// A refused file leaves the picture empty; the built-in one stands in for it.
void loadIcon(const std::string& name, QImage& into) {
  // Cleared first, so that an empty name or a failed load does not leave the previous picture in
  // the slot.
  into = QImage();
  if (name.empty()) return;
  QString why;
  if (!LoadPictureFile(name, into, &why))
    qCInfo(lcTray).noquote() << QString::fromStdString(name) << why;
}
}  // namespace

void TMXTrayIcon::LoadPicture(int index) {
  if (index < 0 || index >= MaxIcons) return;
  loadIcon(IconFiles[static_cast<size_t>(index)], Pictures[static_cast<size_t>(index)]);
  // The other slots are only stored; they are looked up when the input selects them.
  if (index == CurrentIcon) ShowTrayIcon(index);
}

void TMXTrayIcon::LoadOfflinePicture() {
  loadIcon(OfflineIconFile, OfflinePicture);
  ShowTrayIcon(CurrentIcon);
}

void TMXTrayIcon::SetPicQty(int32_t n) {
  // A request for 0 becomes 1 and one for 12 becomes 10. Lowering the count keeps the names and
  // pictures above it, so raising it again brings them back.
  n = std::clamp(n, 1, MaxIcons);
  if (n == IconQty) return;
  IconQty = n;
  RefreshShownListing(this);
}

int TMXTrayIcon::GetPicQty() const {
  return IconQty;
}

void TMXTrayIcon::Click() {
  if (TrayMode) {
    ShowFromTray();
    return;
  }
  SendValueText("F1", OutElement);
}

std::string TMXTrayIcon::GetIconFile(int n) const {
  // The stored name stays as it was given, and loading uses that one; the relative form is made
  // only for the reader.
  if (n < 0 || n >= MaxIcons) return {};
  return MakeRelative(IconFiles[static_cast<size_t>(n)]);
}

void TMXTrayIcon::SetIconFile(const std::string& name, int n) {
  if (n < 0 || n >= MaxIcons) return;
  IconFiles[static_cast<size_t>(n)] = name;
  LoadPicture(n);
  RefreshEditComp();
}

std::string TMXTrayIcon::GetOfflineIconFile() const {
  return MakeRelative(OfflineIconFile);
}

void TMXTrayIcon::SetOfflineIconFile(const std::string& name) {
  OfflineIconFile = name;
  LoadOfflinePicture();
  RefreshEditComp();
}

// The names are passed by reference, so the callback can rewrite them in place. Slots above
// IconQty are visited too, and no picture is reloaded here.
void TMXTrayIcon::ForEachFileName(const std::function<void(std::string& name)>& f) {
  f(OfflineIconFile);
  for (std::string& n : IconFiles) f(n);
}

void TMXTrayIcon::SetOutSource(const std::string& s) {
  OutElement->Source = CutChars(s, 255);
  SourceChanged();
  RefreshEditComp();
}

void TMXTrayIcon::SetTrayMode(bool v) {
  if (v == TrayMode) return;
  if (!v) {
    TrayModeOff();
    TrayMode = false;
  } else if (!TrayModeActive()) {  // another tray icon holding it refuses the value
    TrayMode = true;
    TrayModeOn();
  }
  // Runs after a refusal as well, so that the listing shows the value that was kept and not the
  // one entered.
  RefreshShownListing(this);
}

void TMXTrayIcon::SetShowDenom(bool v) {
  ShowDenom = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXTrayIcon::SetShowSource(bool v) {
  ShowSource = v;
  SourceChanged();
  RefreshEditComp();
}

void TMXTrayIcon::UpdateCaption() {
  NameLabel->setText(ShowDenom && !Denom.empty() ? QString::fromStdString(Denom) : QString());
  // ShowDenom governs the label on the sheet only; the icon's tooltip carries the name in either
  // case.
  TrayIcon->setToolTip(QString::fromStdString(Denom));
}

void TMXTrayIcon::SourceChanged() {
  SourceLabel->setText(ShowSource && !Source.empty()
                           ? QStringLiteral("=") + QString::fromStdString(Source)
                           : QString());
}

void TMXTrayIcon::PanelResize() {
  // At the initial width of 160 this gives 129. Below 31 the difference turns negative, and the
  // label gets width 0.
  NameLabel->resize(std::max(width() - NameLabel->x() - 3, 0), 20);
  SourceLabel->resize(std::max(width() - SourceLabel->x() - 3, 0), 20);
}

void TMXTrayIcon::ShowCompileState() {
  if (Attached) return;
  if (!TrayMode) {
    TMXElement::ShowCompileState();
    return;
  }
  const bool i = InputValid, o = OutElement->InputValid;
  const bool ie = SourceEmpty, oe = OutElement->SourceEmpty;
  const bool valid = (i && oe) || (ie && o) || (i && o);
  PaintCompileState(CompileStateOf(Disabled || (!valid && ie && oe), valid));
}

void TMXTrayIcon::Describe(TMXDescriber<TMXTrayIcon>& d) {
  using T = TMXTrayIcon;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess source = d.Source();
  const TRowAccess outSource = d.String("outSource", &T::GetOutSource, &T::SetOutSource);
  const TRowAccess showDenom = d.Bool("showDenom", &T::ShowDenom, &T::SetShowDenom);
  const TRowAccess showSource = d.Bool("showSource", &T::ShowSource, &T::SetShowSource);
  const TRowAccess trayMode = d.Bool("trayMode", &T::TrayMode, &T::SetTrayMode);
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  const TRowAccess offline =
      d.String("offlineIconFile", &T::GetOfflineIconFile, &T::SetOfflineIconFile);
  const TRowAccess qty = d.Integer("iconQty", &T::GetPicQty, &T::SetPicQty);
  // The filter ties the file keys to the current count: with IconQty 3 they apply to n = 0, 1 and
  // 2, the same condition that shows the file rows below.
  const TRowAccess file = d.Indexed(0, MaxIcons - 1, [](const T& e, int n) {
                             return n < e.IconQty;
                           }).String("iconFile#", &T::GetIconFile, &T::SetIconFile);

  d.Row(TRowKind::TitelActive, tr("Taskleistensymbol"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showDenom}, tr("zeigen"));
  d.Row(TRowKind::EingangUAuswahl, tr("Eingang"), {source, showSource}, tr("zeigen"));
  d.Row(TRowKind::Ausgang, tr("Ausgang (Klick)"), {outSource}).Visible =
      [](const TListingTarget& e) { return !static_cast<const T&>(e).TrayMode; };
  d.Line();
  // The mode decides whether the output row above is visible, because Click sends nothing in tray
  // mode; the page is therefore refreshed after a change.
  d.Row(TRowKind::AuswahlFeld, tr("Tray-Modus"), {trayMode}, tr("aktiv")).RefreshPage = true;
  d.Line();
  d.BoundsRows(position, size);
  d.Line();
  d.Row(TRowKind::BildDatei, tr("Offlinesymbol"), {offline});
  d.Line();
  d.Row(TRowKind::IntFeld, tr("Anzahl Symbole"), {qty}).RefreshPage = true;
  d.IndexedRows(
      TRowKind::BildDatei,
      {.First = 0,
       .Last = MaxIcons - 1,
       .Caption = [](int n) { return tr("Symboldatei") + QStringLiteral(" (=%1)").arg(n); },
       .Values = {file},
       .Shown = [](const TListingTarget& e,
                   int n) { return n < static_cast<const T&>(e).IconQty; }});
  d.Line();
  d.Description(260,
                tr("Taskleistensymbol. Im verbundenen Zustand ein Symbol statisch oder umschaltbar "
                   "über den Eingang bei mehreren hinterlegten Symbolen. Das erste Symbol wird mit "
                   "Index 0 ausgewählt. Im unverbundenen Zustand wird das \"OfflineSymbol\" "
                   "angezeigt. Als Symbole sollten png-Dateien verwendet werden, Transparenz ist "
                   "zulässig. Klicks auf das Taskleistensymbol können über den Ausgang gesendet "
                   "werden (jeweils Wert 1). Im Tray-Modus wird bei Klicks außerhalb des Fensters "
                   "die Telorin versteckt und öffnet sich bei Klick auf das Symbol."));
  d.Line();
}

MX_CLASS_UNIT(uMXTrayIcon, TMXTrayIcon,
              {.ClassName = "TMXTrayIcon",
               .PageTitle = "Taskleistensymbol",
               .Marker = "MXTrayIcon",
               .MenuButton = "Erweiterte Instr.",
               .MenuItem = "MenuItem_MXTRAYICON",
               .MenuCaption = "Taskleistensymbol",
               .Order = 22,
               .MenuPos = 4})
