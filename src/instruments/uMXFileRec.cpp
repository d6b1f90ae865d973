#include "uMXFileRec.h"

#include <QDateTime>
#include <QPainter>

#include <algorithm>

#include "uFileHandling.h"
#include "uMXClass.h"
#include "uTerminal.h"
#include "uValueText.h"
#include "uVirtualTickCount64.h"

namespace {

// The built-in recorder picture: a sheet of paper with lines and a red record dot, drawn as
// vectors so that it stays crisp at any pixel ratio.
class TRecorderPicture : public QWidget {
 public:
  explicit TRecorderPicture(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2.5, 1.5, 14, 19));
    for (int y = 6; y <= 16; y += 3) p.drawLine(QPointF(5, y), QPointF(14, y));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 30, 30));
    p.drawEllipse(QPointF(15, 19), 4, 4);
  }
};

QLabel* makeLabel(QWidget* parent, int x, int y) {
  QLabel* l = NewPlainLabel(parent);
  l->move(x, y);
  return l;
}

}  // namespace

TMXFileRec::TMXFileRec(TSheet* sheet) : TMXElement(sheet) {
  InputKind = ikExpressionOrText;
  NotifyConnect = true;
  InRefreshList = true;
  HiddenInRun = false;
  resize(160, 40);
  FrameShape->setGeometry(rect());
  SetClass(MXClassOf<TMXFileRec>());
  FrameWidth = 4;
  FrameShape->PenWidth = 4;
  SetBckGndColor(0x00C0C0C0);
  SetFrameColor(0x00C0C0C0);
  Denom = tr("Rekorder").toStdString();
  File.OnTrouble = [this] {
    if (File.LostRows() > 0) NotifyFlags.ReceiveLoss.store(true);
    Changed.store(true, std::memory_order_release);  // the label, at the next refresh
  };
  for (int n = 2; n <= MaxColumns; ++n) {
    auto* c = new TAttachedMXElement(this);
    c->InputKind = ikExpressionOrText;
    c->RegisterDeps = false;
    c->setObjectName(QStringLiteral("MXFileRecCH%1").arg(n));
    c->hide();
    Columns[static_cast<size_t>(n - 1)] = c;
  }
  Icon = new TRecorderPicture(this);
  Icon->setGeometry(0, 0, 20, 24);
  NameLabel = makeLabel(this, 24, 2);
  FileLabel = makeLabel(this, 24, 20);
  UpdateCaption();
  CreateEditComp();
}

TMXFileRec::~TMXFileRec() {
  File.Stop();
}

TMXElement* TMXFileRec::ColumnInput(int n) const {
  if (n < 1 || n > MaxColumns) return nullptr;
  if (n == 1) return const_cast<TMXFileRec*>(this);
  return Columns[static_cast<size_t>(n - 1)];
}

std::string TMXFileRec::GetColumnSource(int n) const {
  const TMXElement* c = ColumnInput(n);
  return c ? c->Source : std::string();
}

void TMXFileRec::SetColumnSource(const std::string& s, int n) {
  TMXElement* c = ColumnInput(n);
  if (!c) return;
  c->Source = CutChars(s, 255);
  SourceChanged();
  RefreshEditComp();
}

void TMXFileRec::SetColumnCount(int32_t v) {
  const int n = std::clamp(v, 1, MaxColumns);
  ColumnCount = n;
  for (int k = 2; k <= MaxColumns; ++k) Columns[static_cast<size_t>(k - 1)]->RegisterDeps = k <= n;
  RefreshShownListing(this);
}

void TMXFileRec::SetFileName(const std::string& s) {
  FileName = s;
  UpdateCaption();
  RefreshEditComp();
}

