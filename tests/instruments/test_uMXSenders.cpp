// The instruments that send: what each control puts on the line in each mode, how bad input
// is refused, and their file sections.
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTest>

#include <string>
#include <thread>
#include <vector>

#include "InstrumentFixture.h"
#include "UCalculate.h"
#include "uFileLoader.h"
#include "uMXButton.h"
#include "uMXClock.h"
#include "uMXInOut.h"
#include "uMXNumericOut.h"
#include "uMXStringSend.h"
#include "uMXSwitch.h"
#include "uValueText.h"

namespace {

class Senders : public SenderTest {};

// ---------------------------------------------------------------------------------------
// Numeric output

TEST_F(Senders, NumericOutSendsTheTypedNumberOrRefusesIt) {
  auto* o = new TMXNumericOut;
  o->SetSource("#5");
  EXPECT_EQ(o->size(), QSize(200, 40));
  EXPECT_EQ(o->GetEditText(), "0");
  run();
  struct Case {
    const char* typed;
    char mark;
    const char* command;  // null: refused, nothing sent
  };
  const std::string tooLong(300, '1');
  const Case cases[] = {
      {"12,5", '.', "#5F12.5;"},
      {"0012,50", ',', "#5F0012,50;"},  // not reformatted
      {"12.5", ',', "#5F12,5;"},
      {"-3", '.', "#5F-3;"},
      {"1e3", '.', "#5F1e3;"},
      {" 7 ", '.', "#5F7;"},
      {"abc", '.', nullptr},
      {"-", '.', nullptr},
      {"1e", '.', nullptr},
      {"", '.', nullptr},
      {"1,2,3", '.', nullptr},
      {"1e400", '.', nullptr},  // beyond any channel value
      {tooLong.c_str(), '.', nullptr},
  };
  for (const Case& c : cases) {
    SetSendDecimalMark(c.mark);
    o->SetEditText(c.typed);
    o->Send();
    const Strings got = sent();
    if (c.command) {
      EXPECT_EQ(got, Strings{c.command}) << c.typed;
      EXPECT_EQ(lastBar(o), kYellow) << c.typed;  // queued, but no port takes it
      EXPECT_FALSE(flashed(o->ValueEdit)) << c.typed;
    } else {
      EXPECT_TRUE(got.empty()) << c.typed;
      EXPECT_EQ(lastBar(o), kRed) << c.typed;
      EXPECT_TRUE(flashed(o->ValueEdit)) << c.typed;
      EXPECT_TRUE(waitFor([o] { return !flashed(o->ValueEdit); }, 10000))
          << c.typed << ": the flash did not end by itself";
    }
    EXPECT_EQ(o->GetEditText(), c.typed);  // the box keeps its text
  }
}

TEST_F(Senders, NumericOutKeysAndEnter) {
  auto* o = new TMXNumericOut;
  o->SetSource("#5");
  run();
  o->ValueEdit->clear();
  QTest::keyClicks(o->ValueEdit, QStringLiteral("x1a2,5e-3 "));
  EXPECT_EQ(o->GetEditText(), "12,5e-3");
  QTest::keyClick(o->ValueEdit, Qt::Key_Return);
  EXPECT_EQ(sent(), Strings{"#5F12.5e-3;"});
  EXPECT_EQ(o->GetEditText(), "12,5e-3");  // Enter is discarded, not typed
  o->IntOnly = true;
  o->ValueEdit->clear();
  QTest::keyClicks(o->ValueEdit, QStringLiteral("-4,5e"));
  EXPECT_EQ(o->GetEditText(), "-45");
  QTest::keyClick(o->ValueEdit, Qt::Key_Backspace);
  EXPECT_EQ(o->GetEditText(), "-4");
  // A comma from the file is still sent when the text reads as a number.
  o->SetEditText("2,5");
  QTest::mouseClick(o->SendButton, Qt::LeftButton);
  EXPECT_EQ(sent(), Strings{"#5F2.5;"});
  // Not connected: nothing queued, the yellow bar runs.
  m_terminal->Connected = false;
  o->Send();
  EXPECT_EQ(lastBar(o), kYellow);
  m_terminal->Connected = true;
  EXPECT_TRUE(sent().empty());
}

TEST_F(Senders, NumericOutCaptionAndLayout) {
  auto* o = new TMXNumericOut;
  o->SetDenom("Soll");
  o->SetSource("#5");
  o->SetShowName(true);
  o->SetShowSource(true);
  EXPECT_EQ(o->NameLabel->text(), QStringLiteral("Soll=#5="));
  o->SetUnitText("Volt pro Meter");  // 10 characters kept
  EXPECT_EQ(o->UnitText, "Volt pro M");
  EXPECT_EQ(o->UnitWidth, 0);
  o->SetShowUnit(true);
  EXPECT_GT(o->UnitWidth, 0);
  const int fw = o->FrameWidth;
  EXPECT_EQ(o->SendButton->geometry(), QRect(200 - fw - 28, fw, 28, 28));
  EXPECT_EQ(o->UnitLabel->x(), 200 - fw - 3 - o->UnitWidth - 28);
  EXPECT_EQ(o->ValueEdit->x() + o->ValueEdit->width(), o->UnitLabel->x() - 5);
  // The button picture is drawn for both pixel ratios.
  const QIcon icon = o->SendButton->icon();
  EXPECT_EQ(icon.availableSizes().size(), 2);
  o->SetEditText("12");
  o->ResetValue();  // nothing visible changes
  EXPECT_EQ(o->GetEditText(), "12");
}

TEST_F(Senders, AFullTransmitQueueCountsAsSendLossAndDoesNotBlock) {
  auto* b = new TMXButton;
  b->SetSource("#5");
  run();
  NotifyFlags.SendLoss = false;
  // Nothing drains the queue here: the clicks beyond its limit are dropped, not waited for.
  for (int i = 0; i < 300; ++i) b->Click();
  EXPECT_TRUE(NotifyFlags.SendLoss.load());
  const Strings got = sent();
  EXPECT_FALSE(got.empty());
  EXPECT_LT(got.size(), 300u);
  for (const std::string& c : got) ASSERT_EQ(c, "#5F1;");
  NotifyFlags.SendLoss = false;
}

// ---------------------------------------------------------------------------------------
// String send

TEST_F(Senders, StringSendSendsTheTextAsTypedOrRefusesWhatWouldBreakTheCommand) {
  auto* s = new TMXStringSend;
  s->SetSource("#5");
  run();
  struct Case {
    std::string text;
    const char* command;
  };
  const Case cases[] = {
      {"Test12", "#5STest12;"},
      {"", "#5S;"},
      {"  Leer zeichen ", "#5S  Leer zeichen ;"},
      {"Grüße", "#5SGrüße;"},
      {std::string(252, 'x'), nullptr},  // "#5S" + 252 + ";" is 256 characters
      {std::string(300, 'x'), nullptr},
      {"a;b", nullptr},
      {"#7SX", nullptr},
  };
  for (const Case& c : cases) {
    s->SetEditText(c.text);
    s->Send();
    const Strings got = sent();
    if (c.command) {
      EXPECT_EQ(got, Strings{c.command}) << c.text;
      EXPECT_FALSE(flashed(s->TextEdit));
    } else {
      EXPECT_TRUE(got.empty()) << c.text;
      EXPECT_EQ(lastBar(s), kRed);
      EXPECT_TRUE(flashed(s->TextEdit));
    }
    EXPECT_EQ(s->GetEditText(), c.text);
  }
  s->SetEditText(std::string(251, 'x'));  // exactly 255 characters
  QTest::keyClick(s->TextEdit, Qt::Key_Enter);
  ASSERT_EQ(sent().size(), 1u);
  s->SetEditText("Klick");
  QTest::mouseClick(s->SendButton, Qt::LeftButton);
  EXPECT_EQ(sent(), Strings{"#5SKlick;"});
  m_terminal->Connected = false;
  s->Send();
  EXPECT_EQ(lastBar(s), kYellow);
  EXPECT_EQ(s->GetEditText(), "Klick");
}

TEST_F(Senders, StringSendLabelMovesTheField) {
  auto* s = new TMXStringSend;
  s->SetSource("#5");
  const int fw = s->FrameWidth;
  EXPECT_EQ(s->FieldShape->geometry(), QRect(fw, fw, 200 - 2 * fw, 40 - 2 * fw));
  s->SetShowSource(true);
  EXPECT_EQ(s->NameLabel->text(), QStringLiteral("=> #5"));
  s->SetDenom("Motor");
  s->SetShowName(true);
  EXPECT_EQ(s->NameLabel->text(), QStringLiteral("Motor => #5"));
  ASSERT_GT(s->CaptionHeight, 0);
  s->SetSizeH(80);
  const QRect field = s->FieldShape->geometry();
  EXPECT_EQ(field.top(), fw + s->CaptionHeight + 5);
  EXPECT_EQ(field.height(), 80 - field.top() - fw);
  EXPECT_EQ(s->SendButton->width(), field.height() + 2);
  EXPECT_EQ(s->SendButton->height(), s->SendButton->width());
}

// Showing the name or the output grows the instrument by the label, so the text field keeps
// the height it has at the default size; hiding both gives the height back.
TEST_F(Senders, StringSendKeepsItsFieldWhenTheLabelShows) {
  auto* s = new TMXStringSend;
  s->SetSource("#5");
  s->SetDenom("Motor");
  const int fw = s->FrameWidth;
  const int fieldH = 40 - 2 * fw;
  ASSERT_EQ(s->FieldShape->height(), fieldH);
  struct Step {
    bool name, source, label;
  };
  const Step steps[] = {
      {true, false, true}, {true, true, true}, {false, true, true}, {false, false, false}};
  for (const Step& st : steps) {
    s->SetShowName(st.name);
    s->SetShowSource(st.source);
    const int block = st.label ? s->CaptionHeight + 5 : 0;
    EXPECT_EQ(s->height(), 40 + block) << st.name << st.source;
    EXPECT_EQ(s->FieldShape->height(), fieldH) << st.name << st.source;
    EXPECT_EQ(s->TextEdit->height(), fieldH - 2) << st.name << st.source;
    EXPECT_EQ(s->FieldShape->y(), fw + block) << st.name << st.source;
  }
}

// ---------------------------------------------------------------------------------------
// Button

TEST_F(Senders, ButtonSendsByItsMode) {
  struct Case {
    int mode;
    std::string freeText;
    double freeNumber;
    char mark;
    Strings click;          // a mouse click (down, up, click)
    Strings keyActivation;  // the space key
  };
  const Case cases[] = {
      {TMXButton::bmStandard, "", 0, '.', {"#5F1;"}, {"#5F1;"}},
      {TMXButton::bmDoubleNotify, "", 0, '.', {"#5F1;", "#5F0;"}, {}},
      {TMXButton::bmFreeText, "Start", 0, '.', {"#5SStart;"}, {"#5SStart;"}},
      {TMXButton::bmFreeText, "", 0, '.', {"#5S;"}, {"#5S;"}},
      {TMXButton::bmFreeNumber, "", 2.5, ',', {"#5F2,5;"}, {"#5F2,5;"}},
      {TMXButton::bmFreeNumber, "", -0.125, '.', {"#5F-0.125;"}, {"#5F-0.125;"}},
  };
  auto* b = new TMXButton;
  b->SetSource("#5");
  b->window()->show();
  run();
  for (const Case& c : cases) {
    b->ButtonMode = c.mode;
    b->FreeText = c.freeText;
    b->FreeNumber = c.freeNumber;
    SetSendDecimalMark(c.mark);
    QTest::mouseClick(b->PushButton, Qt::LeftButton);
    EXPECT_EQ(sent(), c.click) << c.mode;
    b->PushButton->setFocus();
    QTest::keyClick(b->PushButton, Qt::Key_Space);
    EXPECT_EQ(sent(), c.keyActivation) << c.mode;
  }
  // Ein-Aus: the up event reaches the button even off it, and any mouse button counts.
  b->ButtonMode = TMXButton::bmDoubleNotify;
  QTest::mousePress(b->PushButton, Qt::RightButton);
  QTest::mouseRelease(b->PushButton, Qt::RightButton, {}, QPoint(-50, -50));
  EXPECT_EQ(sent(), (Strings{"#5F1;", "#5F0;"}));
  // A free text that would break the command is refused.
  b->ButtonMode = TMXButton::bmFreeText;
  b->FreeText = "a;b";
  b->Click();
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(lastBar(b), kRed);
  // Not connected: nothing, yellow.
  m_terminal->Connected = false;
  b->Click();
  EXPECT_EQ(lastBar(b), kYellow);
}

TEST_F(Senders, ButtonCaptionAndModeDependentKeys) {
  auto* b = new TMXButton;
  EXPECT_EQ(b->Denom, "Taster");
  EXPECT_EQ(b->PushButton->text(), QStringLiteral("Taster"));
  b->SetSource("#5");
  b->SetShowSource(true);
  EXPECT_EQ(b->PushButton->text(), QStringLiteral("Taster =>#5"));
  b->SetShowDenom(false);
  EXPECT_EQ(b->PushButton->text(), QStringLiteral("=>#5"));
  EXPECT_EQ(b->PushButton->geometry(), QRect(5, 5, 100 - 12 + 2, 50 - 12 + 2));

  b->FreeText = "T";
  b->FreeNumber = 1.5;
  auto section = [] {
    const std::string t = TFileLoad::Instance().ProjectText();
    return t.substr(t.find("MXBUTTON"));
  };
  struct Case {
    int mode;
    bool text, number;
  };
  for (const Case c :
       {Case{0, false, false}, Case{1, false, false}, Case{2, true, false}, Case{3, false, true}}) {
    b->ButtonMode = c.mode;
    const std::string s = section();
    EXPECT_EQ(s.find("freeText \"T\"") != std::string::npos, c.text) << c.mode;
    EXPECT_EQ(s.find("freeNumber 1,5") != std::string::npos, c.number) << c.mode;
  }
  // Both keys are always read, whatever the mode.
  ResetSheets();
  TFileLoad::Instance().LoadText(
      "MXBUTTON\r\nmode standard\r\nfreeText \"x\"\r\nfreeNumber 3,25\r\n");
  auto* l = dynamic_cast<TMXButton*>(CurrSheet->ElementList.at(0));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->FreeText, "x");
  EXPECT_DOUBLE_EQ(l->FreeNumber, 3.25);
  // The page shows the row of the mode only.
  const TListingDesc* page = l->GetListing();
  ASSERT_EQ(page->Rows.size(), 20u);
  EXPECT_FALSE(page->Rows[9].Visible(*l));
  EXPECT_FALSE(page->Rows[10].Visible(*l));
  page->Rows[8].Values[0].Set(*l, int32_t{3}, 0);
  EXPECT_FALSE(page->Rows[9].Visible(*l));
  EXPECT_TRUE(page->Rows[10].Visible(*l));
}

