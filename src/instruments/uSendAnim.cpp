#include "uSendAnim.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <QThread>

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

void TMXAnimElement::SendValueText(std::string_view valueText, const TMXElement* line) {
  const TMXElement& out = line ? *line : *this;
  const bool mainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
  auto animate = [&](int kind) {
    if (!ShowAnim) return;
    if (mainThread)
      new TAnim(this, width(), 6, kind);
    else
      PostAnim(this, kind);
  };
  if (!Terminal || !Terminal->Connected) {
    animate(TAnim::akNotSent);
    return;
  }
  if (!out.InputValid) {
    animate(TAnim::akInvalid);
    return;
  }
  std::string cmd;
  cmd.reserve(valueText.size() + 6);
  cmd += '#';
  cmd += std::to_string(out.OutChannel);
  cmd += valueText;
  cmd += ';';
  bool accepted = false;
  Terminal->Send(out.OutChannel, cmd, accepted);
  animate(accepted ? TAnim::akSent : TAnim::akNotSent);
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
