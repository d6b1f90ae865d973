/*
 * Shows a bar of latching switches and sends an "F" number at a click, coded according to
 * SwitchMode. All the switches are created in the constructor, and SwitchCount decides how many of
 * them PanelResize lays out and shows. SwitchClick changes the pressed states first and then
 * builds the value from them. The caption flags, the count and the orientation all end in
 * PanelResize, which also lets the instrument grow or shrink by the height of the label.
 */
#include "uMXSwitch.h"

#include <QFontMetrics>

#include <algorithm>

#include "uMXClass.h"
#include "uValueText.h"

TMXSwitch::TMXSwitch(TSheet* sheet) : TMXAnimElement(sheet) {
  InputKind = ikOutput;
  resize(120, 50);
  FrameShape->setGeometry(rect());
  SetClass(MXClassOf<TMXSwitch>());
  SetBckGndColor(0x00EEEEEE);
  NameLabel = NewPlainLabel(this);
  NameLabel->hide();
  // Creating all ten at once means a change of the count only shows or hides switches; a hidden
  // one keeps its caption and pressed state.
  for (int k = 0; k < MaxSwitches; ++k) {
    auto* s = new TSwitch(this);
    s->setProperty("switchIndex", k);
    s->OnClick = [this](TSwitch& sw) { SwitchClick(sw); };
    Switches[k] = s;
  }
  Switches[0]->SetCaption(tr("Aus"));
  // Agrees with PressedIndex, which starts at 0. The state is set directly, so nothing is sent.
  Switches[0]->SetPressed(true);
  Switches[1]->SetCaption(tr("Ein"));
  PanelResize();
  CreateEditComp();
}

// Finds the index of the clicked switch, updates the states for the mode and sends the result. For
// a click on the third switch the value is "F2" in smXor, and "F21" or "F20" in smSwitchBar.
void TMXSwitch::SwitchClick(TSwitch& sender) {
  const int n = SwitchCount;
  int i = 0;
  for (int k = 0; k < n; ++k)
    if (Switches[k] == &sender) i = k;
  std::string value;
  switch (SwitchMode) {
    case smXor:
      if (i == PressedIndex) return;  // nothing sent, no animation
      // The old switch has to be released before PressedIndex is overwritten, as the index is the
      // only record of which one it was.
      Switches[PressedIndex]->SetPressed(false);
      PressedIndex = i;
      Switches[i]->SetPressed(true);
      value = std::to_string(i);
      break;
    case smSwitchBar:
      Switches[i]->SetPressed(!Switches[i]->Pressed);
      // The state is read after the toggle, so the last digit tells how the switch stands now: 1
      // for pressed, 0 for released.
      value = std::to_string(i) + (Switches[i]->Pressed ? "1" : "0");
      break;
    default: {
      Switches[i]->SetPressed(!Switches[i]->Pressed);
      // Each pressed switch adds two to the power of its index: switches 0 and 2 give 1 + 4 = 5,
      // and all ten give 1023. Hidden switches do not count, even if they are still pressed.
      int sum = 0;
      for (int k = 0; k < n; ++k)
        if (Switches[k]->Pressed) sum += 1 << k;
      value = std::to_string(sum);
      break;
    }
  }
  SendValueText("F" + value);
}

// With the name "Licht" and the source "#5" the label reads "Licht=#5", or "=#5" for the source
// alone. The layout has to follow, because the label's block comes and goes with the flags.
void TMXSwitch::UpdateCaption() {
  std::string c;
  if (ShowDenom && ShowSource)
    c = Denom + "=" + Source;
  else if (ShowDenom)
    c = Denom;
  else if (ShowSource)
    c = "=" + Source;
  NameLabel->setText(QString::fromStdString(c));
  PanelResize();
}

