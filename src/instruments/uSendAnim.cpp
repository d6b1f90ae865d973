#include "uSendAnim.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include "uMXControls.h"

TAnim::TAnim(QWidget* owner, int ownerWidth, int barHeight, int kind)
    : QObject(owner), Bar(new QWidget(owner)), Timer(new QTimer(this)) {
  Bar->setGeometry(ownerWidth - 80, 0, 40, barHeight);
  Bar->setAttribute(Qt::WA_TransparentForMouseEvents);
  Bar->setAutoFillBackground(true);
  int32_t color = 0x00FFFFFF;
  switch (kind) {
    case akSent: color = 0x00008000; break;
    case akNotSent: color = 0x0000FFFF; break;
    case akInvalid: color = 0x000000FF; break;
    default: break;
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