// ---------------------------------------------------------------------------------------
// Switch bar

TEST_F(Senders, SwitchBarSendsByItsMode) {
  struct Case {
    int mode;
    int count;
    std::vector<int> clicks;
    Strings commands;
    std::vector<bool> pressedAfter;
  };
  const Case cases[] = {
      {TMXSwitch::smXor, 3, {2, 2, 0}, {"#5F2;", "#5F0;"}, {true, false, false}},
      {TMXSwitch::smXor, 2, {1}, {"#5F1;"}, {false, true}},
      {TMXSwitch::smSwitchBar, 3, {2, 2, 0}, {"#5F21;", "#5F20;", "#5F00;"}, {false, false, false}},
      {TMXSwitch::smDip, 3, {2, 0, 2}, {"#5F5;", "#5F4;", "#5F0;"}, {false, false, false}},
      {TMXSwitch::smDip,
       10,
       {9},
       {"#5F513;"},
       {true, false, false, false, false, false, false, false, false, true}},
  };
  for (const Case& c : cases) {
    auto* s = new TMXSwitch;
    s->SetSource("#5");
    s->SetSwitchCount(c.count);
    s->SwitchMode = c.mode;
    run();
    s->window()->show();
    for (int i : c.clicks) QTest::mouseClick(s->Switches[i], Qt::LeftButton);
    EXPECT_EQ(sent(), c.commands) << c.mode;
    for (size_t k = 0; k < c.pressedAfter.size(); ++k)
      EXPECT_EQ(s->Switches[k]->Pressed, c.pressedAfter[k]) << c.mode << " switch " << k;
    m_terminal->Connected = false;
    delete s;
  }
}

