#include "uLoadSaveForm.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QThread>

#include <algorithm>

#include "uDialogs.h"

namespace {
constexpr int FormWidth = 500;
constexpr int FormHeight = 64;
constexpr int BarLeft = 10, BarTop = 32, BarHeight = 20;
}  // namespace

TFormLoadSave::TFormLoadSave(QWidget* parent) : QWidget(parent) {
  resize(FormWidth, FormHeight);
  setAutoFillBackground(true);
  m_caption = new QLabel(QCoreApplication::translate("TFormLoadSave", "Datei..."), this);
  m_caption->setGeometry(10, 6, FormWidth - 20, 20);
  PanelProgressBar = new QFrame(this);
  PanelProgressBar->setFrameShape(QFrame::Box);
  PanelProgressBar->setGeometry(BarLeft, BarTop, FormWidth - 2 * BarLeft, BarHeight);
  ImageProgress = new QWidget(PanelProgressBar);
  ImageProgress->setAutoFillBackground(true);
  QPalette pal = ImageProgress->palette();
  pal.setColor(QPalette::Window, QColor(0x86, 0xA8, 0xD0));
  ImageProgress->setPalette(pal);
  ImageProgress->setGeometry(2, 2, 0, BarHeight - 4);
  hide();
}

int TFormLoadSave::ImageWidth() const {
  return ImageProgress->width();
}

void TFormLoadSave::LangUpdate() {
  m_caption->setText(m_saving ? QCoreApplication::translate("TFormLoadSave", "Speichert Datei")
                              : QCoreApplication::translate("TFormLoadSave", "Lädt Datei"));
}

void TFormLoadSave::placeOverParent() {
  if (QWidget* p = parentWidget()) move((p->width() - width()) / 2, (p->height() - height()) / 2);
}

void TFormLoadSave::Reset(bool saving) {
  m_saving = saving;
  LangUpdate();
  m_percent = 0;
  ImageProgress->resize(0, ImageProgress->height());
  m_sinceEvents.invalidate();
}

void TFormLoadSave::Open(bool saving) {
  Reset(saving);
  placeOverParent();
  show();
  raise();
}

void TFormLoadSave::SetProgress(int percent) {
  m_percent = std::clamp(percent, 0, 100);
  const int w = PanelProgressBar->width() * m_percent / 100 - 4;
  ImageProgress->resize(std::max(w, 0), ImageProgress->height());
  // A load reports every section, thousands in a large project: the bar is drawn and the
  // window's events run once a frame, and at the end.
  if (m_sinceEvents.isValid() && m_sinceEvents.elapsed() < EventInterval && m_percent < 100) return;
  if (isVisible()) repaint();
  QCoreApplication::processEvents();
  m_sinceEvents.start();
}

void TFormLoadSave::Finish() {
  QCoreApplication::processEvents();
  QThread::msleep(200);
  Close();
}

void TFormLoadSave::Close() {
  hide();
}

void TFormLoadSave::ShowMessage(const std::string& text) {
  ShowWarning(QString::fromStdString(text));
}