void TMXFileRec::SetShowDenom(bool v) {
  ShowDenom = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXFileRec::SetShowSource(bool v) {
  ShowSource = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXFileRec::SetValue(double x) {
  TMXElement::SetValue(x);
  recordRow();
}

void TMXFileRec::SetTextValue(std::string_view s) {
  TMXElement::SetTextValue(s);
  recordRow();
}

void TMXFileRec::recordRow() {
  if (!InputValid || !File.Started()) return;
  const double elapsed = static_cast<double>(VirtualTickcount64().Read() - m_startTick.load());
  std::string text;
  File.PutRow(elapsed, ColumnCount,
              [this, &text](int n, bool& isNumber, double& number, std::string_view& cell) {
                const TMXElement* c = ColumnInput(n);
                if (c->Source.empty()) return;
                isNumber = c->ValueIsNumber.load(std::memory_order_relaxed);
                if (isNumber) {
                  number = c->GetValue();
                } else {
                  text = c->GetTextValue();
                  cell = text;
                }
              });
}

void TMXFileRec::UpdateDisplay() {
  TMXElement::UpdateDisplay();
  if (File.LostRows() != m_shownLost || File.Failed() != m_shownFailed ||
      File.Message() != m_shownMessage)
    showProblem();
}

void TMXFileRec::ResetValue() {
  // The value goes back to its start without passing SetValue: a reset is no received value
  // and writes no row.
  TMXElement::SetValue(InitValue);
  UpdateDisplay();
  AlreadyWritten = false;
}

std::string TMXFileRec::RecordPath() const {
  if (!DataFolder().empty()) return DataFilePath(FileName, "record.dat");
  return RecordFilePath(FileName, ProjectFolder());
}

void TMXFileRec::ConnectNotify() {
  const std::string path = RecordPath();
  const int64_t now = VirtualTickcount64().Read();
  const bool append = AlreadyWritten;
  // Set before the rows come: also a file that opens only at a retry gets their times.
  if (!append) PausedTime = 0;
  m_startTick = now - PausedTime;
  File.Start(path, append, QDateTime::currentDateTime());
  m_connected = true;
  if (File.FileOpened()) AlreadyWritten = true;
  showProblem();
}

void TMXFileRec::DisconnectNotify() {
  File.Stop();  // every row to the file
  if (m_connected) PausedTime = VirtualTickcount64().Read() - m_startTick.load();
  m_connected = false;
  // A file that opened only at a retry holds this connection's rows: the next one appends.
  if (File.FileOpened()) AlreadyWritten = true;
  showProblem();
}

QString TMXFileRec::Problem() const {
  QString text = File.Message();
  if (const uint64_t lost = File.LostRows(); lost > 0) {
    if (text.isEmpty()) text = QString::fromStdString(FileName);
    text +=
        QLatin1Char(' ') + tr("Verlorene Zeilen: %1").arg(QString::fromStdString(CountText(lost)));
  }
  return text;
}

void TMXFileRec::showProblem() {
  m_shownLost = File.LostRows();
  m_shownFailed = File.Failed();
  m_shownMessage = File.Message();
  const QString problem = Problem();
  if (problem.isEmpty()) {
    FileLabel->setStyleSheet(QString());
    FileLabel->setToolTip(QString());
    FileLabel->setText(QString::fromStdString(FileName));
  } else {
    FileLabel->setStyleSheet(QStringLiteral("color: #C00000"));
    FileLabel->setToolTip(problem);
    FileLabel->setText(problem);
  }
  PanelResize();
}

void TMXFileRec::UpdateCaption() {
  std::string t;
  const bool source = ShowSource && !Source.empty();
  if (ShowDenom && !Denom.empty()) {
    t = Denom;
    if (source) t += "=" + Source;
  } else if (source) {
    t = "=" + Source;
  }
  NameLabel->setText(QString::fromStdString(t));
  if (Problem().isEmpty()) FileLabel->setText(QString::fromStdString(FileName));
  PanelResize();
}

void TMXFileRec::PanelResize() {
  NameLabel->adjustSize();
  FileLabel->adjustSize();
  NameLabel->resize(std::max(width() - 3 - NameLabel->x(), 0), NameLabel->height());
  FileLabel->resize(std::max(width() - 3 - FileLabel->x(), 0), FileLabel->height());
}

void TMXFileRec::ShowCompileState() {
  if (Attached) return;
  bool allEmpty = SourceEmpty, allOk = InputValid;
  for (int n = 2; n <= ColumnCount; ++n) {
    const TMXElement* c = ColumnInput(n);
    allEmpty = allEmpty && c->SourceEmpty;
    allOk = allOk && (c->InputValid || c->SourceEmpty);
  }
  if (!Disabled) InputValid = allOk;
  PaintCompileState(CompileStateOf(Disabled || allEmpty, allOk));
}

void TMXFileRec::Describe(TMXDescriber<TMXFileRec>& d) {
  using T = TMXFileRec;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess count = d.Integer("channelQty", &T::ColumnCount, &T::SetColumnCount);
  const TRowAccess source = d.Source();
  const TRowAccess column =
      d.Indexed(2, MaxColumns, [](const T& e, int n) { return n <= e.ColumnCount; })
          .String(
              "source#", [](const T& e, int i) { return e.GetColumnSource(i); },
              [](T& e, const std::string& v, int i) { e.SetColumnSource(v, i); });
  const TRowAccess showDenom = d.Bool("showDenom", &T::ShowDenom, &T::SetShowDenom);
  const TRowAccess showSource = d.Bool("showSource", &T::ShowSource, &T::SetShowSource);
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  const TRowAccess file = d.String(
      "file", [](const T& e) { return e.FileName; },
      [](T& e, const std::string& v) { e.SetFileName(v); });
  const TRowAccess ordinal = d.Bool(
      "ordinal", [](const T& e) { return e.File.Format.Numbering; },
      [](T& e, bool v) { e.File.Format.Numbering = v; });
  const TRowAccess timestamp = d.Bool(
      "timestamp", [](const T& e) { return e.File.Format.TimeStamp; },
      [](T& e, bool v) { e.File.Format.TimeStamp = v; });
  const TRowAccess csv = d.Bool(
      "csvfile", [](const T& e) { return e.File.Format.Csv; },
      [](T& e, bool v) { e.File.Format.Csv = v; });
  const TRowAccess hideInRun =
      d.Bool("hideInRun", &T::HiddenInRun, [](T& e, bool v) { e.HiddenInRun = v; });

  d.Row(TRowKind::TitelActive, tr("Dateirekorder"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showDenom}, tr("zeigen"));
  d.Line();
  d.Row(TRowKind::IntFeld, tr("Anzahl Kanäle"), {count}).RefreshPage = true;
  d.Row(TRowKind::EingangUAuswahl, tr("Eingang"), {source, showSource}, tr("zeigen"));
  d.IndexedRows(
      TRowKind::Eingang,
      {.First = 2,
       .Last = MaxColumns,
       .Caption = [](int n) { return tr("Eingang Spalte") + QStringLiteral(" %1").arg(n); },
       .Values = {column},
       .Shown = [](const TListingTarget& e,
                   int n) { return n <= static_cast<const T&>(e).ColumnCount; }});
  d.Line();
  d.BoundsRows(position, size);
  d.Line();
  d.Row(TRowKind::Dateiauswahl, tr("Dateiname"), {file});
  d.Line();
  d.Row(TRowKind::AuswahlFeld, tr("Nummerierung"), {ordinal}, tr("Aufzeichnen"));
  d.Row(TRowKind::AuswahlFeld, tr("Zeitstempel"), {timestamp}, tr("Aufzeichnen"));
  d.Line();
  d.Row(TRowKind::AuswahlFeld, tr("Dateiformat"), {csv}, tr("csv-kompatibel"));
  d.Line();
  d.Row(TRowKind::AuswahlFeld, tr("Beim Ausführen"), {hideInRun}, tr("ausblenden"));
  d.Line();
  d.Description(260, tr("Schreibt eingehende Werte in Datei. Es werden sowohl numerische Werte "
                        "(F) als auch Zeichenketten (S) verarbeitet. Optional können die Werte "
                        "durchnummeriert werden und/oder mit einem Zeitstempel (in Sekunden) "
                        "versehen werden. Nach dem Öffnen des Projekts und nach \"Werte "
                        "zurücksetzen\" wird die Datei überschrieben. Ansonsten werden bei "
                        "mehrmaligem Verbinden die Werte jeweils angehängt.") +
                         QLatin1Char('\n') +
                         tr("Die Option \"csv-kompatibel\" ermöglicht eine Spaltentrennung beim "
                            "Öffnen der Datei mit Tabellenkalkulationen."));
  d.Line();
}

MX_CLASS_UNIT(uMXFileRec, TMXFileRec,
              {.ClassName = "TMXFileRec",
               .PageTitle = "Dateirekorder",
               .Marker = "MXFILEREC",
               .MenuButton = "Erweiterte Instr.",
               .MenuItem = "MenuItem_MXFileRec",
               .MenuCaption = "Dateirekorder",
               .Order = 9,
               .MenuPos = 1})