TEST_F(Senders, SwitchBarStateChangesEvenWhenNothingCanBeSent) {
  auto* s = new TMXSwitch;
  s->SetSource("#5");
  TDynaFunctionManager::Compile();
  s->SwitchClick(*s->Switches[1]);
  EXPECT_FALSE(s->Switches[0]->Pressed);
  EXPECT_TRUE(s->Switches[1]->Pressed);
  EXPECT_EQ(s->PressedIndex, 1);
  EXPECT_EQ(lastBar(s), kYellow);
  // A hidden switch is not among the clickable ones: index 0 stands in.
  s->SetSwitchCount(1);
  m_terminal->Connected = true;
  s->SwitchClick(*s->Switches[1]);
  EXPECT_EQ(sent(), Strings{"#5F0;"});
}

// Each line of the looks ends one pixel short of its end point: the released look keeps its
// grey right edge beside the shading, the pressed one its dark left edge at the bottom.
TEST_F(Senders, SwitchLooksKeepTheirEdgesToThePixel) {
  auto* s = new TMXSwitch;
  s->SetSizeW(2 * 40 + 12);
  s->SetSizeH(30 + 12);
  const auto draw = [](TSwitch* sw) {
    QImage img(sw->size(), QImage::Format_RGB32);
    img.fill(Qt::magenta);  // nothing left undrawn passes for a colour of the look
    sw->render(&img);
    return img;
  };
  const QColor edge(0xA0, 0xA0, 0xA0);
  const QImage released = draw(s->Switches[1]);
  const int w = released.width(), h = released.height();
  ASSERT_EQ(QSize(w, h), QSize(40, 30));
  const int g = static_cast<int>((h - 2) * 0.4);
  for (int y = 1; y <= h - 2; ++y) {
    const int level =
        y <= g ? 245 - (24 * (y - 1)) / (g - 1) : 220 - (15 * (y - 1 - g)) / (h - g - 3);
    EXPECT_EQ(released.pixelColor(w - 1, y), edge) << "right edge, row " << y;
    EXPECT_EQ(released.pixelColor(1, y), QColor(level, level, level)) << "row " << y;
    EXPECT_EQ(released.pixelColor(w - 2, y), QColor(level, level, level)) << "row " << y;
  }
  EXPECT_EQ(released.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_EQ(released.pixelColor(w - 1, 0), edge);
  EXPECT_EQ(released.pixelColor(0, h - 1), edge);
  const QImage pressed = draw(s->Switches[0]);
  const auto bgr = [](unsigned v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); };
  EXPECT_EQ(pressed.pixelColor(0, h - 2), bgr(0xB09C82));  // the inner bottom line stops short
  EXPECT_EQ(pressed.pixelColor(1, h - 2), bgr(0xEBDBC7));
  EXPECT_EQ(pressed.pixelColor(w - 2, 1), bgr(0xEBDBC7));
  EXPECT_EQ(pressed.pixelColor(w - 1, 0), bgr(0xF5EDE2));
  EXPECT_EQ(pressed.pixelColor(0, h - 1), bgr(0xF5EDE2));
  EXPECT_EQ(pressed.pixelColor(3, h / 2), bgr(0xFAB387));
}

