/*
 * Takes a number typed into a box and sends it as an "F" command on Enter or a button click. Key
 * presses reach eventFilter first, which catches Enter and drops characters that KeyAllowed
 * refuses. Send checks the whole text again, because pasted text and text from SetEditText do not
 * pass that filter, and then either hands the command on or signals a refusal. Layout is a
 * separate path: UpdateCaption sets the prefix and measures the unit into UnitWidth, and
 * PanelResize shares out the width from both.
 */
#include "uMXNumericOut.h"

#include <QFontMetrics>
#include <QKeyEvent>

#include <algorithm>

#include "uMXClass.h"
#include "uValueText.h"

namespace {

void setPointSize(QWidget* w, int size) {
  QFont f = w->font();
  f.setPointSize(size);
  w->setFont(f);
}

// Returns a view into the caller's text, which must outlive the result. Text made up only of
// blanks and tabs gives an empty view.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

TMXNumericOut::TMXNumericOut(TSheet* sheet) : TMXAnimElement(sheet) {
  InputKind = ikOutput;
  resize(200, 40);
  FrameShape->setGeometry(rect());
  SetClass(MXClassOf<TMXNumericOut>());
  SetBckGndColor(0x00F0F0F0);
  NameLabel = NewPlainLabel(this, Qt::AlignRight | Qt::AlignTop);
  setPointSize(NameLabel, 9);
  ValueEdit = new QLineEdit(QStringLiteral("0"), this);
  ValueEdit->setAlignment(Qt::AlignRight);
  setPointSize(ValueEdit, 9);
  // Sends the box's events through eventFilter before the box itself handles them.
  ValueEdit->installEventFilter(this);
  UnitLabel = NewPlainLabel(this, Qt::AlignLeft | Qt::AlignTop);
  setPointSize(UnitLabel, 9);
  SendButton = new QPushButton(this);
  // The button takes focus by Tab but not by a mouse click, so clicking it leaves the cursor in
  // the box.
  SendButton->setFocusPolicy(Qt::TabFocus);
  QObject::connect(SendButton, &QPushButton::clicked, SendButton, [this] { Send(); });
  // PanelResize uses all four child widgets, so it can run only once they exist.
  PanelResize();
  CreateEditComp();
}

// Judges single characters, not their position: "1-2" can be typed, and it is left to Send to
// check the text as a number. A "+" is refused, so an exponent is typed as "1e5".
bool TMXNumericOut::KeyAllowed(QChar c) const {
  // isDigit also accepts the digits of other scripts; the limit of 128 leaves only 0 to 9.
  if (c.isDigit() && c.unicode() < 128) return true;
  if (c == QLatin1Char('-')) return true;
  if (IntOnly) return false;
  return c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char('e') ||
         c == QLatin1Char('E');
}

bool TMXNumericOut::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ValueEdit && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      Send();
      return true;  // the key itself is discarded
    }
    // Editing and navigation keys and shortcuts pass; of the keys that type, only those of
    // a number.
    const QString t = k->text();
    // Arrow keys carry no text and Backspace carries a control character, so neither counts as
    // typing. Combinations with Ctrl or Meta are let through as shortcuts.
    const bool types = !t.isEmpty() && t.front().isPrint() &&
                       !(k->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    if (types) {
      // A key event may carry several characters; one refused character discards the whole event.
      for (QChar c : t)
        if (!KeyAllowed(c)) return true;
    }
  }
  return TMXAnimElement::eventFilter(watched, event);
}

void TMXNumericOut::Send() {
  // When sending is not possible at the moment, the method ends here without the refusal signal
  // used below.
  if (!SendReady()) return;
  // This string has to stay alive through the method, because text is only a view into it.
  const std::string typed = GetEditText();
  const std::string_view text = trimBlanks(typed);
  bool ok = false;
  // Only ok is used; the number itself is dropped because the typed characters are what goes out.
  // With "." as send mark, " 007,5 " becomes "F007.5".
  ReadNumber(text, ok);
  // The number goes out as typed (leading zeros kept), with the send decimal mark.
  std::string value = "F";
  value += text;
  const size_t mark = value.find_first_of(",.");
  if (mark != std::string::npos) value[mark] = SendDecimalMark();
  // The channel check gets the finished text, so it has to come after the decimal mark is
  // exchanged.
  if (!ok || !CommandSendable(OutChannel, value)) {
    FlashRefused(ValueEdit);
    Animate(TAnim::akInvalid);
    return;
  }
  SendValueText(value);
}

void TMXNumericOut::ResetValue() {
  SetValueRaw(0);
  UpdateDisplay();
}

void TMXNumericOut::UpdateCaption() {
  std::string p;
  if (ShowName && !Denom.empty()) p = Denom + "=";
  if (ShowSource && !Source.empty()) p += Source + "=";
  NameLabel->setText(QString::fromStdString(p));
  if (ShowUnit) {
    const QString u = QString::fromStdString(UnitText);
    // The width is measured in the unit label's font and kept for PanelResize, so a change of
    // unit, flag or font has to come through here again.
    UnitWidth = QFontMetrics(UnitLabel->font()).horizontalAdvance(u);
    UnitLabel->setText(u);
  } else {
    // Zero tells PanelResize to give the unit no room and let the box reach the button.
    UnitWidth = 0;
    UnitLabel->clear();
  }
  PanelResize();
}

