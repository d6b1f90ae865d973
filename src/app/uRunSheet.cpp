#include "uRunSheet.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "uMXControls.h"
#include "uSendAnim.h"

TRunSheet::TRunSheet(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RunSheet"));
  setFocusPolicy(Qt::StrongFocus);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(236, 234, 210));
  setPalette(pal);
  setAutoFillBackground(true);
  SetRunSheet(this);
}

TRunSheet::~TRunSheet() {
  SetRunSheet(nullptr);
}

bool TRunSheet::event(QEvent* e) {
  if (HandleElementEvent(e)) return true;
  return QWidget::event(e);
}

void TRunSheet::keyPressEvent(QKeyEvent* e) {
  // The edit mode sees the key first: while instruments are marked it takes every key, so
  // Ctrl+S and Ctrl+O do not act then.
  if (OnEditKey && OnEditKey(e)) return;
  if (e->modifiers() & Qt::ControlModifier) {
    if (e->key() == Qt::Key_S && OnSave) {
      OnSave();
      return;
    }
    if (e->key() == Qt::Key_O && OnOpen) {
      OnOpen();
      return;
    }
  }
  QWidget::keyPressEvent(e);
}
