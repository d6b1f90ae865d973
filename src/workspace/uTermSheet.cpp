#include "uTermSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTableWidget>
#include <QTimer>

#include "UCalculate.h"
#include "uCapture.h"
#include "uChannelTable.h"
#include "uDialogs.h"
#include "uFileHandling.h"
#include "uMXPorts.h"
#include "uPropertyEditor.h"
#include "uRibbonButton.h"
#include "uValueText.h"

namespace {

// The bytes 128 to 159 of code page 1252; the rest of the upper half is Latin-1.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

class TTermArea : public QWidget {
 public:
  TTermArea(TTermBox* box) : QWidget(box), m_box(box) { setAttribute(Qt::WA_OpaquePaintEvent); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    m_box->PaintArea(p);
  }

 private:
  TTermBox* m_box;
};

// The form; its children follow its size.
class TTerminalSheet : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<void()> OnResize;

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (OnResize) OnResize();
  }
};

// Names of the control bytes, for systems without a font with the control pictures.
constexpr const char* ControlNames[33] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",  "DEL"};

QFont fontOf(const char* family, int points, QFont::StyleHint hint) {
  QFont f(QString::fromLatin1(family));
  f.setStyleHint(hint);
  f.setPointSize(points);
  return f;
}

// A command as text: UTF-8 where it is valid, else Latin-1.
QString textOf(const std::string& s) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString t = utf8(QByteArrayView(s.data(), qsizetype(s.size())));
  return utf8.hasError() ? QString::fromLatin1(s.data(), qsizetype(s.size())) : t;
}

QLabel* headerBar(QWidget* parent, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet(
      QStringLiteral("QLabel { background: rgb(244,244,244); border: 1px solid rgb(173,173,173); "
                     "padding-left: 6px; padding-right: 6px; }"));
  return l;
}

