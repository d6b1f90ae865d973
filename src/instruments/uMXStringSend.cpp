/*
 * Sends the text typed into a field as an "S" command when the button is clicked or Enter is
 * pressed. Both ways lead to Send, which checks the text before it goes out and flashes the field
 * if it is refused. An optional caption above the field shows name and output channel.
 * UpdateCaption sets its text and height and adjusts the instrument's size, and PanelResize then
 * places the parts from CaptionHeight.
 */
#include "uMXStringSend.h"

#include <QFontMetrics>
#include <QKeyEvent>

#include <algorithm>

#include "uMXClass.h"

TMXStringSend::TMXStringSend(TSheet* sheet) : TMXAnimElement(sheet) {
  InputKind = ikOutput;
  resize(200, 40);
  FrameShape->setGeometry(rect());
  SetClass(MXClassOf<TMXStringSend>());
  FieldShape = new TFrameShape(this);
  FieldShape->BrushColor = 0x00707070;
  FieldShape->PenColor = 0x00707070;
  FieldShape->PenWidth = 1;
  TextEdit = new QLineEdit(this);
  // Lets eventFilter see the field's key presses before the field itself handles them.
  TextEdit->installEventFilter(this);
  SendButton = new QPushButton(this);
  // The button can be reached with Tab, but a mouse click on it does not take the focus, so the
  // cursor stays in the text field.
  SendButton->setFocusPolicy(Qt::TabFocus);
  QObject::connect(SendButton, &QPushButton::clicked, SendButton, [this] { Send(); });
  NameLabel = NewPlainLabel(this, Qt::AlignLeft | Qt::AlignVCenter);
  NameLabel->hide();
  PanelResize();
  CreateEditComp();
}

// Return and the keypad's Enter are separate key codes in Qt, so both are tested. Everything else
// goes on to the base class.
bool TMXStringSend::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TextEdit && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Send();
      return true;  // swallowed
    }
  }
  return TMXAnimElement::eventFilter(watched, event);
}

// The text "Test12" becomes the value "STest12", which on channel #5 goes out as "#5STest12;".
// When SendReady refuses, nothing is sent and nothing flashes.
void TMXStringSend::Send() {
  if (!SendReady()) return;
  const std::string value = "S" + GetEditText();
  if (!CommandSendable(OutChannel, value)) {
    // Too long for one command, or a ";" or "#" that would cut it at the receiver.
    FlashRefused(TextEdit);
    Animate(TAnim::akInvalid);
    return;
  }
  SendValueText(value);
}

// With the name "Text" and the source "#5" both shown, the caption reads "Text => #5"; with the
// source alone, "=> #5".
void TMXStringSend::UpdateCaption() {
  std::string t;
  if (ShowName && !Denom.empty()) t = Denom + " ";
  if (ShowSource && !Source.empty()) t += "=> " + Source;
  NameLabel->setText(QString::fromStdString(t));
  // The flags decide about the height, not the text: a shown but empty name still keeps its line,
  // so the instrument does not jump while the name is edited.
  if (ShowName || ShowSource) {
    CaptionHeight = QFontMetrics(NameLabel->font()).height();
    NameLabel->show();
  } else {
    CaptionHeight = 0;
    NameLabel->hide();
  }
  // The label adds to the instrument: the text field keeps its height (at the default height
  // it would be squeezed to a few pixels). A project file's size key comes after the flags.
  const int block = CaptionHeight > 0 ? CaptionHeight + 5 : 0;
  // Only the difference to the block already included is applied. With a font height of 15 the
  // block is 20: showing the name takes the height from 40 to 60, showing the source as well
  // changes nothing, and hiding both returns it to 40.
  if (block != LabelBlock) {
    const int grow = block - LabelBlock;
    LabelBlock = block;
    resize(width(), std::max(height() + grow, 0));
  }
  PanelResize();
}

// The button is a square at the right end, one pixel larger than the field on its outer sides. At
// 200 x 40 with a frame width of 2 and no caption, the field is 196 x 36 at (2, 2), the text field
// 159 x 34 at (3, 3), and the button 38 x 38 at (161, 1) with an icon of 34. The sizes are held at
// 0 or more, since a small instrument would make them negative.
void TMXStringSend::PanelResize() {
  const int fw = FrameWidth;
  const int w = width();
  const int h = height();
  const int fieldW = w - 2 * fw;
  const int fieldTop = CaptionHeight <= 0 ? fw : fw + CaptionHeight + 5;
  const int fieldH = CaptionHeight <= 0 ? h - 2 * fw : h - fieldTop - fw;
  FieldShape->setGeometry(fw, fieldTop, std::max(fieldW, 0), std::max(fieldH, 0));
  NameLabel->setGeometry(fw + 6, fw + 3, std::max(w - 2 * fw - 6, 0), CaptionHeight);
  const int editW = std::max(fieldW - fieldH - 1, 0);
  TextEdit->setGeometry(fw + 1, fieldTop + 1, editW, std::max(fieldH - 2, 0));
  const int bw = std::max(fieldH + 2, 0);
  SendButton->setGeometry(editW + fw, fieldTop - 1, bw, bw);
  const int s = std::max(bw - 4, 0);
  SendButton->setIconSize(QSize(s, s));
  SendButton->setIcon(SendArrowIcon(s));
}

