#pragma once

#include <QCoreApplication>
#include <QLabel>

#include "uMXControls.h"

enum class TAnimKind;

// Forwards: each result of its input expression goes out at once as an "F" command on its
// output channel, each text of its input channel as an "S" command. Shows no value.
//
// Threads: SetValue and SetTextValue run in the receiving thread under the terminal's
// ChannelLock; they read only compile results (fixed while connected), queue the command
// and ask for the animation, which the hand-over merges: one bar at a time, not one per value.
class TMXInOut : public TMXElement {
  Q_DECLARE_TR_FUNCTIONS(TMXInOut)

 public:
  TAttachedMXElement* OutElement;  // its Source is the output channel
  QLabel* NameLabel;
  QLabel* InLabel;
  QLabel* OutLabel;
  QWidget* ArrowImage;  // the built-in picture "forward"
  bool ShowDenom = true;
  bool ShowAnim = false;

  explicit TMXInOut(TSheet* sheet = nullptr);

  void SetValue(double x) override;
  void SetTextValue(std::string_view s) override;
  void UpdateCaption() override;
  void SourceChanged() override { UpdateCaption(); }
  void PanelResize() override;
  void ShowCompileState() override;

  std::string GetOutSource() const { return OutElement->Source; }
  void SetOutSource(std::string_view s);
  void SetShowDenom(bool v);

  static void Describe(TMXDescriber<TMXInOut>& d);

 private:
  // Input and output compiled, so a value may go out.
  bool forwarding() const;
  void post(TAnimKind kind) const;
};