TEST_F(Senders, SwitchBarCountCaptionsAndOrientation) {
  auto* s = new TMXSwitch;
  EXPECT_EQ(s->size(), QSize(120, 50));
  EXPECT_EQ(s->Switches[0]->Caption(), QStringLiteral("Aus"));
  EXPECT_TRUE(s->Switches[0]->Pressed);
  EXPECT_EQ(s->Switches[1]->Caption(), QStringLiteral("Ein"));
  s->SetSwitchCount(0);
  EXPECT_EQ(s->SwitchCount, 1);
  s->SetSwitchCount(11);
  EXPECT_EQ(s->SwitchCount, 10);
  s->SetSwitchCount(3);
  EXPECT_TRUE(s->Switches[3]->isHidden());
  s->SetCaption("fünf", 5);  // beyond the count: ignored
  EXPECT_TRUE(s->Switches[5]->Caption().isEmpty());
  // Three 40 × 40 switches turned from horizontal to vertical.
  s->SetSizeW(3 * 40 + 12);
  s->SetSizeH(40 + 12);
  EXPECT_EQ(s->Switches[2]->geometry(), QRect(86, 6, 40, 40));
  s->SetVertical(1);
  EXPECT_EQ(s->size(), QSize(52, 132));
  EXPECT_EQ(s->Switches[2]->geometry(), QRect(6, 86, 40, 40));
  // The label block grows the instrument; the switches keep their size.
  s->SetSource("#5");
  s->SetShowSource(true);
  EXPECT_EQ(s->NameLabel->text(), QStringLiteral("=#5"));
  EXPECT_EQ(s->height(), 132 + s->LabelHeight);
  EXPECT_EQ(s->Switches[0]->size(), QSize(40, 40));
  s->SetShowSource(false);
  EXPECT_EQ(s->size(), QSize(52, 132));
  // Uneven sizes: the first switches take the spare pixels.
  s->SetVertical(0);
  s->SetSizeW(12 + 100);
  EXPECT_EQ(s->Switches[0]->width(), 34);
  EXPECT_EQ(s->Switches[1]->width(), 33);
  EXPECT_EQ(s->Switches[2]->x(), 6 + 34 + 33);

  // The file: captions up to the count; a caption beyond the count in a file is left out.
  ResetSheets();
  TFileLoad::Instance().LoadText(
      "MXSWITCH\r\nswitchQty 3\r\ncaption0 \"A\"\r\ncaption2 \"C\"\r\ncaption5 \"F\"\r\n");
  auto* l = dynamic_cast<TMXSwitch*>(CurrSheet->ElementList.at(0));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Switches[0]->Caption(), QStringLiteral("A"));
  EXPECT_EQ(l->Switches[1]->Caption(), QStringLiteral("Ein"));
  EXPECT_TRUE(l->Switches[5]->Caption().isEmpty());
  const std::string t = TFileLoad::Instance().ProjectText();
  EXPECT_NE(t.find("switchQty 3\r\ncaption0 \"A\"\r\ncaption1 \"Ein\"\r\ncaption2 \"C\"\r\n"
                   "font "),
            std::string::npos);
  // The page: caption rows up to the count.
  const TListingDesc* page = l->GetListing();
  ASSERT_EQ(page->Rows.size(), 32u);
  EXPECT_EQ(page->Rows[13].Caption, "Beschriftung (=1)");
  EXPECT_TRUE(page->Rows[14].Visible(*l));
  EXPECT_FALSE(page->Rows[15].Visible(*l));
  page->Rows[12].Values[0].Set(*l, std::string("Null"), page->Rows[12].Index);
  EXPECT_EQ(l->Switches[0]->Caption(), QStringLiteral("Null"));
}

