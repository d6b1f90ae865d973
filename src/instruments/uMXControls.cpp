#include "uMXControls.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <algorithm>

#include "UCalculate.h"
#include "uFileLoader.h"
#include "uMXRegistry.h"
#include "uSheetModel.h"
#include "uTerminal.h"
#include "uValueText.h"

bool InEditMode = false;
bool CompileStateOption = false;
bool CompileStateShown = false;

std::function<std::unique_ptr<IEditComp>(TMXElement&)> TMXElement::EditCompFactory;

namespace {

std::atomic<uint64_t> g_nextSerial{1};
std::vector<TMXElement*> g_refreshList;  // main thread
int64_t g_connectedSince = 0;            // main thread: when the run started

template <class F>
void forEachElement(F f) {
  for (TSheet* s : SheetList)
    for (size_t i = 0; i < s->ElementList.size(); ++i) f(s->ElementList[i]);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Helpers

QLabel* NewPlainLabel(QWidget* parent, Qt::Alignment align) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setAlignment(align);
  return l;
}

int TextWidth(const QFont& font, const QString& text) {
  // A few fonts, each with the texts measured in it; bounded, as the texts come from users.
  struct TFontWidths {
    QFont Font;
    qreal Dpi;
    QHash<QString, int> Widths;
  };
  static std::vector<TFontWidths> cache;
  constexpr size_t MaxFonts = 32;
  constexpr qsizetype MaxTexts = 4096;
  const QScreen* screen = QGuiApplication::primaryScreen();
  const qreal dpi = screen ? screen->logicalDotsPerInch() : 0;
  auto it = std::find_if(cache.begin(), cache.end(),
                         [&](const TFontWidths& f) { return f.Dpi == dpi && f.Font == font; });
  if (it == cache.end()) {
    if (cache.size() >= MaxFonts) cache.erase(cache.begin());
    cache.push_back({font, dpi, {}});
    it = cache.end() - 1;
  }
  if (const auto w = it->Widths.constFind(text); w != it->Widths.constEnd()) return *w;
  const int w = QFontMetrics(font).horizontalAdvance(text);
  if (it->Widths.size() < MaxTexts) it->Widths.insert(text, w);
  return w;
}

std::string CutChars(std::string_view text, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (chars == n) return std::string(text.substr(0, i));
    ++chars;
  }
  return std::string(text);
}

// ---------------------------------------------------------------------------------------
// Frame

TFrameShape::TFrameShape(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TFrameShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int pw = std::max(PenWidth, 0);
  p.setBrush(ColorFromValue(BrushColor));
  if (pw == 0) {
    p.setPen(Qt::NoPen);
    p.drawRect(rect());
    return;
  }
  QPen pen(ColorFromValue(PenColor));
  pen.setWidth(pw);
  pen.setJoinStyle(Qt::MiterJoin);
  p.setPen(pen);
  const qreal half = pw / 2.0;
  p.drawRect(QRectF(half, half, width() - pw, height() - pw));
}

// ---------------------------------------------------------------------------------------
// Element

namespace {
TSheet* sheetOrCurrent(TSheet* sheet) {
  return sheet ? sheet : CurrSheet;
}
QWidget* hostWidget(TSheet* sheet, QWidget* parent) {
  if (parent) return parent;
  TSheet* s = sheetOrCurrent(sheet);
  return s ? s->Surface() : nullptr;
}
}  // namespace

TMXElement::TMXElement(TSheet* sheet, QWidget* parent)
    : QWidget(hostWidget(sheet, parent)),
      m_sheet(sheetOrCurrent(sheet)),
      m_serial(g_nextSerial.fetch_add(1, std::memory_order_relaxed)) {
  if (m_sheet) m_sheet->ElementList.push_back(this);
  setGeometry(0, 0, 0, 0);
  FrameShape = new TFrameShape(this);
  FrameShape->PenColor = FrameColor;
  FrameShape->PenWidth = FrameWidth;
  FrameShape->setGeometry(rect());
}

