#pragma once

#include <QCoreApplication>

#include <array>

#include "uBmpElement.h"
#include "uSendModes.h"

// A slider drawn with a track and a handle picture. Dragging moves the handle in SlideSteps
// steps; on release the position is sent as a number between MinScale and MaxScale. The
// handle position is run-time state: a new or loaded slider stands at the minimum end.
class TMXBmpSlider : public TMXBmpElement {
  Q_DECLARE_TR_FUNCTIONS(TMXBmpSlider)

 public:
  // The pictures, in the order of their file keys.
  enum TPicture { pcBar = 0, pcHandle = 1, pcBarOver = 2, pcHandleOver = 3 };

  TBmpImage* BarImage = nullptr;
  TBmpImage* BarOverImage = nullptr;
  TBmpImage* HandleImage = nullptr;
  TBmpImage* HandleOverImage = nullptr;
  bool Vertical = true;
  double MinScale = 0;
  double MaxScale = 100;
  double Fraction = 0;
  int SlideSteps = 20;
  int Decimals = 20;
  bool FixedDecimal = false;
  int EndOffsetLow = 20;
  int EndOffsetHigh = 20;
  int AxialOffset = 0;
  // The handle centre's range along the track, in the instrument's pixels. Vertical: the
  // maximum at RangeStart (top), the minimum at RangeEnd; horizontal: the minimum at RangeStart.
  int RangeStart = 0;
  int RangeEnd = 1;
  bool Dragging = false;
  bool UseBarOver = true;
  bool UseHandleOver = true;

  explicit TMXBmpSlider(TSheet* sheet = nullptr);

  void PanelResize() override;

  void ComputeRange();
  void PlaceHandle();
  // The handle position for a pointer at (x, y) in the instrument's pixels.
  void FromPointer(int x, int y);
  // Mouse events at (x, y) in the instrument's pixels. Main thread.
  void MouseDown(Qt::MouseButton b, int x, int y);
  void MouseMove(int x, int y);
  void MouseUp(int x, int y);
  void ShowState() override;

  void SetVertical(int32_t v);
  void SetEndOffsetLow(int32_t v);
  void SetEndOffsetHigh(int32_t v);
  void SetAxialOffset(int32_t v);
  void SetMinScale(double v);
  void SetMaxScale(double v);
  void SetSlideSteps(int32_t v);
  void SetDecimals(int32_t v);

  static void Describe(TMXDescriber<TMXBmpSlider>& d);

 protected:
  void PictureLoaded(int k) override;
};