// Places the label above the switches and divides the remaining space among the first SwitchCount
// of them, side by side or on top of each other.
void TMXSwitch::PanelResize() {
  const int fw = FrameWidth;
  const int n = SwitchCount;
  int b = 0;
  if (ShowDenom || ShowSource) {
    b = QFontMetrics(NameLabel->font()).height() + 4;
    NameLabel->setGeometry(fw + 4, fw + 2, std::max(width() - 2 * fw - 8, 0), b - 4);
    NameLabel->show();
  } else {
    NameLabel->hide();
  }
  // The new LabelHeight is stored before the resize, so if the resize leads back here the
  // difference is already 0 and it does not grow again. With a font height of 15 the block is 19,
  // and a height of 50 becomes 69.
  if (b != LabelHeight) {
    const int grow = b - LabelHeight;
    LabelHeight = b;
    resize(width(), height() + grow);  // the switches keep their height
  }
  // Width and height are read only now, after a possible resize, so that the switches are laid out
  // for the new size.
  const int top = fw + b;
  const int aw = std::max(width() - 2 * fw, 0);
  const int ah = std::max(height() - top - fw, 0);
  int at = 0;
  const int total = Vertical ? ah : aw;
  // The pixels left over by the division go one each to the first switches, so the bar is filled
  // without a gap: 116 pixels for three switches give 39, 39 and 38. SetSwitchCount keeps the
  // count at 1 or more, which this division needs.
  const int q = total / n;
  int r = total % n;
  for (int k = 0; k < n; ++k) {
    const int len = r > 0 ? q + 1 : q;
    if (r > 0) --r;
    if (Vertical)
      Switches[k]->setGeometry(fw, top + at, aw, len);
    else
      Switches[k]->setGeometry(fw + at, top, len, ah);
    Switches[k]->show();
    at += len;
  }
  // Switches beyond the count are hidden, not deleted, and come back with their captions when the
  // count rises.
  for (int k = n; k < MaxSwitches; ++k) Switches[k]->hide();
}

int TMXSwitch::GetSwitchCount() const {
  return SwitchCount;
}

// Out-of-range counts are pulled to the nearest limit: 0 becomes 1 and 12 becomes 10. The bar
// keeps its size, and the switches share it anew.
void TMXSwitch::SetSwitchCount(int32_t v) {
  int n = v;
  Clamp(n, 1, MaxSwitches);
  if (n == SwitchCount) return;
  SwitchCount = n;
  PanelResize();
  RefreshEditComp();
}

std::string TMXSwitch::GetCaption(int k) const {
  if (k < 0 || k >= MaxSwitches) return {};
  return Switches[k]->Caption().toStdString();
}

// Accepts an index below the present count only, while GetCaption reads all ten. The count
// therefore has to be set before the captions.
void TMXSwitch::SetCaption(const std::string& s, int k) {
  if (k < 0 || k >= SwitchCount) return;
  const QString c = QString::fromStdString(s);
  if (c == Switches[k]->Caption()) return;
  Switches[k]->SetCaption(c);
  RefreshEditComp();
}

// Swaps the direction and keeps the size of a single switch. Two switches in a bar of 120 x 50
// with a frame width of 2 are 58 x 46 each, so the vertical bar becomes 62 x 96. The size of
// switch 0 must be taken before the resize. Values other than 0 and 1 are ignored.
void TMXSwitch::SetVertical(int32_t v) {
  if (v != 0 && v != 1) return;
  Vertical = v == 1;
  const int fw = FrameWidth;
  const int n = SwitchCount;
  const int w0 = Switches[0]->width();
  const int h0 = Switches[0]->height();
  // A square switch stays square when the bar turns.
  if (Vertical)
    resize(w0 + 2 * fw, h0 * n + 2 * fw + LabelHeight);
  else
    resize(w0 * n + 2 * fw, h0 + 2 * fw + LabelHeight);
  PanelResize();
  RefreshEditComp();
}