TMXElement::~TMXElement() {
  if (m_sheet) {
    auto& list = m_sheet->ElementList;
    if (const auto it = std::find(list.begin(), list.end(), this); it != list.end()) list.erase(it);
  }
  if (!m_listsLeft) {
    std::erase(g_refreshList, this);
    // The channel lists must not keep a pointer to a destroyed instrument: the manual input
    // box parses commands while disconnected, before the next compile rebuilds the lists.
    if (Terminal) {
      std::lock_guard lock(Terminal->ChannelLock);
      for (TKanal& k : Terminal->Kanaele) {
        std::erase(k.Receivers.Items, this);
        std::erase(k.Senders.Items, this);
      }
    }
  }
  EditComp.reset();
  Program.Clear();
}

void TMXElement::DestroyAllOf(TSheet& sheet) {
  // Each element on its own would look itself up in every list that may name it; here every
  // list is cleaned of the sheet's elements in one pass, so the cost grows with their number.
  std::vector<TMXElement*> doomed;
  doomed.swap(sheet.ElementList);
  const auto onSheet = [&sheet](const TMXElement* e) { return e->m_sheet == &sheet; };
  std::erase_if(g_refreshList, onSheet);
  if (Terminal) {
    std::lock_guard lock(Terminal->ChannelLock);
    for (TKanal& k : Terminal->Kanaele) {
      std::erase_if(k.Receivers.Items, onSheet);
      std::erase_if(k.Senders.Items, onSheet);
    }
  }
  // An element inside another (attached, or lying on its host) goes with its host, which
  // deletes it as its child; one whose host is not here must not linger either.
  QWidget* surface = sheet.Surface();
  std::vector<TMXElement*> onSurface;
  std::vector<QPointer<TMXElement>> inner;
  for (TMXElement* e : doomed) {
    e->m_listsLeft = true;
    if (e->Attached || e->parentWidget() != surface)
      inner.emplace_back(e);
    else
      onSurface.push_back(e);
  }
  // Front to back, the order of their widgets on the sheet, so each leaves its parent at once.
  for (TMXElement* e : onSurface) delete e;
  for (const QPointer<TMXElement>& e : inner) delete e.data();
}

// The number needs no lock: a reader wants the last value, and a plain double is one
// lock-free atomic access.
double TMXElement::GetValue() const {
  return Value.load(std::memory_order_acquire);
}

std::string TMXElement::GetTextValue() const {
  std::lock_guard lock(TextLock);
  return TextValue;
}

void TMXElement::SetValueRaw(double x) {
  Value.store(x, std::memory_order_release);
}

void TMXElement::SetTextRaw(std::string_view s) {
  std::lock_guard lock(TextLock);
  TextValue.assign(s);
}

void TMXElement::SetValue(double x) {
  SetValueRaw(x);
  ValueIsNumber.store(true, std::memory_order_relaxed);
  Changed.store(true, std::memory_order_release);
}

void TMXElement::SetTextValue(std::string_view s) {
  SetTextRaw(s);
  ValueIsNumber.store(false, std::memory_order_relaxed);
  Changed.store(true, std::memory_order_release);
}

void TMXElement::UpdateDisplay() {
  Changed.store(false, std::memory_order_relaxed);
}

void TMXElement::ResetValue() {
  SetValueRaw(InitValue);
  SetValue(InitValue);
  UpdateDisplay();
}

void TMXElement::ShowCompileState() {
  if (Attached) return;
  PaintCompileState(CompileStateOf(Disabled || (!InputValid && SourceEmpty), InputValid));
}

void TMXElement::PaintCompileState(TCompileState s) {
  FrameShape->PenColor = CompileStateColor(s);
  FrameShape->update();
  ShowCompileTip(s == TCompileState::Invalid ? CompileProblemTip() : QString());
}

void TMXElement::ShowCompileTip(const QString& tip) {
  if (!tip.isEmpty() && !m_compileTip) m_tipBefore = toolTip();
  if (!tip.isEmpty())
    setToolTip(tip);
  else if (m_compileTip)
    setToolTip(m_tipBefore);
  m_compileTip = !tip.isEmpty();
}

QString TMXElement::CompileProblemTip() const {
  QStringList lines;
  auto add = [&lines](const TMXElement& e) {
    if (e.Disabled || e.InputValid || e.SourceEmpty || e.CompileError.empty()) return;
    lines << CompileProblemText(e.Source, {false, false, e.CompileError, e.CompileErrorPos});
  };
  add(*this);
  // The element classes have no meta-object of their own: found as widgets, told apart by type.
  for (const QWidget* w : findChildren<const QWidget*>())
    if (const auto* a = dynamic_cast<const TAttachedMXElement*>(w)) add(*a);
  return lines.join(QLatin1Char('\n'));
}

