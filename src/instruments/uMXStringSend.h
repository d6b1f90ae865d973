#pragma once

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "uSendAnim.h"

// A text field with a send button: the typed text goes out as an "S" command on the output
// channel, as typed, and stays in the field. Receives nothing.
class TMXStringSend : public TMXAnimElement {
  Q_DECLARE_TR_FUNCTIONS(TMXStringSend)

 public:
  TFrameShape* FieldShape;  // the dark field behind the text field and the button
  QLineEdit* TextEdit;
  QPushButton* SendButton;
  QLabel* NameLabel;
  bool ShowSource = false;
  bool ShowName = false;
  int CaptionHeight = 0;  // height of NameLabel while shown
  int LabelBlock = 0;     // what the label adds to the height: CaptionHeight + 5, or 0

  explicit TMXStringSend(TSheet* sheet = nullptr);

  void UpdateCaption() override;
  void SourceChanged() override { UpdateCaption(); }
  void PanelResize() override;

  // Button click or Enter in the field. Main thread.
  void Send();

  void SetShowName(bool v);
  void SetShowSource(bool v);
  std::string GetEditText() const { return TextEdit->text().toStdString(); }
  void SetEditText(std::string_view s);
  TFontDesc GetFont() const { return FontOf(TextEdit); }
  void SetFont(const TFontDesc& f);
  int32_t GetEditBackColor() const;
  void SetEditBackColor(int32_t c);

  static void Describe(TMXDescriber<TMXStringSend>& d);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