// ---------------------------------------------------------------------------------------
// In/out channel

TEST_F(Senders, InOutForwardsNumbersAndTexts) {
  struct Case {
    const char* in;
    const char* out;
    const char* received;
    Strings forwarded;
  };
  const Case cases[] = {
      {"#1*2", "#7", "#1F3;", {"#7F6;"}},
      {"#1", "#7", "#1SHallo;", {"#7SHallo;"}},
      {"#1*2", "#7", "#1SHallo;", {}},  // an expression takes no texts
      {"#1", "#7", "#1F2,5;", {"#7F2.5;"}},
      {"#1", "", "#1F2;", {}},     // no output: computed, not sent
      {"#1", "#7+", "#1F2;", {}},  // the output does not compile
      {"#1", "#7+", "#1SHallo;", {}},
      {"#1/#1", "#7", "#1F0;", {}},      // NaN has no number text
      {"#1*1e308", "#7", "#1F10;", {}},  // nor has infinity
  };
  for (const Case& c : cases) {
    auto* io = new TMXInOut;
    io->SetSource(c.in);
    io->SetOutSource(c.out);
    run();
    feed(c.received);
    EXPECT_EQ(sent(), c.forwarded) << c.in << " " << c.out << " " << c.received;
    m_terminal->Connected = false;
    delete io;
  }
}

