#pragma once

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "uSendAnim.h"

// An input box for a number with a send button: the typed number goes out as an "F" command
// on the output channel, as typed but with the send decimal mark. Receives nothing.
class TMXNumericOut : public TMXAnimElement {
  Q_DECLARE_TR_FUNCTIONS(TMXNumericOut)

 public:
  QLabel* NameLabel;
  QLineEdit* ValueEdit;
  QLabel* UnitLabel;
  QPushButton* SendButton;
  std::string UnitText;  // at most 10 characters
  bool ShowName = false;
  bool ShowUnit = false;
  bool ShowSource = false;
  int UnitWidth = 0;     // width of UnitText while shown, else 0
  bool IntOnly = false;  // only digits and "-" may be typed

  explicit TMXNumericOut(TSheet* sheet = nullptr);

  void ResetValue() override;
  void UpdateCaption() override;
  void SourceChanged() override { UpdateCaption(); }
  void PanelResize() override;

  // Button click or Enter in the box. Main thread.
  void Send();
  // Whether a typed character may enter the box.
  bool KeyAllowed(QChar c) const;

  void SetUnitText(std::string_view s);
  void SetShowName(bool v);
  void SetShowSource(bool v);
  void SetShowUnit(bool v);
  std::string GetEditText() const { return ValueEdit->text().toStdString(); }
  void SetEditText(std::string_view s);
  TFontDesc GetFont() const { return FontOf(ValueEdit); }
  void SetFont(const TFontDesc& f);

  static void Describe(TMXDescriber<TMXNumericOut>& d);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
