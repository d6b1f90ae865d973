#include "uConsoleSheet.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>

#include "UCalculate.h"
#include "uChannelTable.h"
#include "uDialogs.h"
#include "uEditHistory.h"
#include "uFileHandling.h"
#include "uFontDesc.h"
#include "uMXPorts.h"
#include "uProjectSections.h"
#include "uPropertyEditor.h"
#include "uRibbonButton.h"

// ---------------------------------------------------------------------------------------------
// TCons

TCons::TCons(QPlainTextEdit* memo) : Memo(memo) {
  Pending.Limit = 64;
  // Lost for the record file is lost data; a display alone that falls behind is not.
  Pending.OnOverflow = [this] {
    if (Recording.load(std::memory_order_relaxed)) NotifyFlags.ReceiveLoss = true;
  };
}

TCons::~TCons() {
  if (FileOpen()) LogFile.close();
}

bool TCons::Put(std::string_view text) {
  if (!Active.load(std::memory_order_relaxed) && !Recording.load(std::memory_order_relaxed))
    return false;
  Pending.Put(text);
  return true;
}

void TCons::Flush() {
  // Both halves: what came before the last swap and what came since.
  std::string text;
  for (int half = 0; half < 2 && Pending.SwapHalves(); ++half)
    while (Pending.ReadNext(text)) Process(text);
}

void TCons::Process(std::string_view text) {
  if (text.empty()) return;
  const char k = text[0];
  if (k != 'F' && k != 'S' && k != 'f' && k != 's') return;
  std::string_view rest = text.substr(1);
  while (!rest.empty()) {
    const size_t bn = rest.find("\\n");
    if (bn != std::string_view::npos) {
      WritePiece(rest.substr(0, bn));
      NewLine();
      rest.remove_prefix(bn + 2);
      continue;
    }
    const size_t br = rest.find_first_of("\r\n");
    if (br != std::string_view::npos) {
      WritePiece(rest.substr(0, br));
      NewLine();
      rest.remove_prefix(br + 1);
      continue;
    }
    WritePiece(rest);
    break;
  }
}

void TCons::WritePiece(std::string_view piece) {
  if (piece.empty()) return;
  if (Recording && FileOpen()) {
    if (LogFile.write(piece.data(), qint64(piece.size())) != qint64(piece.size()) ||
        !LogFile.flush())
      FailLog(LogFile.errorString());
  }
  if (!Active) return;
  // Control characters show as their pictures, so they cannot break the box's lines.
  // Boards send UTF-8 or a single-byte code page; what is no valid UTF-8 is taken as Latin-1.
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString shown = utf8(QByteArrayView(piece.data(), qsizetype(piece.size())));
  if (utf8.hasError()) shown = QString::fromLatin1(piece.data(), qsizetype(piece.size()));
  for (QChar& c : shown) {
    if (c.unicode() < 32 && c != QLatin1Char('\t'))
      c = QChar(0x2400 + c.unicode());
    else if (c.unicode() == 127)
      c = QChar(0x2421);
  }
  QTextCursor cur(Memo->document());
  cur.movePosition(QTextCursor::End);
  while (!shown.isEmpty()) {
    const int room = MaxLineChars - LastLineChars;
    if (room <= 0) {
      cur.insertBlock();
      LastLineChars = 0;
      continue;
    }
    const QString part = shown.left(room);
    cur.insertText(part);
    LastLineChars += int(part.size());
    shown.remove(0, part.size());
  }
}

void TCons::NewLine() {
  if (Recording && FileOpen()) {
    if (LogFile.write("\n", 1) != 1 || !LogFile.flush()) FailLog(LogFile.errorString());
  }
  if (!Active) return;
  QTextCursor cur(Memo->document());
  cur.movePosition(QTextCursor::End);
  cur.insertBlock();  // the box's block limit drops the first line beyond MaxLines
  LastLineChars = 0;
  Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
}

void TCons::ClearConsole() {
  Memo->clear();
  LastLineChars = 0;
  std::string text;
  for (int half = 0; half < 2 && Pending.SwapHalves(); ++half)
    while (Pending.ReadNext(text)) {
    }
}

QString ConsoleLogPath(const std::string& name) {
  if (!DataFolder().empty()) return QString::fromStdString(DataFilePath(name, "record.dat"));
  if (name.empty()) return QString::fromStdString(ProjectFolder()) + QStringLiteral("record.dat");
  return QString::fromStdString(MakeAbsolute(name));
}