void TMXSwitch::SetShowDenom(bool v) {
  ShowDenom = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXSwitch::SetShowSource(bool v) {
  ShowSource = v;
  UpdateCaption();
  RefreshEditComp();
}

// Includes the hidden switches, so one that appears later has the same font; GetFont can then read
// switch 0 for all of them.
void TMXSwitch::SetFont(const TFontDesc& f) {
  for (TSwitch* s : Switches) ApplyFont(s, f);
  RefreshEditComp();
}

// The flags and the orientation change the size as a side effect, so they are declared before it;
// a size applied after them is the one that stays.
void TMXSwitch::Describe(TMXDescriber<TMXSwitch>& d) {
  using T = TMXSwitch;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess source = d.Source();
  const TRowAccess showDenom = d.Bool("showDenom", &T::ShowDenom, &T::SetShowDenom);
  const TRowAccess showSource = d.Bool("showSource", &T::ShowSource, &T::SetShowSource);
  const TRowAccess orientation = d.Enum(
      "orientation", {"horz", "vert"}, [](const T& e) { return e.Vertical ? 1 : 0; },
      &T::SetVertical);
  const TRowAccess mode =
      d.Enum("mode", {"xor", "switchbar", "dipSwitch"}, &T::SwitchMode, [](T& e, int32_t m) {
        // A mode outside the enumeration is ignored and the present one kept.
        if (m >= smXor && m <= smDip) e.SwitchMode = m;  // the pressed states stay
      });
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  const TRowAccess count = d.Integer("switchQty", &T::GetSwitchCount, &T::SetSwitchCount);
  // Covers indices 0 to 9, limited by the condition to those below the count. It stands after
  // "switchQty" because SetCaption drops captions beyond the count.
  const TRowAccess caption = d.Indexed(0, MaxSwitches - 1, [](const T& e, int k) {
                                return k < e.SwitchCount;
                              }).String("caption#", &T::GetCaption, &T::SetCaption);
  const TRowAccess font = d.Font("font", &T::GetFont, &T::SetFont);
  const auto frame = d.Frame();
  const TRowAccess showAnim = d.ShowAnim();

  d.Row(TRowKind::TitelActive, tr("Schalterleiste"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showDenom}, tr("zeigen"));
  d.Row(TRowKind::AusgangUAuswahl, tr("Ausgang"), {source, showSource}, tr("zeigen"));
  d.Line();
  TListingRow& orient = d.Row(TRowKind::Auswahlbox, tr("Ausrichtung"), {orientation});
  orient.Items = {tr("Horizontal").toStdString(), tr("Vertikal").toStdString()};
  orient.RefreshPage = true;  // the size changes with it
  TListingRow& modeRow = d.Row(TRowKind::Auswahlbox, tr("Modus"), {mode});
  modeRow.Items = {tr("XOR - Radioleiste").toStdString(), tr("Schalterleiste").toStdString(),
                   tr("DIP-Schalter").toStdString()};
  d.Line();
  d.BoundsRows(position, size);
  d.Line();
  // The page is refreshed because the number of caption rows below depends on this value.
  d.Row(TRowKind::IntFeld, tr("Schaltflächen"), {count}).RefreshPage = true;
  d.IndexedRows(
      TRowKind::Zeichenfeld,
      {.First = 0,
       .Last = MaxSwitches - 1,
       .Caption = [](int k) { return tr("Beschriftung") + QStringLiteral(" (=%1)").arg(k); },
       .Values = {caption},
       .Shown = [](const TListingTarget& e,
                   int k) { return k < static_cast<const T&>(e).SwitchCount; }});
  d.Line();
  d.Row(TRowKind::AuswahlFeld, tr("Sendeanimation"), {showAnim}, tr("zeigen"));
  d.Line();
  d.Row(TRowKind::Font, tr("Schriftart"), {font});
  d.FrameRows(frame);
  d.Line();
  d.Description(
      450, tr("Schalterleiste mit 1 bis 10 Schaltelementen. Es sind drei unterschiedliche Modi "
              "möglich:") +
               QLatin1Char('\n') +
               tr("1. Im XOR-Modus ist immer nur ein Schalter gedrückt, wird ein anderer Schalter "
                  "gedrückt, löst sich automatisch der zuvor gedrückte. In diesem Modus wird der "
                  "Index (0..9) als Wert an die Schnittstelle geschickt. Zum Beispiel mit #5 als "
                  "Ausgang ergibt sich der Befehl #5F2; wenn der dritte Schalter von links (bzw. "
                  "oben) gedrückt wurde.") +
               QLatin1Char('\n') +
               tr("2. Im Modus \"Schaltleiste\" können auch mehrere Schalter gleichzeitig "
                  "gedrückt sein. Beim Drücken wird die Schalternummer gefolgt vom Zustand (0 "
                  "oder 1) gesendet. Bei Drücken des dritten Schalters ergibt sich #5F20;, wenn "
                  "er zuvor schon gedrückt war, ansonsten #5F21; (ist nun gedrückt).") +
               QLatin1Char('\n') +
               tr("3. Beim Modus DIP-Schalter können ebenfalls mehrere Schalter gleichzeitig "
                  "gedrückt sein. Der Schalterindex wird binär interpretiert (2 hoch Index) und "
                  "bei Druck einer Taste gesendet. Bei gedrückten Tasten 0 und 2 ergibt sich der "
                  "Wert 5 (=1+4) für den Ausgang (z.B. #5F5;)."));
  d.Line();
}

// The menu caption differs from the page title; both are source texts.
MX_CLASS_UNIT(uMXSwitch, TMXSwitch,
              {.ClassName = "TMXSwitch",
               .PageTitle = "Schalterleiste",
               .Marker = "MXSWITCH",
               .MenuButton = "Schaltinstrumente",
               .MenuItem = "MenuItem_MXSwitch",
               .MenuCaption = "Schaltleiste",
               .Order = 11,
               .MenuPos = 1})
