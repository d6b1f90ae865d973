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

#include "uSheetModel.h"
#include "uTerminal.h"

TAnim::TAnim(QWidget* owner, int ownerWidth, int barHeight, int kind)
    : QObject(owner), Bar(new QWidget(owner)), Timer(new QTimer(this)) {
  Bar->setGeometry(ownerWidth - 80, 0, 40, barHeight);
  Bar->setAttribute(Qt::WA_TransparentForMouseEvents);
  Bar->setAutoFillBackground(true);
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
    default:
      break;
  }
  QPalette pal = Bar->palette();
  pal.setColor(QPalette::Window, ColorFromValue(color));
  Bar->setPalette(pal);
  Bar->show();
  Bar->raise();
  StepWidth = Bar->width() / 3;
  Timer->setInterval(25);
  Timer->callOnTimeout(this, [this] { tick(); });
  Timer->start();
}

void TAnim::tick() {
  Bar->move(Bar->x() + StepWidth, Bar->y());
  if (++Steps < 6) return;
  Timer->stop();
  delete Bar;
  deleteLater();
}

void PostAnim(const TMXElement* element, int kind) {
  QCoreApplication::postEvent(RunSheetTarget(), new TElementEvent(AnimEventType, element, kind));
}

// ---------------------------------------------------------------------------------------
// Send rule

void TMXAnimElement::Animate(int kind) {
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

int TMXAnimElement::SendValueText(std::string_view valueText, const TMXElement* line) {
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
  const int kind = accepted ? TAnim::akSent : TAnim::akNotSent;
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
// Posted requests

namespace {

std::atomic<QObject*> g_runSheet{nullptr};

// Until the run sheet exists, a helper of the main thread takes the posted requests.
class TPostTarget : public QObject {
 public:
  bool event(QEvent* e) override { return HandleElementEvent(e) || QObject::event(e); }
};

}  // namespace

void PostToMainThread(const TMXElement* e, int param) {
  QCoreApplication::postEvent(RunSheetTarget(), new TElementEvent(ElementEventType, e, param));
}

TMXElement* FindLiveElement(const TMXElement* e, uint64_t serial) {
  for (TSheet* s : SheetList)
    for (TMXElement* x : s->ElementList)
      if (x == e && x->Serial() == serial) return x;
  return nullptr;
}

bool HandleElementEvent(QEvent* ev) {
  if (ev->type() != AnimEventType && ev->type() != ElementEventType) return false;
  const auto* req = static_cast<TElementEvent*>(ev);
  TMXElement* e = FindLiveElement(req->Element, req->Serial);
  if (!e) return true;
  if (ev->type() == ElementEventType) {
    e->PostedEvent(req->Param);
  } else if (e->OwnerSheet() == CurrSheet) {
    new TAnim(e, e->width(), 6, req->Param);
  }
  return true;
}

void SetRunSheet(QObject* runSheet) {
  g_runSheet.store(runSheet, std::memory_order_release);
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