void TMXElement::HideCompileState() {
  if (Attached) return;
  FrameShape->PenColor = FrameColor;
  FrameShape->update();
  ShowCompileTip(QString());
}

int32_t TMXElement::GetBckGndColor() const {
  return FrameShape->BrushColor;
}

void TMXElement::SetBckGndColor(int32_t c) {
  FrameShape->BrushColor = c;
  FrameShape->update();
  RefreshEditComp();
}

int32_t TMXElement::GetFrameColor() const {
  return FrameColor;
}

void TMXElement::SetFrameColor(int32_t c) {
  FrameColor = c;
  FrameShape->PenColor = c;
  FrameShape->update();
  RefreshEditComp();
}

void TMXElement::SetInitValue(double x) {
  InitValue = x;
  SetValueRaw(x);
}

void TMXElement::SetDenom(std::string_view s) {
  Denom = CutChars(s, 32);
  UpdateCaption();
  RefreshEditComp();
}

void TMXElement::SetSource(std::string_view s) {
  Source = CutChars(s, 255);
  SourceChanged();
  RefreshEditComp();
}

void TMXElement::SetPosX(int32_t v) {
  if (v > 9000) return;
  move(v, y());
  RefreshEditComp();
}

void TMXElement::SetPosY(int32_t v) {
  if (v > 9000) return;
  move(x(), v);
  RefreshEditComp();
}

void TMXElement::SetSizeW(int32_t v) {
  v = std::max(v, 0);
  if (v > 9000 || v == width()) return;
  resize(v, height());
  FrameShape->setGeometry(rect());
  PanelResize();
  RefreshEditComp();
}

void TMXElement::SetSizeH(int32_t v) {
  v = std::max(v, 0);
  if (v > 9000 || v == height()) return;
  resize(width(), v);
  FrameShape->setGeometry(rect());
  PanelResize();
  RefreshEditComp();
}

void TMXElement::SetFrameWidth(int32_t v) {
  FrameWidth = v;
  FrameShape->PenWidth = v;
  FrameShape->update();
  PanelResize();
  RefreshEditComp();
}

void TMXElement::RefreshEditComp() {
  if (EditComp) EditComp->Refresh();
}

void TMXElement::CreateEditComp() {
  if (EditCompFactory) EditComp = EditCompFactory(*this);
}

void TMXElement::resizeEvent(QResizeEvent*) {
  FrameShape->setGeometry(rect());
  if (m_staleMark) m_staleMark->setGeometry(rect());
  PanelResize();
}

void TMXElement::SetRunVisibilityAll(bool visible) {
  for (TSheet* s : SheetList)
    for (TMXElement* e : s->ElementList)
      if (!e->Attached && (e->HiddenInRun || e->Disabled)) e->setVisible(visible);
}

void TMXElement::SetClass(const TMXClassInfo* c) {
  Class = c;
  MXFileLoadSet = c ? c->FileSet : nullptr;
}

const TListingDesc* TMXElement::GetListing() const {
  return Class ? Class->Listing : nullptr;
}

TMXElement* TMXElement::Duplicate() {
  if (!Class || !Class->CreateNew) return nullptr;
  return FinishDuplicate(Class->CreateNew());
}

TMXElement* TMXElement::FinishDuplicate(TMXElement* copy) {
  if (!copy) return nullptr;
  if (MXFileLoadSet) MXFileLoadSet->ValueCopy(TFLRef(copy), TFLRef(static_cast<TMXElement*>(this)));
  copy->move(0, 0);
  copy->RefreshEditComp();
  return copy;
}

// Class-wide operations.

void TMXElement::BuildRefreshList() {
  g_refreshList.clear();
  forEachElement([](TMXElement* e) {
    if (e->InRefreshList) g_refreshList.push_back(e);
  });
}

void TMXElement::RefreshChanged() {
  for (size_t i = 0; i < g_refreshList.size(); ++i) {
    TMXElement* e = g_refreshList[i];
    if (e->Changed.load(std::memory_order_acquire)) e->UpdateDisplay();
  }
  CheckStaleAll();
}

void TMXElement::NotifyConnectAll() {
  g_connectedSince = ReceiveClockMs();
  if (Terminal) Terminal->ReceiveClock.store(g_connectedSince, std::memory_order_relaxed);
  forEachElement([](TMXElement* e) {
    if (!e->Disabled && e->NotifyConnect) e->ConnectNotify();
  });
}

