#pragma once

#include <QCoreApplication>

#include "uView.h"

// The interface view: the project's ports, added, set up and removed here.
class TInterfaceView : public TView {
  Q_DECLARE_TR_FUNCTIONS(TInterfaceView)

 public:
  explicit TInterfaceView(QWidget* workArea);

  QWidget* Form() override { return m_form; }
  QWidget* RibbonPage() override { return m_page; }
  void Enter() override;

  // 0 serial, 1 UDP, 2 URL; refused while connected.
  void AddPort(int kind);

  TRibbonButton* BitBtnCom;
  TRibbonButton* BitBtnUDP;
  TRibbonButton* BitBtnURL;

 private:
  QWidget* m_form;
  QWidget* m_page;
};
