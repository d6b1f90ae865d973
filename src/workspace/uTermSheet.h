#pragma once

#include <QCoreApplication>

#include "uView.h"

class QCheckBox;

// The terminal view: the raw bytes and the commands received and sent.
class TTermView : public TView {
  Q_DECLARE_TR_FUNCTIONS(TTermView)

 public:
  explicit TTermView(QWidget* workArea);

  QWidget* Form() override { return m_form; }
  QWidget* RibbonPage() override { return m_page; }
  void Enter() override;

  QCheckBox* CheckBoxActive;
  TRibbonButton* ButtonClear;

 private:
  QWidget* m_form;
  QWidget* m_page;
};