// The flag is set first because UpdateCaption reads it to find the text and the height.
void TMXStringSend::SetShowName(bool v) {
  ShowName = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXStringSend::SetShowSource(bool v) {
  ShowSource = v;
  UpdateCaption();
  RefreshEditComp();
}

// The length is passed along because a string_view need not end in a null character. The text is
// UTF-8 in both directions, as GetEditText returns it that way.
void TMXStringSend::SetEditText(std::string_view s) {
  TextEdit->setText(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())));
  RefreshEditComp();
}

void TMXStringSend::SetFont(const TFontDesc& f) {
  ApplyFont(TextEdit, f);
  RefreshEditComp();
}

// The palette's Base role, which a line edit uses as its background, is the only place this colour
// is kept.
int32_t TMXStringSend::GetEditBackColor() const {
  return ColorToValue(TextEdit->palette().color(QPalette::Base));
}

// Changes one role in a copy of the present palette, so that the other colours of the field
// survive.
void TMXStringSend::SetEditBackColor(int32_t c) {
  QPalette pal = TextEdit->palette();
  pal.setColor(QPalette::Base, ColorFromValue(c));
  TextEdit->setPalette(pal);
  RefreshEditComp();
}

void TMXStringSend::Describe(TMXDescriber<TMXStringSend>& d) {
  using T = TMXStringSend;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess source = d.Source();
  const TRowAccess showName = d.Bool("showName", &T::ShowName, &T::SetShowName);
  const TRowAccess showSource = d.Bool("showSource", &T::ShowSource, &T::SetShowSource);
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  const TRowAccess font = d.Font("font", &T::GetFont, &T::SetFont);
  const TRowAccess back = d.BckGndColor();
  const TRowAccess editBack = d.Color("editBackColor", &T::GetEditBackColor, &T::SetEditBackColor);
  const TRowAccess frameColor = d.FrameColor();
  const TRowAccess frameWidth = d.FrameWidth();
  // Declared as a property without a page row, so its accessor is not kept; the text is edited in
  // the field itself.
  d.String("edittext", &T::GetEditText, [](T& e, const std::string& v) { e.SetEditText(v); });
  const TRowAccess showAnim = d.ShowAnim();

  d.Row(TRowKind::TitelActive, tr("Zeichenausgabe"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showName}, tr("zeigen"));
  d.Row(TRowKind::AusgangUAuswahl, tr("Ausgang"), {source, showSource}, tr("zeigen"));
  d.Line();
  d.BoundsRows(position, size);
  d.Line();
  d.Row(TRowKind::AuswahlFeld, tr("Sendeanimation"), {showAnim}, tr("zeigen"));
  d.Line();
  d.Row(TRowKind::Font, tr("Schriftart"), {font});
  d.Row(TRowKind::Farbe, tr("Hintergrundfarbe"), {back});
  d.Row(TRowKind::Farbe, tr("Farbe Schriftfeld"), {editBack});
  d.Row(TRowKind::Farbe, tr("Rahmenfarbe"), {frameColor});
  d.Row(TRowKind::IntFeld, tr("Rahmenbreite"), {frameWidth});
  d.Line();
  d.Description(120, tr("Sendet beliebige im Textfeld eingegebene Zeichenfolge an den in "
                        "Signalausgang angegebenen Kanal.") +
                         QLatin1Char('\n') +
                         tr("Bsp: Zeichenfolge \"Test12\" und Ausgang \"#5\" resultiert in "
                            "Ausgabe \"#5STest12;\""));
  d.Line();
}

// MenuPos 1 puts it after the remote label, which has 0 under the same button.
MX_CLASS_UNIT(uMXStringSend, TMXStringSend,
              {.ClassName = "TMXStringSend",
               .PageTitle = "Zeichenausgabe",
               .Marker = "MXSTRINGSEND",
               .MenuButton = "Textinstrumente",
               .MenuItem = "MenuItem_MXStringSend",
               .MenuCaption = "Zeichenausgabe",
               .Order = 5,
               .MenuPos = 1})
