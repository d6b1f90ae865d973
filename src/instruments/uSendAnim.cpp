#include "uSendAnim.h"

#include <QCoreApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "uSheetModel.h"
#include "uTerminal.h"

TAnim::TAnim(QWidget* owner, int ownerWidth, int barHeight, TAnimKind kind)
    : QObject(owner), Bar(new QWidget(owner)), Timer(new QTimer(this)) {
  Bar->setGeometry(ownerWidth - 80, 0, 40, barHeight);
  Bar->setAttribute(Qt::WA_TransparentForMouseEvents);
  Bar->setAutoFillBackground(true);
  SetKind(kind);
  Bar->show();
  Bar->raise();
  StepWidth = Bar->width() / 3;
  Timer->setInterval(25);
  Timer->callOnTimeout(this, [this] { tick(); });
  Timer->start();
}

void TAnim::SetKind(TAnimKind kind) {
  int32_t color = 0x00FFFFFF;
  switch (kind) {
    case akSent:
      color = 0x00008000;
      break;
    case akNotSent:
      color = 0x0000FFFF;
      break;
    case akInvalid:
      color = 0x000000FF;
      break;
  }
  QPalette pal = Bar->palette();
  pal.setColor(QPalette::Window, ColorFromValue(color));
  Bar->setPalette(pal);
}

void TAnim::tick() {
  Bar->move(Bar->x() + StepWidth, Bar->y());
  if (++Steps < 6) return;
  Timer->stop();
  delete Bar;
  Bar = nullptr;  // done: freed with the next pass of the event loop
  deleteLater();
}

// ---------------------------------------------------------------------------------------
// Send rule

void TMXAnimElement::Animate(TAnimKind kind) {
  if (!ShowAnim) return;
  if (QThread::currentThread() == QCoreApplication::instance()->thread())
    new TAnim(this, width(), 6, kind);
  else
    PostAnim(this, kind);
}

bool TMXAnimElement::SendReady() {
  if (!Terminal || !Terminal->Connected) {
    Animate(TAnim::akNotSent);
    return false;
  }
  if (!InputValid) {
    Animate(TAnim::akInvalid);
    return false;
  }
  return true;
}

TAnimKind TMXAnimElement::SendValueText(std::string_view valueText, const TMXElement* line) {
  const TMXElement& out = line ? *line : *this;
  if (!Terminal || !Terminal->Connected) {
    Animate(TAnim::akNotSent);
    return TAnim::akNotSent;
  }
  if (!out.InputValid || !CommandSendable(out.OutChannel, valueText)) {
    Animate(TAnim::akInvalid);
    return TAnim::akInvalid;
  }
  std::string cmd;
  cmd.reserve(valueText.size() + 6);
  cmd += '#';
  cmd += std::to_string(out.OutChannel);
  cmd += valueText;
  cmd += ';';
  bool accepted = false;
  Terminal->Send(out.OutChannel, cmd, accepted);
  const TAnimKind kind = accepted ? TAnim::akSent : TAnim::akNotSent;
  Animate(kind);
  return kind;
}

bool CommandSendable(int channel, std::string_view valueText) {
  if (valueText.find_first_of(";#") != std::string_view::npos) return false;
  return 1 + std::to_string(channel).size() + valueText.size() + 1 <= 255;
}

void FlashRefused(QWidget* field) {
  if (!field) return;
  if (!field->property("telorinPalette").isValid())
    field->setProperty("telorinPalette", QVariant::fromValue(field->palette()));
  QPalette red = field->palette();
  red.setColor(QPalette::Base, QColor(255, 120, 120));
  red.setColor(QPalette::Button, QColor(255, 120, 120));
  field->setPalette(red);
  QTimer::singleShot(300, field, [field] {
    const QVariant saved = field->property("telorinPalette");
    if (!saved.isValid()) return;
    field->setPalette(saved.value<QPalette>());
    field->setProperty("telorinPalette", QVariant());
  });
}

// ---------------------------------------------------------------------------------------
// Posted work