QString TCons::LogPath() const {
  return ConsoleLogPath(LogFileName);
}

void TCons::OpenLog() {
  if (FileOpen()) return;
  const QString path = LogPath();
  const bool append = AppendNext && path == LastPath;
  LogFile.setFileName(path);
  if (!LogFile.open(append ? QIODevice::WriteOnly | QIODevice::Append
                           : QIODevice::WriteOnly | QIODevice::Truncate)) {
    FailLog(LogFile.errorString());
    return;
  }
  LastPath = path;
  RecordError.clear();
  const QLocale loc;
  const QDateTime now = QDateTime::currentDateTime();
  const QString header = (append ? QStringLiteral("\n") : QString()) + QStringLiteral("--- ") +
                         loc.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         loc.toString(now.time(), QLocale::LongFormat) + QStringLiteral(" ---\n");
  const QByteArray bytes = header.toLocal8Bit();
  if (LogFile.write(bytes) != bytes.size() || !LogFile.flush()) {
    FailLog(LogFile.errorString());
    return;
  }
  AppendNext = true;
  if (OnRecordState) OnRecordState();
}

void TCons::CloseLog() {
  if (!FileOpen()) return;
  Flush();
  if (!FileOpen()) return;  // a write failed during the flush
  LogFile.close();
  if (OnRecordState) OnRecordState();
}

void TCons::FailLog(const QString& why) {
  RecordError = tr("Konsolenaufzeichnung in \"%1\" gestoppt: %2").arg(LogFile.fileName(), why);
  qWarning("%s", qPrintable(RecordError));
  if (LogFile.isOpen()) LogFile.close();
  if (OnRecordState) OnRecordState();
}

// ---------------------------------------------------------------------------------------------
// TColorSwatch

TColorSwatch::TColorSwatch(QWidget* parent) : QFrame(parent) {
  setCursor(Qt::PointingHandCursor);
}

void TColorSwatch::SetColor(const QColor& c) {
  m_color = c;
  update();
}

void TColorSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), m_outline);
  p.fillRect(rect().adjusted(2, 2, -2, -2), m_color);
}

void TColorSwatch::enterEvent(QEnterEvent*) {
  m_outline = QColor(134, 168, 208);
  update();
}

void TColorSwatch::leaveEvent(QEvent*) {
  m_outline = QColor(180, 180, 180);
  update();
}

void TColorSwatch::mouseReleaseEvent(QMouseEvent*) {
  if (OnClick) OnClick();
}

// ---------------------------------------------------------------------------------------------
// TConsoleView

namespace {
QFrame* stateFrame(QWidget* parent, int x, int y, int w) {
  auto* f = new QFrame(parent);
  f->setGeometry(x, y, w, 26);
  return f;
}
}  // namespace