void TMXElement::NotifyDisconnectAll() {
  forEachElement([](TMXElement* e) {
    if (!e->Disabled && e->NotifyConnect) e->DisconnectNotify();
    if (e->Stale) e->ShowStale(false, 0);
  });
}

int64_t TMXElement::InputAge(int64_t now, int64_t since) const {
  if (!Terminal || Channels.Items.empty()) return -1;
  int64_t newest = since;
  for (int32_t c : Channels.Items)
    if (c >= 0 && c < ChannelCount)
      newest = std::max(newest, Terminal->Kanaele[c].ReceivedAt.load(std::memory_order_relaxed));
  // A stamp is the clock of the refresh before the command came, so the command is up to one
  // refresh period younger: the age errs towards fresh, never towards a false alarm.
  return std::max<int64_t>(now - newest - StampResolutionMs, 0);
}

void TMXElement::CheckStaleAll() {
  CheckStaleAll(ReceiveClockMs());
}

void TMXElement::CheckStaleAll(int64_t now) {
  const bool connected = Terminal && Terminal->Connected.load();
  if (Terminal) Terminal->ReceiveClock.store(now, std::memory_order_relaxed);
  forEachElement([&](TMXElement* e) {
    if (e->MaxAge <= 0 && !e->Stale) return;
    const int64_t age =
        connected && e->MaxAge > 0 && !e->Disabled ? e->InputAge(now, g_connectedSince) : -1;
    const bool stale = age >= e->MaxAge;
    if (stale || e->Stale) e->ShowStale(stale, age);
  });
}

void TMXElement::SetMaxAge(int32_t v) {
  MaxAge = std::max(v, 0);
  if (MaxAge == 0 && Stale) ShowStale(false, 0);
  RefreshEditComp();
}

namespace {

// Greys the face of a stale element and marks its top right corner with a small clock.
class TStaleMark : public QWidget {
 public:
  explicit TStaleMark(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(235, 235, 235, 170));
    const qreal d = 11;
    const QRectF clock(width() - d - 3.5, 3.5, d, d);
    p.setPen(QPen(QColor(70, 70, 70), 1.2));
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(clock);
    const QPointF c = clock.center();
    p.drawLine(c, c + QPointF(0, -3.5));
    p.drawLine(c, c + QPointF(2.5, 0));
  }
};

}  // namespace

void TMXElement::ShowStale(bool stale, int64_t ageMs) {
  Stale = stale;
  if (!stale) {
    if (m_staleMark) m_staleMark->hide();
    setToolTip(QString());
    return;
  }
  if (!m_staleMark) m_staleMark = new TStaleMark(this);
  m_staleMark->setGeometry(rect());
  m_staleMark->raise();
  m_staleMark->show();
  // A number inside a sentence: with the sentence's language's decimal mark.
  const std::string age = DecimalText(static_cast<double>(ageMs) / 1000.0, 1);
  setToolTip(QCoreApplication::translate("TMXElement", "Kein neuer Wert seit %1 s")
                 .arg(QString::fromStdString(age)));
}

void TMXElement::ShowCompileStateAll() {
  if (!CompileStateOption || InEditMode || (Terminal && Terminal->Connected)) return;
  CompileStateShown = true;
  forEachElement([](TMXElement* e) { e->ShowCompileState(); });
  SetRunVisibilityAll(true);
}

void TMXElement::HideCompileStateAll(bool keepInvalid) {
  if (!CompileStateShown) return;
  CompileStateShown = keepInvalid;
  forEachElement([keepInvalid](TMXElement* e) {
    if (!keepInvalid || !e->InputInvalid()) e->HideCompileState();
  });
  SetRunVisibilityAll(false);
}

// ---------------------------------------------------------------------------------------
// Attached element

TAttachedMXElement::TAttachedMXElement(TMXElement* host) : TMXElement(host->OwnerSheet(), host) {
  Attached = true;
}

void TAttachedMXElement::SetValue(double x) {
  TMXElement::SetValue(x);
  if (OnValue) OnValue(*this);
}

void TAttachedMXElement::SetTextValue(std::string_view s) {
  TMXElement::SetTextValue(s);
  if (OnText) OnText(*this);
}