// Forwarding a stream makes no widget and timer per value: the values that come before the
// main thread gets to the element share one bar.
TEST_F(Senders, InOutStreamShowsOneBarNotOnePerValue) {
  auto* io = new TMXInOut;
  io->SetSource("#1");
  io->SetOutSource("#7");
  io->ShowAnim = true;
  run();
  std::thread port([&] {
    for (int i = 0; i < 50; ++i) feed("#1F2;");
  });
  port.join();
  QCoreApplication::processEvents();
  int bars = 0;
  for (QObject* o : io->children()) bars += dynamic_cast<TAnim*>(o) != nullptr;
  EXPECT_EQ(bars, 1);
  EXPECT_EQ(lastBar(io), kYellow);  // queued, but no port takes channel 7
  EXPECT_EQ(sent().size(), 50u);
}

TEST_F(Senders, InOutAnimationCompileStateAndLayout) {
  auto* io = new TMXInOut;
  EXPECT_EQ(io->Denom, "E/A-Kanal");
  EXPECT_EQ(io->size(), QSize(160, 60));
  EXPECT_EQ(io->FrameWidth, 4);
  io->SetSource("#1");
  io->SetOutSource("#7+");
  io->ShowAnim = true;
  run();
  // From a receive thread: the command is queued there, the bar runs in the main thread.
  std::thread port([&] { feed("#1F2;"); });
  port.join();
  ASSERT_TRUE(waitFor([&] { return lastBar(io).isValid(); }));
  EXPECT_EQ(lastBar(io), kRed);
  m_terminal->Connected = false;
  io->SetOutSource("");
  CompileStateOption = true;
  TDynaFunctionManager::Compile();
  TMXElement::ShowCompileStateAll();
  EXPECT_EQ(io->FrameShape->PenColor, 0x0085C47D);  // empty output, input compiles
  io->SetOutSource("#7+");
  TDynaFunctionManager::Compile();
  TMXElement::ShowCompileStateAll();
  EXPECT_EQ(io->FrameShape->PenColor, 0x002222BD);
  TMXElement::HideCompileStateAll();
  // The name line off: 40 high, both lines up by 20.
  io->SetShowDenom(false);
  EXPECT_EQ(io->height(), 40);
  EXPECT_EQ(io->InLabel->y(), 0);
  EXPECT_EQ(io->OutLabel->y(), 20);
  EXPECT_EQ(io->ArrowImage->y(), 7);
  EXPECT_EQ(io->OutLabel->text(), QStringLiteral("#7+"));
  // The internal output is no instrument of the user's: saved within its host only.
  const std::string t = TFileLoad::Instance().ProjectText();
  EXPECT_NE(t.find("MXINOUT\r\ndisabled false\r\ndenom \"E/A-Kanal\"\r\ninSource \"#1\"\r\n"
                   "outSource \"#7+\"\r\nshowDenom false\r\n"),
            std::string::npos);
  delete io;
  EXPECT_TRUE(CurrSheet->ElementList.empty());
}