// Places the parts from both ends and gives the box what is left. With 200 by 40, frame 2, a 30
// pixel prefix and a 20 pixel unit, the button is 36 square at x 162, the unit starts at 139, and
// the box runs from 40 to 134. Without prefix and unit it runs from 2 to 162.
void TMXNumericOut::PanelResize() {
  const int fw = FrameWidth;
  const int w = width();
  const int h = height();
  const int n = QFontMetrics(NameLabel->font()).horizontalAdvance(NameLabel->text());
  const int u = UnitWidth;
  NameLabel->setGeometry(fw + 3, fw + 3, n, std::max(h - 2 * fw - 3, 0));
  const int bh = std::max(h - 2 * fw, 0);
  const int bw = bh;
  SendButton->setGeometry(w - fw - bw, fw, bw, bh);
  UnitLabel->setGeometry(w - fw - 3 - u - bw, fw + 3, u, std::max(h - 2 * fw - 3, 0));
  // Reads back the position set above, as the next line does for the unit, so both labels must be
  // placed before the box.
  const int left = n > 0 ? NameLabel->x() + n + 5 : fw;
  const int editW = u > 0 ? UnitLabel->x() - left - 5 : w - fw - bw - left;
  ValueEdit->setGeometry(left, fw, std::max(editW, 0), bh);
  const int s = std::max(bw - 4, 0);
  SendButton->setIconSize(QSize(s, s));
  // The icon is made for the exact size, two pixels inside the button on each side, so it is
  // renewed with each layout.
  SendButton->setIcon(SendArrowIcon(s));
}

void TMXNumericOut::SetUnitText(std::string_view s) {
  UnitText = CutChars(s, 10);
  UpdateCaption();
  RefreshEditComp();
}

void TMXNumericOut::SetShowName(bool v) {
  ShowName = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXNumericOut::SetShowSource(bool v) {
  ShowSource = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXNumericOut::SetShowUnit(bool v) {
  ShowUnit = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXNumericOut::SetEditText(std::string_view s) {
  // The length is passed along because a string_view need not end in a null character.
  ValueEdit->setText(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())));
  RefreshEditComp();
}

void TMXNumericOut::SetFont(const TFontDesc& f) {
  ApplyFont(ValueEdit, f);
  ApplyFont(UnitLabel, f);
  ApplyFont(NameLabel, f);
  UpdateCaption();  // the unit's width follows its font
  RefreshEditComp();
}

void TMXNumericOut::Describe(TMXDescriber<TMXNumericOut>& d) {
  using T = TMXNumericOut;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess source = d.Source();
  const TRowAccess unit =
      d.String("unit", &T::UnitText, [](T& e, const std::string& v) { e.SetUnitText(v); });
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  const TRowAccess showName = d.Bool("showName", &T::ShowName, &T::SetShowName);
  const TRowAccess showSource = d.Bool("showSource", &T::ShowSource, &T::SetShowSource);
  const TRowAccess showUnit = d.Bool("showUnit", &T::ShowUnit, &T::SetShowUnit);
  // No redraw is needed: KeyAllowed reads the flag at the next key press, and text already in the
  // box stays.
  const TRowAccess intOnly = d.Bool("intOnly", &T::IntOnly, [](T& e, bool v) { e.IntOnly = v; });
  const TRowAccess font = d.Font("font", &T::GetFont, &T::SetFont);
  const auto frame = d.Frame();
  // The handle is not kept, because the box's text has a key but no row on the page.
  d.String("edittext", &T::GetEditText, [](T& e, const std::string& v) { e.SetEditText(v); });
  const TRowAccess showAnim = d.ShowAnim();

  d.Row(TRowKind::TitelActive, tr("Numerische Ausgabe"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showName}, tr("zeigen"));
  d.Row(TRowKind::AusgangUAuswahl, tr("Ausgang"), {source, showSource}, tr("zeigen"));
  d.Row(TRowKind::ZeichenUAuswahl, tr("Einheit"), {unit, showUnit}, tr("zeigen"));
  d.Line();
  d.BoundsRows(position, size);
  d.Line();
  d.Row(TRowKind::AuswahlFeld, tr("Nur Ganzzahlen"), {intOnly});
  d.Row(TRowKind::AuswahlFeld, tr("Sendeanimation"), {showAnim}, tr("zeigen"));
  d.Line();
  d.Row(TRowKind::Font, tr("Schriftart"), {font});
  d.FrameRows(frame);
  d.Line();
  d.Description(100, tr("Zur Ausgabe von Zahlenwerten an den angegebenen Kanal. Die "
                        "Formatierung erfolgt als Zahlenwert (F). Bsp: Ausgang \"#5\" führt "
                        "mit Eingabe von 12,3 zum Befehl \"#5F12,3;\""));
  d.Line();
}

MX_CLASS_UNIT(uMXNumericOut, TMXNumericOut,
              {.ClassName = "TMXNumericOut",
               .PageTitle = "Numerische Ausgabe",
               .Marker = "MXNUMERICOUT",
               .MenuButton = "Analog/Digital",
               .MenuItem = "MenuItem_MXNumericOut",
               .MenuCaption = "Numerische Ausgabe",
               .Order = 14,
               .MenuPos = 1})