QTableWidget* commandList(QWidget* parent, const std::vector<int>& widths) {
  auto* t = new QTableWidget(0, static_cast<int>(widths.size()), parent);
  t->horizontalHeader()->hide();
  t->verticalHeader()->hide();
  t->verticalHeader()->setDefaultSectionSize(20);
  for (size_t i = 0; i < widths.size(); ++i) t->setColumnWidth(static_cast<int>(i), widths[i]);
  t->horizontalHeader()->setStretchLastSection(widths.size() == 1);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setSelectionMode(QAbstractItemView::NoSelection);
  t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return t;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TTermBox

TTermBox::TTermBox(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TermBox"));
  ribbon::SetBackground(this, Qt::white);
  Area = new TTermArea(this);
  ScrollBar = new QScrollBar(Qt::Vertical, this);
  ScrollBar->setSingleStep(1);
  ScrollBar->setPageStep(5);
  ScrollBar->setRange(1, 1);
  ScrollBar->setEnabled(false);
  QObject::connect(ScrollBar, &QScrollBar::valueChanged, Area, [this] { Area->update(); });
}

TTermChar TTermBox::CellOf(unsigned char b) {
  if (b < 32) return {b, static_cast<char16_t>(0x2400 + b), true};
  if (b == 127) return {b, char16_t(0x2421), true};
  return {b, 0, false};
}

QChar TTermBox::GlyphOf(unsigned char b) {
  if (b >= 128 && b < 160) return QChar(Cp1252High[b - 128]);
  return QChar(char16_t(b));
}

int TTermBox::AreaWidth() const {
  // From the box itself: a hidden box gets its resize event only when shown.
  return std::max(0, width() - ScrollBar->sizeHint().width());
}

int TTermBox::CharsPerLine() const {
  return std::max(1, AreaWidth() / CellWidth);
}

void TTermBox::AddByte(unsigned char b) {
  if (AreaWidth() != LastWidth) Recount();
  Chars.push_back(CellOf(b));
  UsedWidth += CellWidth;
  if (UsedWidth > AreaWidth() && UsedWidth > CellWidth) {
    ++Lines;
    UsedWidth = CellWidth;
  }
  if (Lines > MaxLines || CharCount() > MaxChars) DropFirstLine();
  Area->update();
}

void TTermBox::DropFirstLine() {
  if (Lines < 3) return;
  const size_t n = std::min(Chars.size(), static_cast<size_t>(CharsPerLine()));
  Chars.erase(Chars.begin(), Chars.begin() + static_cast<std::ptrdiff_t>(n));
  --Lines;
}

void TTermBox::Clear() {
  Chars.clear();
  Lines = 1;
  UsedWidth = 0;
  ScrollBar->setRange(1, 1);
  ScrollBar->setEnabled(false);
  Area->update();
}

void TTermBox::Recount() {
  const int per = CharsPerLine();
  const int n = CharCount();
  Lines = n == 0 ? 1 : (n + per - 1) / per;
  UsedWidth = n == 0 ? 0 : (n - (Lines - 1) * per) * CellWidth;
  while (Lines > MaxLines) DropFirstLine();
  LastWidth = AreaWidth();
}

void TTermBox::resizeEvent(QResizeEvent*) {
  const int bar = ScrollBar->sizeHint().width();
  Area->setGeometry(0, 0, AreaWidth(), height());
  ScrollBar->setGeometry(width() - bar, 0, bar, height());
  if (AreaWidth() != LastWidth) Recount();
  Area->update();
}

void TTermBox::UpdateScrollBar() {
  const int visible = std::max(1, Area->height() / LineHeight);
  const QSignalBlocker block(ScrollBar);
  if (Lines <= visible) {
    ScrollBar->setRange(1, 1);
    ScrollBar->setValue(1);
    ScrollBar->setEnabled(false);
  } else {
    ScrollBar->setRange(1, std::max(1, Lines - visible + 1));  // pulls a value beyond back
    ScrollBar->setEnabled(true);
  }
}

void TTermBox::PaintArea(QPainter& p) {
  UpdateScrollBar();
  const int w = AreaWidth();
  p.fillRect(Area->rect(), Qt::white);
  static const QFont plain = fontOf("Lucida Console", 11, QFont::Monospace);
  static const QFont special = fontOf("Arial Unicode MS", 12, QFont::SansSerif);
  static const QFont hex = fontOf("Segoe UI", 6, QFont::SansSerif);
  static const bool pictures = QFontMetrics(special).inFontUcs4(0x240D);
  const int per = CharsPerLine();
  const int visible = Area->height() / LineHeight + 1;
  size_t i = static_cast<size_t>(ScrollBar->value() - 1) * per;
  for (int line = 0; line < visible; ++line) {
    const int y = line * LineHeight;
    p.fillRect(0, y, w, 10, QColor(224, 224, 224));
    p.setPen(QColor(128, 128, 128));
    p.drawLine(0, y + LineHeight - 1, w, y + LineHeight - 1);
    for (int x = 0; x + CellWidth <= w && i < Chars.size(); x += CellWidth, ++i) {
      const TTermChar& c = Chars[i];
      p.setPen(Qt::black);
      p.setFont(hex);
      p.drawText(QRect(x, y, CellWidth, 10), Qt::AlignCenter,
                 QStringLiteral("%1").arg(c.Ch, 2, 16, QLatin1Char('0')).toUpper());
      const QRect cell(x, y + 11, CellWidth, LineHeight - 12);
      if (c.Special) {
        p.fillRect(cell, QColor(240, 240, 240));
        if (pictures) {
          p.setFont(special);
          p.drawText(cell, Qt::AlignHCenter | Qt::AlignTop, QString(QChar(c.Code)));
        } else {
          const int n = c.Code == 0x2421 ? 32 : c.Code - 0x2400;
          p.setFont(hex);
          p.drawText(cell, Qt::AlignCenter | Qt::TextWrapAnywhere,
                     QString::fromLatin1(ControlNames[std::clamp(n, 0, 32)]));
        }
      } else {
        p.setFont(plain);
        p.drawText(cell, Qt::AlignHCenter | Qt::AlignTop, QString(GlyphOf(c.Ch)));
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TTermView

TTermView::TTermView(QWidget* workArea) {
  auto* sheet = new TTerminalSheet(workArea);
  m_form = sheet;
  m_form->setObjectName(QStringLiteral("TermSheet"));
  ribbon::SetBackground(m_form, QColor(209, 220, 233));
  Box = new TTermBox(m_form);
  m_recvHeader = headerBar(m_form, tr("Empfangene Befehle"));
  m_recvDone = new QLabel(tr("verarbeitet"), m_recvHeader);
  m_recvDone->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_recvDone->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
  ReceivedList = commandList(m_form, {276, 24});
  ReceivedList->setObjectName(QStringLiteral("ReceivedList"));
  m_sentHeader = headerBar(m_form, tr("Gesendete Befehle"));
  SentList = commandList(m_form, {272});
  SentList->setObjectName(QStringLiteral("SentList"));
  NotShownLabel = new QLabel(m_form);
  NotShownLabel->setObjectName(QStringLiteral("NotShown"));
  NotShownLabel->setStyleSheet(
      QStringLiteral("QLabel { background: rgb(255,248,200); border: 1px solid rgb(200,180,90); "
                     "padding-left: 6px; }"));
  NotShownLabel->hide();
  sheet->OnResize = [this] { LayoutForm(); };
  m_form->resize(974, 389);
  m_form->hide();

  m_page = ribbon::NewPage();
  auto* g1 = new ribbon::TRibbonGroup(m_page, tr("Aktion"), 0, 150);
  ActiveFrame = new QFrame(g1);
  ActiveFrame->setGeometry(3, 5, 144, 28);
  CheckBoxActive = new QCheckBox(tr("Terminal aktiv"), ActiveFrame);
  CheckBoxActive->setGeometry(4, 3, 136, 22);
  CheckBoxActive->setAutoFillBackground(true);
  ButtonClear = ribbon::Button(g1, tr("Anzeige Löschen"), QStringLiteral("clear"), 4, 36, 140);
  QObject::connect(CheckBoxActive, &QCheckBox::toggled, m_page, [this] { ApplyPortChoice(); });
  QObject::connect(ButtonClear, &TRibbonButton::OnClick, m_page, [this] { ClearTerminal(); });
  auto* g2 = new ribbon::TRibbonGroup(m_page, tr("Schnittstelle"), 150, 130);
  auto* c = ribbon::Button(g2, tr("Verbinden"), QStringLiteral("connect"), 4, 6, 120);
  auto* d = ribbon::Button(g2, tr("Trennen"), QStringLiteral("disconnect"), 4, 38, 120);
  QObject::connect(c, &TRibbonButton::OnClick, m_page, [] {
    if (Terminal) Terminal->Connect();
  });
  QObject::connect(d, &TRibbonButton::OnClick, m_page, [] {
    if (Terminal) Terminal->Disconnect();
  });
  auto* g3 = new ribbon::TRibbonGroup(m_page, tr("Auswahl"), 280, 204);
  auto* choice = new QLabel(tr("Terminalschnittstelle:"), g3);
  choice->setGeometry(6, 6, 192, 18);
  ComboPortChoice = new QComboBox(g3);
  ComboPortChoice->setObjectName(QStringLiteral("ComboPortChoice"));
  ComboPortChoice->setGeometry(6, 28, 192, 24);
  QObject::connect(ComboPortChoice, &QComboBox::activated, m_page, [this](int index) {
    if (index >= 0) SelectedPort = index;
    ApplyPortChoice();
    ClearTerminal();
  });
  // Recording and playing back the traffic of a session.
  auto* g4 = new ribbon::TRibbonGroup(m_page, tr("Mitschnitt"), 484, 250);
  ButtonCapture =
      ribbon::Button(g4, tr("Mitschnitt starten"), QStringLiteral("connect"), 4, 6, 150);
  ButtonReplay = ribbon::Button(g4, tr("Wiedergabe..."), QStringLiteral("open"), 4, 38, 150);
  CaptureState = ribbon::StateLabel(g4, QStringLiteral("CaptureState"), QRect(158, 4, 88, 62));
  QObject::connect(ButtonCapture, &TRibbonButton::OnClick, m_page, [this] { ToggleCapture(); });
  QObject::connect(ButtonReplay, &TRibbonButton::OnClick, m_page, [this] { ChooseAndReplay(); });
  m_captureTimer = new QTimer(m_page);
  m_captureTimer->setInterval(400);
  QObject::connect(m_captureTimer, &QTimer::timeout, m_page, [this] { ShowCaptureState(); });
  auto* g5 = new ribbon::TRibbonGroup(m_page, tr("Hilfe"), 734, 236);
  ribbon::HelpText(g5,
                   tr("Zeigt alle empfangenen Zeichen und die empfangenen und gesendeten "
                      "Befehle der gewählten Schnittstelle."),
                   QRect(6, 4, 224, 62), 0.9);

  ShowTermState();
  ClearTerminal();
}

TTermView::~TTermView() {
  if (Terminal && &Terminal->TermViewSink() == this) Terminal->SetTermView(nullptr);
}

void TTermView::LayoutForm() {
  const int w = m_form->width();
  // The note takes a line at the bottom while it shows.
  const int note = NotShownLabel->isVisibleTo(m_form) ? 24 : 0;
  const int h = m_form->height() - note;
  NotShownLabel->setGeometry(16, h - 8, std::max(40, w - 26), 22);
  const int sentX = w - 272 - 10;
  const int recvX = sentX - 10 - 326;
  Box->setGeometry(16, 16, std::max(TTermBox::CellWidth * 2, w - 326 - 272 - 52),
                   std::max(30, h - 32));
  m_recvHeader->setGeometry(recvX, 16, 326, 30);
  m_recvDone->setGeometry(326 - 100, 0, 94, 30);
  ReceivedList->setGeometry(recvX, 46, 326, std::max(40, h - 46 - 16));
  m_sentHeader->setGeometry(sentX, 16, 272, 30);
  SentList->setGeometry(sentX, 46, 272, std::max(40, h - 46 - 16));
}

void TTermView::Enter() {
  HideListing();
  HideChannelList();
  TDynaFunctionManager::Compile();
  TMXPort::ResetMarks();
  FillPortChoice();
  ShowCaptureState();
}

void TTermView::Refresh() {
  if (!Terminal || Busy) return;
  TTermViewFeed& feed = Terminal->TermFeed;
  // Bytes: only the last MaxChars can show, so a flood costs no more than a full box.
  static thread_local std::vector<unsigned char> bytes;
  bytes.clear();
  bool ok = true;
  if (feed.RxChars.SwapHalves())
    for (char c = feed.RxChars.ReadNext(ok); ok; c = feed.RxChars.ReadNext(ok))
      bytes.push_back(static_cast<unsigned char>(c));
  for (unsigned char b : bytes) Box->AddByte(b);
  std::vector<std::string> texts;
  std::vector<bool> flags;
  std::string text;
  bool flag = false;
  if (feed.RxCommands.SwapHalves())
    while (feed.RxCommands.ReadNext(flag, text)) {
      texts.push_back(text);
      flags.push_back(flag);
    }
  AddRows(ReceivedList, ReceivedCount, texts, &flags);
  texts.clear();
  if (feed.TxCommands.SwapHalves())
    while (feed.TxCommands.ReadNext(text)) texts.push_back(text);
  AddRows(SentList, SentCount, texts, nullptr);
  ShowNotShown();
}

QString TTermView::NotShownText() const {
  if (!Terminal) return {};
  const TTermViewFeed& feed = Terminal->TermFeed;
  const uint64_t chars = feed.NotShownChars.load(std::memory_order_relaxed);
  const uint64_t received = feed.NotShownReceived.load(std::memory_order_relaxed);
  const uint64_t sent = feed.NotShownSent.load(std::memory_order_relaxed);
  if (chars == 0 && received == 0 && sent == 0) return {};
  const auto n = [](uint64_t v) { return QString::fromStdString(CountText(v)); };
  return tr("Nicht angezeigt (die Anzeige kam nicht nach, verloren ist nichts): %1 Zeichen, "
            "%2 empfangene Befehle, %3 gesendete Befehle")
      .arg(n(chars), n(received), n(sent));
}

void TTermView::ShowNotShown() {
  const QString text = NotShownText();
  if (text != NotShownLabel->text()) {
    NotShownLabel->setText(text);
    NotShownLabel->setToolTip(text);
  }
  if (text.isEmpty() == NotShownLabel->isHidden()) return;
  NotShownLabel->setVisible(!text.isEmpty());
  LayoutForm();
}

void TTermView::AddRows(QTableWidget* list, int& count, const std::vector<std::string>& texts,
                        const std::vector<bool>* flags) {
  // Only the last MaxListRows of a batch can stay; the numbering counts them all.
  size_t shown = 0;
  for (const std::string& t : texts) shown += !t.empty();
  size_t skip = shown > MaxListRows ? shown - MaxListRows : 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].empty()) continue;
    ++count;
    if (skip > 0) {
      --skip;
      continue;
    }
    if (list->rowCount() >= MaxListRows) list->removeRow(0);
    const int row = list->rowCount();
    list->insertRow(row);
    list->setItem(row, 0,
                  new QTableWidgetItem(QStringLiteral("%1 | %2").arg(count).arg(textOf(texts[i]))));
    if (flags && (*flags)[i]) {
      auto* x = new QTableWidgetItem(QStringLiteral("x"));
      x->setTextAlignment(Qt::AlignCenter);
      list->setItem(row, 1, x);
    }
  }
  if (shown > 0) list->scrollToBottom();
}

void TTermView::ClearTerminal() {
  Busy = true;
  Box->Clear();
  ReceivedList->setRowCount(0);
  SentList->setRowCount(0);
  ReceivedCount = 0;
  SentCount = 0;
  // The reader empties the feed; writers that run meanwhile lose their data, as they should.
  if (Terminal) {
    TTermViewFeed& feed = Terminal->TermFeed;
    bool ok = true, flag = false;
    std::string text;
    for (int half = 0; half < 2; ++half) {
      if (feed.RxChars.SwapHalves())
        while (feed.RxChars.ReadNext(ok), ok) {
        }
      if (feed.RxCommands.SwapHalves())
        while (feed.RxCommands.ReadNext(flag, text)) {
        }
      if (feed.TxCommands.SwapHalves())
        while (feed.TxCommands.ReadNext(text)) {
        }
    }
    feed.ResetNotShown();
  }
  ShowNotShown();
  Busy = false;
}

QColor TTermView::StateColor() const {
  if (!Active) return QColor(180, 180, 180);
  if (Terminal && Terminal->Connected) return QColor(0, 255, 0);
  return QColor(255, 255, 0);
}

void TTermView::ShowTermState() {
  ribbon::SetBackground(ActiveFrame, StateColor());
  ribbon::SetBackground(CheckBoxActive, QColor(248, 248, 248));
}

void TTermView::ApplyPortChoice() {
  Active = CheckBoxActive->isChecked();
  ShowTermState();
  // No pause between the two: the feed buffers take any number of writers, so the old and the
  // new terminal port may both write for a moment.
  TMXPort::SetTerminalPort(0);
  if (Active) TMXPort::SetTerminalPort(SelectedPort + 1);
}

void TTermView::FillPortChoice() {
  ComboPortChoice->hide();
  ComboPortChoice->clear();
  int i = 1;
  for (const TMXPort* p : TMXPort::Ports())
    ComboPortChoice->addItem(QStringLiteral("%1: ").arg(i++) +
                             QString::fromStdString(p->Description()));
  if (SelectedPort >= ComboPortChoice->count()) SelectedPort = 0;
  ComboPortChoice->setCurrentIndex(SelectedPort);
  ComboPortChoice->show();
  ApplyPortChoice();
}

void TTermView::ShowReplayPort(int index) {
  if (m_portBeforeReplay < 0) m_portBeforeReplay = SelectedPort;
  SelectedPort = index;
  FillPortChoice();
  ClearTerminal();
}

void TTermView::EndReplayPort() {
  if (m_portBeforeReplay < 0) return;
  SelectedPort = m_portBeforeReplay;
  m_portBeforeReplay = -1;
  FillPortChoice();
}

// ---------------------------------------------------------------------------------------------
// Capture and replay

namespace {
QString dialogFolder() {
  return FileHandling ? FileHandling->DialogFolder() : QString();
}
// The chosen file, or empty when cancelled.
QString chooseFile(TDialogs::TFileKind kind, const QString& title, const QString& start) {
  QString chosen;
  if (!Dialogs().ChooseFile(kind, title, start, TTermView::tr("Mitschnitt (*.txt)"), chosen))
    return {};
  return chosen;
}
}  // namespace

void TTermView::ToggleCapture() {
  TCapture& cap = TCapture::Instance();
  if (cap.Running()) {
    cap.Stop();
    m_captureTimer->stop();
    ShowCaptureState();
    return;
  }
  const QString file = chooseFile(TDialogs::TFileKind::Save, tr("Mitschnitt speichern"),
                                  dialogFolder() + QStringLiteral("/capture.txt"));
  if (file.isEmpty()) return;
  std::string error;
  if (!cap.Start(file.toStdString(), error)) {
    CaptureState->setText(QString::fromStdString(error));
    return;
  }
  m_captureTimer->start();
  ShowCaptureState();
}

void TTermView::ShowCaptureState() {
  const TCapture& cap = TCapture::Instance();
  const bool running = cap.Running();
  ButtonCapture->SetCaption(running ? tr("Mitschnitt beenden") : tr("Mitschnitt starten"));
  QString text;
  if (!cap.ErrorText().empty()) {
    text = tr("Fehler: ") + QString::fromStdString(cap.ErrorText());
    m_captureTimer->stop();
  } else if (running) {
    text = tr("Läuft");
  }
  if (running || cap.LostChunks() > 0) {
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += tr("Verloren: %1 Blöcke, %2 Bytes").arg(cap.LostChunks()).arg(cap.LostBytes());
  }
  CaptureState->setText(text);
}

void TTermView::ChooseAndReplay() {
  if (Terminal && Terminal->Connected) return;
  const QString file = chooseFile(TDialogs::TFileKind::Open, tr("Wiedergabe"), dialogFolder());
  if (!file.isEmpty() && OnReplay) OnReplay(file);
}

QString TTermView::DumpText() const {
  const auto last = [](const QTableWidget* t) {
    const int n = t->rowCount();
    return n > 0 && t->item(n - 1, 0) ? t->item(n - 1, 0)->text() : QString();
  };
  const auto notShown = [](const std::atomic<uint64_t>& n) {
    return QString::number(n.load(std::memory_order_relaxed));
  };
  QString out = QStringLiteral(
                    "term_active=%1\nterm_chars=%2\nterm_lines=%3\nterm_received=%4\n"
                    "term_received_last=%5\nterm_sent=%6\nterm_sent_last=%7\n")
                    .arg(Active ? 1 : 0)
                    .arg(Box->CharCount())
                    .arg(Box->LineCount())
                    .arg(ReceivedCount)
                    .arg(last(ReceivedList))
                    .arg(SentCount)
                    .arg(last(SentList));
  if (Terminal) {
    const TTermViewFeed& feed = Terminal->TermFeed;
    out += QStringLiteral(
               "term_not_shown_chars=%1\nterm_not_shown_received=%2\n"
               "term_not_shown_sent=%3\nterm_not_shown_note=%4\n")
               .arg(notShown(feed.NotShownChars), notShown(feed.NotShownReceived),
                    notShown(feed.NotShownSent),
                    NotShownLabel->isVisibleTo(m_form) ? NotShownLabel->text() : QString());
  }
  return out;
}