// ---------------------------------------------------------------------------------------
// Clocked output

TEST_F(Senders, ClockSendsTheFormulaAtConnectAndOnEachTick) {
  auto* c = new TMXClock;
  c->SetFormula("5");
  c->SetSource("#2");
  run();
  c->ConnectNotify();
  EXPECT_TRUE(c->ClockTimer->isActive());
  EXPECT_EQ(c->ClockTimer->interval(), 1000);
  EXPECT_EQ(sent(), Strings{"#2F5;"});
  EXPECT_EQ(lastBar(c), kRed);  // no port takes it: red, unlike the usual send rule
  c->SetFormula("#1*2");
  m_terminal->Connected = false;
  c->DisconnectNotify();
  run();
  c->ConnectNotify();
  EXPECT_EQ(sent(), Strings{"#2F0;"});
  feed("#1F2,25;");  // a channel change alone sends nothing
  EXPECT_TRUE(sent().empty());
  c->Tick();
  EXPECT_EQ(sent(), Strings{"#2F4.5;"});
  feed("#1F1e308;");  // the formula overflows: nothing malformed goes out
  c->Tick();
  EXPECT_TRUE(sent().empty());
  c->DisconnectNotify();
  EXPECT_FALSE(c->ClockTimer->isActive());
}

TEST_F(Senders, ClockRunsOnItsTimerOnlyWhenBothTextsCompile) {
  auto* c = new TMXClock;
  c->SetFormula("7");
  c->SetSource("#2+");
  run();
  c->ConnectNotify();
  EXPECT_FALSE(c->ClockTimer->isActive());
  EXPECT_TRUE(sent().empty());
  m_terminal->Connected = false;
  CompileStateOption = true;
  TMXElement::ShowCompileStateAll();
  EXPECT_EQ(c->FrameShape->PenColor, 0x002222BD);
  TMXElement::HideCompileStateAll();
  c->SetSource("#2");
  c->SetInterval(0);
  EXPECT_DOUBLE_EQ(c->Interval, 0.1);
  run();
  c->ConnectNotify();
  EXPECT_EQ(c->ClockTimer->interval(), 100);
  // The timer ticks by itself (no timing asserted: only that more sends follow).
  Strings all;
  ASSERT_TRUE(waitFor([&] {
    for (std::string& s : sent()) all.push_back(s);
    return all.size() >= 3;
  }));
  EXPECT_EQ(all[2], "#2F7;");
  c->SetInterval(5);  // running: takes effect at the next connection
  EXPECT_EQ(c->ClockTimer->interval(), 100);
  c->DisconnectNotify();
  c->SetInterval(3000000);
  EXPECT_DOUBLE_EQ(c->Interval, 2592000);
}