namespace {

std::atomic<QObject*> g_runSheet{nullptr};

// Until the run sheet exists, a helper of the main thread takes the posted work.
class TPostTarget : public QObject {
 public:
  bool event(QEvent* e) override { return HandleElementEvent(e) || QObject::event(e); }
};

// The animation kinds ride above the class's own bits, one bit each.
constexpr int animBit(TAnimKind kind) {
  return 1 << (23 + static_cast<int>(kind));
}
constexpr int AnimBits =
    animBit(TAnimKind::akSent) | animBit(TAnimKind::akNotSent) | animBit(TAnimKind::akInvalid);
static_assert((AnimBits & TMXElement::OwnBits) == 0);

// Of several sends merged into one hand-over, the bar shows the worst.
TAnimKind worstKind(int bits) {
  for (TAnimKind k : {TAnimKind::akInvalid, TAnimKind::akNotSent})
    if (bits & animBit(k)) return k;
  return TAnimKind::akSent;
}

struct TWaiting {
  const TMXElement* Element;  // compared only; dereferenced once it is found on a sheet
  uint64_t Serial;            // tells a new element at the same address from the old one
};

// Elements whose bits wait for the main thread, and whether an event for them is on its way.
std::mutex g_waitingLock;
std::vector<TWaiting> g_waiting;
bool g_eventPosted = false;

void enterWaiting(const TMXElement* e) {
  std::lock_guard lock(g_waitingLock);
  g_waiting.push_back({e, e->Serial()});
  if (g_eventPosted) return;
  g_eventPosted = true;
  QCoreApplication::postEvent(RunSheetTarget(), new QEvent(PostedWorkEventType));
}

// A bar already running on the element takes the new kind; otherwise one starts.
void showAnim(TMXElement* e, TAnimKind kind) {
  for (QObject* o : e->children())
    if (auto* a = dynamic_cast<TAnim*>(o); a && a->Bar) {
      a->SetKind(kind);
      return;
    }
  new TAnim(e, e->width(), 6, kind);
}

void handOver() {
  for (;;) {
    std::vector<TWaiting> batch;
    {
      std::lock_guard lock(g_waitingLock);
      if (g_waiting.empty()) {
        g_eventPosted = false;
        return;
      }
      batch.swap(g_waiting);
    }
    for (const TWaiting& w : batch) {
      TMXElement* e = FindLiveElement(w.Element, w.Serial);
      if (!e) continue;
      // Bits set from here on enter the element into the list again.
      const int bits = e->PostedBits.exchange(0, std::memory_order_acq_rel);
      if ((bits & AnimBits) && e->OwnerSheet() == CurrSheet) showAnim(e, worstKind(bits));
      if (bits & TMXElement::OwnBits) e->PostedEvent(bits & TMXElement::OwnBits);
    }
  }
}

int postBits(const TMXElement* e, int bits) {
  if (bits == 0) return e->PostedBits.load(std::memory_order_acquire);
  const int before = e->PostedBits.fetch_or(bits, std::memory_order_acq_rel);
  if (before == 0) enterWaiting(e);
  return before;
}

}  // namespace

int PostToMainThread(const TMXElement* e, int bits) {
  return postBits(e, bits & TMXElement::OwnBits) & TMXElement::OwnBits;
}

void PostAnim(const TMXElement* element, TAnimKind kind) {
  postBits(element, animBit(kind));
}

int TakePosted(TMXElement* e, int mask) {
  return e->PostedBits.fetch_and(~mask, std::memory_order_acq_rel) & mask;
}

TMXElement* FindLiveElement(const TMXElement* e, uint64_t serial) {
  for (TSheet* s : SheetList)
    for (TMXElement* x : s->ElementList)
      if (x == e && x->Serial() == serial) return x;
  return nullptr;
}

bool HandleElementEvent(QEvent* ev) {
  if (ev->type() != PostedWorkEventType) return false;
  handOver();
  return true;
}

void SetRunSheet(QObject* runSheet) {
  g_runSheet.store(runSheet, std::memory_order_release);
  // An event on its way to the old target would die with it and leave the list waiting.
  std::lock_guard lock(g_waitingLock);
  if (g_eventPosted) QCoreApplication::postEvent(RunSheetTarget(), new QEvent(PostedWorkEventType));
}

QObject* RunSheetTarget() {
  if (QObject* r = g_runSheet.load(std::memory_order_acquire)) return r;
  static QObject* helper = [] {
    auto* t = new TPostTarget;
    t->moveToThread(QCoreApplication::instance()->thread());
    return t;
  }();
  return helper;
}

namespace {

QPixmap drawArrow(int size, qreal dpr) {
  QPixmap pm(QSize(size, size) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  if (size <= 0) return pm;
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  // A right-pointing arrow: a shaft and a head, in the blue of a "go" button.
  QPainterPath path;
  path.moveTo(0.12 * s, 0.38 * s);
  path.lineTo(0.52 * s, 0.38 * s);
  path.lineTo(0.52 * s, 0.18 * s);
  path.lineTo(0.90 * s, 0.50 * s);
  path.lineTo(0.52 * s, 0.82 * s);
  path.lineTo(0.52 * s, 0.62 * s);
  path.lineTo(0.12 * s, 0.62 * s);
  path.closeSubpath();
  p.setPen(QPen(QColor(20, 60, 130), std::max(1.0, s / 20)));
  p.setBrush(QColor(50, 120, 210));
  p.drawPath(path);
  return pm;
}

}  // namespace

QIcon SendArrowIcon(int size) {
  QIcon icon;
  icon.addPixmap(drawArrow(size, 1.0));
  icon.addPixmap(drawArrow(size, 2.0));
  return icon;
}
