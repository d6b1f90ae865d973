#pragma once

#include <QCoreApplication>

#include "uBmpElement.h"
#include "uSendModes.h"

// The push button drawn with the user's pictures: released, pressed and pointer-over. Its
// modes and what it sends are the push button's; its size follows the released picture.
class TMXBmpButton : public TMXBmpElement {
  Q_DECLARE_TR_FUNCTIONS(TMXBmpButton)

 public:
  using enum TButtonMode;
  enum TState { stUp = 0, stDown = 1, stOver = 2 };

  TBmpImage* UpImage;
  TBmpImage* DownImage;
  TBmpImage* OverImage;
  int ButtonMode = bmStandard;
  std::string FreeText;
  double FreeNumber = 0;
  // FileNames: released, pressed, pointer-over (stUp, stDown, stOver).
  bool Pressed = false;
  bool UseDownImage = true;
  bool UseOverImage = true;

  explicit TMXBmpButton(TSheet* sheet = nullptr);

  void PanelResize() override;

  // Events. Main thread.
  void MouseDown();
  void MouseUp();
  void Click();
  void ShowState() override;
  TBmpImage* ShownImage() const;

  static void Describe(TMXDescriber<TMXBmpButton>& d);

 protected:
  void PictureLoaded(int state) override;

 private:
  static inline TFreeKeys s_freeKeys{bmFreeText, bmFreeNumber};
};