TEST_F(Senders, ClockValueDisplayAndHeight) {
  const char saved = PlatformDecimalSeparator();
  SetPlatformDecimalSeparator(',');
  auto* c = new TMXClock;
  EXPECT_EQ(c->Denom, "Taktausgabe");
  EXPECT_EQ(c->size(), QSize(160, 60));
  c->SetFormula("3.14159");
  c->SetSource("#2");
  c->SetShowValue(true);
  c->SetDecimals(2);
  run();
  c->ConnectNotify();
  EXPECT_EQ(c->ValueLabel->text(), QStringLiteral("3,14"));
  EXPECT_EQ(c->InLabel->text(), QStringLiteral("3.14159="));
  EXPECT_EQ(c->OutLabel->text(), QStringLiteral("=> #2"));
  EXPECT_EQ(sent(), Strings{"#2F3.14159;"});
  c->DisconnectNotify();
  m_terminal->Connected = false;
  c->SetShowInSource(false);
  EXPECT_EQ(c->height(), 60);  // the value line is still there
  c->SetShowValue(false);
  EXPECT_EQ(c->height(), 40);
  EXPECT_EQ(c->OutLabel->y(), 20);
  // The value display is saved after the other keys, and only as far as it was changed.
  const std::string plain = TFileLoad::Instance().ProjectText();
  EXPECT_NE(plain.find("decimal 2\r\n"), std::string::npos);
  EXPECT_EQ(plain.find("showValue"), std::string::npos);
  EXPECT_EQ(plain.find("fixedDecimal"), std::string::npos);
  c->SetShowValue(true);
  c->SetFixedDecimal(true);
  const std::string t = TFileLoad::Instance().ProjectText();
  EXPECT_NE(t.find("showAnim true\r\nshowValue true\r\ndecimal 2\r\nfixedDecimal true\r\n"),
            std::string::npos)
      << t;
  ResetSheets();
  TLoadReport report;
  TFileLoad::Instance().LoadText(t, nullptr, &report);
  EXPECT_TRUE(report.Empty());
  auto* l = dynamic_cast<TMXClock*>(CurrSheet->ElementList.at(0));
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(l->ShowValue);
  EXPECT_EQ(l->Decimals, 2);
  EXPECT_TRUE(l->FixedDecimal);
  EXPECT_EQ(l->height(), 60);
  EXPECT_EQ(l->GetFormula(), "3.14159");
  EXPECT_EQ(TFileLoad::Instance().ProjectText(), t);
  SetPlatformDecimalSeparator(saved);
}

// ---------------------------------------------------------------------------------------
// A project holding every sending class, written by hand, loads every setting (its
// byte-for-byte round trip is in test_fixtures.cpp).

TEST_F(Senders, HandWrittenProjectLoadsEverySetting) {
  QFile f(QStringLiteral(SENDERS_FIXTURE));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const std::string text = f.readAll().toStdString();
  ResetSheets();
  TMXPort::DestroyAll();
  TFileLoad::Instance().LoadText(text);
  ASSERT_EQ(CurrSheet->ElementList.size(), 12u);  // 9 instruments, 3 internal elements
  auto* b = dynamic_cast<TMXButton*>(CurrSheet->ElementList[2]);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->ButtonMode, TMXButton::bmFreeNumber);
  EXPECT_DOUBLE_EQ(b->FreeNumber, 2.5);
  const auto& list = CurrSheet->ElementList;
  auto* o = dynamic_cast<TMXNumericOut*>(list[0]);
  auto* s = dynamic_cast<TMXStringSend*>(list[1]);
  auto* sw = dynamic_cast<TMXSwitch*>(list[5]);
  auto* io = dynamic_cast<TMXInOut*>(list[6]);
  auto* c = dynamic_cast<TMXClock*>(list[10]);
  ASSERT_TRUE(o && s && sw && io && c);
  EXPECT_EQ(o->GetEditText(), "12,5");
  EXPECT_EQ(s->GetEditText(), "Hallo Gerät");
  EXPECT_EQ(s->GetEditBackColor(), 0x00E0FFFF);
  EXPECT_TRUE(sw->Vertical);
  EXPECT_EQ(sw->SwitchMode, TMXSwitch::smDip);
  EXPECT_EQ(sw->size(), QSize(80, 150));
  EXPECT_EQ(io->GetOutSource(), "#21");
  EXPECT_DOUBLE_EQ(c->Interval, 0.25);
  EXPECT_EQ(c->GetFormula(), "time()");
}

}  // namespace