TConsoleView::TConsoleView(QWidget* workArea) {
  m_form = new QWidget(workArea);
  m_form->setObjectName(QStringLiteral("ConsoleSheet"));
  ribbon::SetBackground(m_form, QColor(209, 220, 233));
  // The frame and the text box fill the form, 16 px from its edges.
  auto* frame = new QFrame(m_form);
  frame->setObjectName(QStringLiteral("ConsoleFrame"));
  ribbon::SetBackground(frame, QColor(108, 108, 108));
  Memo = new QPlainTextEdit(frame);
  Memo->setObjectName(QStringLiteral("ConsoleMemo"));
  Memo->setReadOnly(true);
  Memo->setFrameShape(QFrame::NoFrame);
  Memo->setUndoRedoEnabled(false);
  Memo->setMaximumBlockCount(TCons::MaxLines);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* layout = new QHBoxLayout(frame);
  layout->setContentsMargins(8, 8, 0, 0);
  layout->addWidget(Memo);
  auto* outer = new QHBoxLayout(m_form);
  outer->setContentsMargins(16, 16, 16, 16);
  outer->addWidget(frame);
  m_form->hide();
  Cons = std::make_unique<TCons>(Memo);
  Cons->OnRecordState = [this] { ShowConsState(); };

  m_page = ribbon::NewPage();
  auto* g1 = new ribbon::TRibbonGroup(m_page, tr("Aktion"), 0, 150);
  ActiveFrame = stateFrame(g1, 3, 5, 144);
  CheckBoxActive = new QCheckBox(tr("Konsole aktiv"), ActiveFrame);
  CheckBoxActive->setGeometry(3, 2, 138, 22);
  CheckBoxActive->setAutoFillBackground(true);
  ButtonClear = ribbon::Button(g1, tr("Anzeige Löschen"), QStringLiteral("clear"), 4, 36, 140);
  QObject::connect(CheckBoxActive, &QCheckBox::toggled, m_page, [this](bool b) {
    TOptionsChangeScope change;
    ConsoleOptions().Active = b;
    SetActive(b);
  });
  QObject::connect(ButtonClear, &TRibbonButton::OnClick, m_page, [this] { Cons->ClearConsole(); });
  auto* g2 = new ribbon::TRibbonGroup(m_page, tr("Schnittstelle"), 150, 130);
  auto* c = ribbon::Button(g2, tr("Verbinden"), QStringLiteral("connect"), 4, 6, 120);
  auto* d = ribbon::Button(g2, tr("Trennen"), QStringLiteral("disconnect"), 4, 38, 120);
  QObject::connect(c, &TRibbonButton::OnClick, m_page, [] {
    if (Terminal) Terminal->Connect();
  });
  QObject::connect(d, &TRibbonButton::OnClick, m_page, [] {
    if (Terminal) Terminal->Disconnect();
  });
  auto* g3 = new ribbon::TRibbonGroup(m_page, tr("Optionen"), 280, 262);
  ConsFontColor = new TColorSwatch(g3);
  ConsFontColor->setObjectName(QStringLiteral("ConsFontColor"));
  ConsFontColor->setGeometry(6, 8, 22, 22);
  ConsFontColor->setToolTip(tr("Schriftfarbe"));
  ConsBackColor = new TColorSwatch(g3);
  ConsBackColor->setObjectName(QStringLiteral("ConsBackColor"));
  ConsBackColor->setGeometry(32, 8, 22, 22);
  ConsBackColor->setToolTip(tr("Hintergrundfarbe"));
  ConsFontColor->OnClick = [this] { ChooseTextColor(); };
  ConsBackColor->OnClick = [this] { ChooseBackColor(); };
  ButtonFont = ribbon::Button(g3, tr("Schriftart"), QStringLiteral("font"), 60, 4, 120);
  QObject::connect(ButtonFont, &TRibbonButton::OnClick, m_page, [this] { ChooseFont(); });
  RecordFrame = stateFrame(g3, 3, 38, 170);
  CheckBoxRecord = new QCheckBox(tr("Dateiaufzeichnung"), RecordFrame);
  CheckBoxRecord->setGeometry(3, 2, 164, 22);
  CheckBoxRecord->setAutoFillBackground(true);
  QObject::connect(CheckBoxRecord, &QCheckBox::toggled, m_page, [this](bool b) {
    TOptionsChangeScope change;
    ConsoleOptions().RecActive = b;
    SetRecording(b);
  });
  ButtonFile = ribbon::Button(g3, tr("Datei..."), QStringLiteral("open"), 178, 36, 80);
  QObject::connect(ButtonFile, &TRibbonButton::OnClick, m_page, [this] { ChooseLogFile(); });
  auto* g4 = new ribbon::TRibbonGroup(m_page, tr("Aufzeichnung"), 542, 196);
  RecordState = ribbon::StateLabel(g4, QStringLiteral("RecordState"), QRect(6, 2, 184, 64));
  auto* g5 = new ribbon::TRibbonGroup(m_page, tr("Hilfe"), 738, 232);
  ribbon::HelpText(g5,
                   tr("Texte auf Kanal #0 erscheinen in der Konsole. "
                      "Zeilenumbrüche werden mit \"\\n\" erzeugt."),
                   QRect(6, 4, 220, 62));

  ConsoleOptions().OnChanged = [this] { ApplyOptions(); };
  ApplyOptions();
  Cons->ClearConsole();
}

TConsoleView::~TConsoleView() {
  ConsoleOptions().OnChanged = nullptr;
  if (Terminal) Terminal->SetConsole(nullptr);
}

void TConsoleView::Enter() {
  HideListing();
  HideChannelList();
  TDynaFunctionManager::Compile();
  TMXPort::ResetMarks();
  Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
}

void TConsoleView::Start() {
  if (Cons->Recording) Cons->OpenLog();
  ShowConsState();
}

void TConsoleView::Stop() {
  if (Cons->FileOpen()) Cons->CloseLog();
  ShowConsState();
}

void TConsoleView::SetActive(bool b) {
  Cons->Active = b;
  ShowConsState();
}

void TConsoleView::SetRecording(bool b) {
  Cons->Recording = b;
  Cons->RecordError.clear();
  if (b && Terminal && Terminal->Connected) Cons->OpenLog();
  if (!b) Cons->CloseLog();
  ShowConsState();
}

