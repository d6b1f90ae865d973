#pragma once

#include <QCoreApplication>

#include <array>

#include "uBmpElement.h"
#include "uSendModes.h"

// A two-position latching switch drawn with the user's pictures; each click turns it over and
// sends the new position, after a free text or number in those modes. The position is run-time
// state: never saved, a loaded switch starts at 0.
class TMXBmpSwitch : public TMXBmpElement {
  Q_DECLARE_TR_FUNCTIONS(TMXBmpSwitch)

 public:
  enum TMode { smStandard = 0, smFreeText = 1, smFreeNumber = 2 };
  // The pictures, in the order of their file keys.
  enum TPicture { pcOff = 0, pcOn = 1, pcOffOver = 2, pcOnOver = 3 };

  TBmpImage* OffImage;
  TBmpImage* OnImage;
  TBmpImage* OffOverImage;
  TBmpImage* OnOverImage;
  int SwitchMode = smStandard;
  std::string FreeText;
  double FreeNumber = 0;
  bool SwitchOn = false;
  bool UseOffOver = true;
  bool UseOnOver = true;

  explicit TMXBmpSwitch(TSheet* sheet = nullptr);

  void PanelResize() override;

  void Click();  // main thread
  void ShowState() override;

  static void Describe(TMXDescriber<TMXBmpSwitch>& d);

 protected:
  void PictureLoaded(int k) override;

 private:
  static inline TFreeKeys s_freeKeys{smFreeText, smFreeNumber};
};