QColor TConsoleView::StateColor(bool on, bool failed) {
  if (!on) return QColor(180, 180, 180);
  if (failed) return QColor(255, 0, 0);
  if (Terminal && Terminal->Connected) return QColor(0, 255, 0);
  return QColor(255, 255, 0);
}

void TConsoleView::ShowConsState() {
  ribbon::SetBackground(ActiveFrame, StateColor(Cons->Active, false));
  // Green only while the file is really open: a failed recording shows red.
  const bool failed = !Cons->RecordError.isEmpty() ||
                      (Cons->Recording && Terminal && Terminal->Connected && !Cons->FileOpen());
  ribbon::SetBackground(RecordFrame, StateColor(Cons->Recording, failed));
  for (QCheckBox* b : {CheckBoxActive, CheckBoxRecord})
    ribbon::SetBackground(b, QColor(248, 248, 248));
  QString text;
  if (!Cons->RecordError.isEmpty())
    text = Cons->RecordError;
  else if (Cons->FileOpen())
    text = tr("Aufzeichnung in %1").arg(Cons->LogPath());
  else
    text = tr("Datei: %1").arg(QString::fromStdString(Cons->LogFileName));
  RecordState->setText(text);
  RecordState->setToolTip(text);
}

void TConsoleView::ApplyOptions() {
  const TConsoleOptions& o = ConsoleOptions();
  {
    const QSignalBlocker b1(CheckBoxActive), b2(CheckBoxRecord);
    CheckBoxActive->setChecked(o.Active);
    CheckBoxRecord->setChecked(o.RecActive);
  }
  if (Cons->LogFileName != o.RecFile) {
    Cons->LogFileName = o.RecFile;
    Cons->AppendNext = false;
  }
  Cons->Active = o.Active;
  if (bool(Cons->Recording) != o.RecActive) SetRecording(o.RecActive);
  ApplyLook();
  ShowConsState();
}

void TConsoleView::ApplyLook() {
  const TConsoleOptions& o = ConsoleOptions();
  ApplyFont(Memo, o.Font);
  QPalette pal = Memo->palette();
  pal.setColor(QPalette::Base, ColorFromValue(o.BackColor));
  Memo->setPalette(pal);
  ConsFontColor->SetColor(pal.color(QPalette::Text));
  ConsBackColor->SetColor(ColorFromValue(o.BackColor));
}

void TConsoleView::ChooseLogFile() {
  if (Cons->FileOpen()) return;
  QString chosen;
  if (!Dialogs().ChooseFile(TDialogs::TFileKind::Save, tr("Datei"), Cons->LogPath(), QString(),
                            chosen) ||
      chosen.isEmpty())
    return;
  TOptionsChangeScope change;
  ConsoleOptions().RecFile = MakeRelative(chosen.toStdString());
  Cons->LogFileName = ConsoleOptions().RecFile;
  Cons->AppendNext = false;
  ShowConsState();
}

void TConsoleView::ChooseFont() {
  QFont f = Memo->font();
  if (!Dialogs().ChooseFont(f)) return;
  TOptionsChangeScope change;
  TFontDesc& d = ConsoleOptions().Font;
  d.Name = f.family().toStdString();
  d.Size = std::max(f.pointSize(), 1);
  d.Bold = f.bold();
  d.Italic = f.italic();
  d.StrikeOut = f.strikeOut();
  d.Underline = f.underline();
  ApplyLook();
}

void TConsoleView::ChooseTextColor() {
  QColor c = ConsFontColor->Color();
  if (!Dialogs().ChooseColor(c)) return;
  TOptionsChangeScope change;
  ConsoleOptions().Font.Color = ColorToValue(c);
  ApplyLook();
}

void TConsoleView::ChooseBackColor() {
  QColor c = ConsBackColor->Color();
  if (!Dialogs().ChooseColor(c)) return;
  TOptionsChangeScope change;
  ConsoleOptions().BackColor = ColorToValue(c);
  ApplyLook();
}

QString TConsoleView::DumpText() const {
  QString last;
  for (QTextBlock b = Memo->document()->lastBlock(); b.isValid() && last.isEmpty();
       b = b.previous())
    last = b.text();
  return QStringLiteral("console_lines=%1\nconsole_last=%2\nconsole_recording=%3\n")
      .arg(Memo->document()->blockCount())
      .arg(last)
      .arg(Cons->FileOpen() ? 1 : 0);
}
