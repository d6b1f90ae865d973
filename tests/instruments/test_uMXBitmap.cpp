// The instruments drawn from pictures and the tray icon: sizes that follow the pictures, what
// each control sends in each mode, the slider's pixel and value rules, refused picture files,
// the tray icon's picture choice and tray mode, and their file sections.
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

#include "InstrumentFixture.h"
#include "uFileLoader.h"
#include "uMXBmpButton.h"
#include "uMXBmpSlider.h"
#include "uMXBmpSwitch.h"
#include "uMXTrayIcon.h"

namespace {

class Bitmaps : public SenderTest {
 protected:
  void SetUp() override {
    SenderTest::SetUp();
    ASSERT_TRUE(m_dir.isValid());
  }
  // A picture file of the given size and colour in the test's folder; its absolute name.
  std::string picture(const char* name, int w, int h, QColor c = Qt::darkCyan) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    const QString path = m_dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(img.save(path));
    return path.toStdString();
  }
  std::string file(const char* name, const QByteArray& bytes) {
    const QString path = m_dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path.toStdString();
  }
  // Presses and releases the left button on the caption at `at` (its own pixels).
  static void click(QWidget* w, QPoint at = {}) {
    QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
  }

  QTemporaryDir m_dir;
};

// ---------------------------------------------------------------------------------------
// Pictures

TEST_F(Bitmaps, RefusedPictureFilesShowAPlaceholderOfTheOldSize) {
  const QByteArray png = [&] {
    QFile f(QString::fromStdString(picture("whole.png", 120, 60)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }();
  struct Case {
    const char* what;
    std::string name;
  };
  const Case cases[] = {
      {"missing", m_dir.filePath(QStringLiteral("gone.png")).toStdString()},
      {"folder", m_dir.path().toStdString()},
      // Its header says 20000 x 20000: refused before a single pixel is decoded.
      {"huge", file("huge.ppm", "P6\n20000 20000\n255\n")},
      {"truncated", file("cut.png", png.left(png.size() / 2))},
      {"not a picture", file("text.png", "just some text\n")},
  };
  for (const Case& c : cases) {
    auto* b = new TMXBmpButton;
    ASSERT_EQ(b->size(), QSize(98, 40)) << c.what;
    b->SetFile(c.name, TMXBmpButton::stUp);
    EXPECT_EQ(b->size(), QSize(98, 40)) << c.what;
    EXPECT_EQ(b->UpImage->RefusedFile.toStdString(), c.name) << c.what;
    EXPECT_FALSE(b->UpImage->Picture.isNull()) << c.what;  // the old picture stays
    EXPECT_TRUE(b->CaptionLabel->toolTip().contains(QString::fromStdString(c.name))) << c.what;
    EXPECT_EQ(b->GetFile(TMXBmpButton::stUp), c.name) << c.what;  // kept for the save
    // A good file afterwards clears the placeholder.
    b->SetFile(m_dir.filePath(QStringLiteral("whole.png")).toStdString(), TMXBmpButton::stUp);
    EXPECT_TRUE(b->UpImage->RefusedFile.isEmpty()) << c.what;
    EXPECT_TRUE(b->CaptionLabel->toolTip().isEmpty()) << c.what;
    EXPECT_EQ(b->size(), QSize(132, 72)) << c.what;
    delete b;
  }
}

TEST_F(Bitmaps, BuiltInPicturesHaveTheirSizesAndFollowThePixelRatio) {
  struct Case {
    const char* name;
    QSize size;
  };
  for (const Case& c : {Case{"MXBmpButtonUp", {86, 28}}, Case{"MXBmpSwitchOff", {43, 76}},
                        Case{"MXBmpSliderBar", {60, 219}}, Case{"MXBmpSliderHandle", {30, 71}},
                        Case{"mxtrayicon2", {24, 20}}, Case{"telorin_gruen", {28, 28}},
                        Case{"telorin_schwarz", {28, 28}}}) {
    const QImage img = BuiltInPicture(QString::fromLatin1(c.name));
    EXPECT_EQ(PictureSize(img), c.size) << c.name;
    EXPECT_EQ(img.size(), c.size * img.devicePixelRatio()) << c.name;
  }
}

// ---------------------------------------------------------------------------------------
// Button

TEST_F(Bitmaps, ButtonSendsByModeAndShowsItsStates) {
  auto* b = new TMXBmpButton;
  b->SetSource("#5");
  EXPECT_EQ(b->CaptionLabel->text(), QStringLiteral("Taster"));
  b->SetShowSource(true);
  EXPECT_EQ(b->CaptionLabel->text(), QStringLiteral("Taster =>#5"));
  b->window()->show();
  run();
  struct Case {
    int mode;
    const char* freeText;
    double freeNumber;
    Strings press, release;  // after the press, after the release
  };
  const Case cases[] = {
      {TMXBmpButton::bmStandard, "", 0, {}, {"#5F1;"}},
      {TMXBmpButton::bmDoubleNotify, "", 0, {"#5F1;"}, {"#5F0;"}},
      {TMXBmpButton::bmFreeText, "Los", 0, {}, {"#5SLos;"}},
      {TMXBmpButton::bmFreeNumber, "", -2.5, {}, {"#5F-2.5;"}},
  };
  for (const Case& c : cases) {
    b->ButtonMode = c.mode;
    b->FreeText = c.freeText;
    b->FreeNumber = c.freeNumber;
    QTest::mousePress(b->CaptionLabel, Qt::LeftButton);
    EXPECT_EQ(sent(), c.press) << c.mode;
    EXPECT_TRUE(b->DownImage->isVisibleTo(b)) << c.mode;
    QTest::mouseRelease(b->CaptionLabel, Qt::LeftButton);
    EXPECT_EQ(sent(), c.release) << c.mode;
    EXPECT_FALSE(b->DownImage->isVisibleTo(b)) << c.mode;
  }
  // Released off the button: no click, but the release still counts in mode 1.
  b->ButtonMode = TMXBmpButton::bmStandard;
  QTest::mousePress(b->CaptionLabel, Qt::LeftButton);
  QTest::mouseRelease(b->CaptionLabel, Qt::LeftButton, {}, QPoint(-20, -20));
  EXPECT_TRUE(sent().empty());
  // A free text that would break the command is refused.
  b->ButtonMode = TMXBmpButton::bmFreeText;
  b->FreeText = "a;b";
  b->Click();
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(lastBar(b), kRed);
}

TEST_F(Bitmaps, ButtonSizeFollowsTheReleasedPictureAndItsOwnPicturesOnly) {
  auto* b = new TMXBmpButton;
  EXPECT_EQ(b->size(), QSize(98, 40));
  EXPECT_EQ(b->UpImage->geometry(), QRect(6, 6, 86, 28));
  b->SetFile(picture("up.png", 120, 60), TMXBmpButton::stUp);
  EXPECT_EQ(b->size(), QSize(132, 72));
  EXPECT_EQ(b->CaptionLabel->geometry(), QRect(6, 6, 120, 60));
  b->SetFrameWidth(2);
  EXPECT_EQ(b->size(), QSize(124, 64));
  // Without its own pressed or pointer-over picture, a user picture never mixes with a
  // built-in one.
  EXPECT_FALSE(b->UseDownImage);
  EXPECT_FALSE(b->UseOverImage);
  b->Pressed = true;
  EXPECT_EQ(b->ShownImage(), b->UpImage);
  b->SetFile(picture("down.png", 120, 60), TMXBmpButton::stDown);
  EXPECT_EQ(b->ShownImage(), b->DownImage);
  b->Pressed = false;
  b->PointerOver = true;
  EXPECT_EQ(b->ShownImage(), b->UpImage);
  b->SetFile({}, TMXBmpButton::stUp);  // back to the built-in set
  EXPECT_EQ(b->ShownImage(), b->OverImage);
  EXPECT_EQ(b->size(), QSize(90, 32));
}

// ---------------------------------------------------------------------------------------
// Switch

TEST_F(Bitmaps, SwitchTurnsOverAndSendsThePositionByMode) {
  auto* s = new TMXBmpSwitch;
  EXPECT_EQ(s->size(), QSize(55, 88));
  s->SetSource("#5");
  s->window()->show();
  run();
  struct Case {
    int mode;
    const char* freeText;
    double freeNumber;
    Strings first, second;
  };
  const Case cases[] = {
      {TMXBmpSwitch::smStandard, "", 0, {"#5F1;"}, {"#5F0;"}},
      {TMXBmpSwitch::smFreeText, "L", 0, {"#5SL1;"}, {"#5SL0;"}},
      {TMXBmpSwitch::smFreeNumber, "", 12, {"#5F121;"}, {"#5F120;"}},
  };
  for (const Case& c : cases) {
    s->SwitchMode = c.mode;
    s->FreeText = c.freeText;
    s->FreeNumber = c.freeNumber;
    click(s->CaptionLabel);
    EXPECT_EQ(sent(), c.first) << c.mode;
    EXPECT_TRUE(s->OnImage->isVisibleTo(s) && !s->OffImage->isVisibleTo(s)) << c.mode;
    click(s->CaptionLabel);
    EXPECT_EQ(sent(), c.second) << c.mode;
    EXPECT_TRUE(s->OffImage->isVisibleTo(s) && !s->OnImage->isVisibleTo(s)) << c.mode;
  }
  // Not connected: the position changes, nothing is sent, the yellow bar runs.
  m_terminal->Connected = false;
  click(s->CaptionLabel);
  EXPECT_TRUE(s->SwitchOn);
  EXPECT_EQ(lastBar(s), kYellow);
  m_terminal->Connected = true;
  EXPECT_TRUE(sent().empty());
  // Marked pictures show with the pointer over the switch, for the position it is in.
  s->PointerOver = true;
  s->ShowState();
  EXPECT_TRUE(s->OnOverImage->isVisibleTo(s) && !s->OffOverImage->isVisibleTo(s));
  s->SetFile(picture("off.png", 50, 90), TMXBmpSwitch::pcOff);
  EXPECT_EQ(s->size(), QSize(62, 102));
  EXPECT_FALSE(s->OnOverImage->isVisibleTo(s));  // no marked picture of the user's own
}

// ---------------------------------------------------------------------------------------
// Slider

TEST_F(Bitmaps, SliderRangeAndHandleFollowOffsetsAndOrientation) {
  auto* s = new TMXBmpSlider;
  EXPECT_EQ(s->size(), QSize(72, 231));
  // bar 60 x 219, handle 30 x 71; a := half the handle along the track + frame width.
  struct Case {
    bool vertical;
    int frame, low, high, axial;
    int start, end;
    QPoint atMin, atMax;  // the handle's top left at fractions 0 and 1
  };
  const Case cases[] = {
      {true, 6, 20, 20, 0, 21, 169, {21, 134}, {21, -14}},
      {true, 6, 0, 0, 5, 41, 189, {26, 154}, {26, 6}},
      {true, 6, -10, -10, 0, 51, 199, {21, 164}, {21, 16}},  // stops towards the minimum
      {true, 0, 0, 0, -3, 35, 183, {12, 148}, {12, 0}},
      {false, 6, 20, 20, 0, 41, 71, {26, 80}, {56, 80}},
      {false, 6, 0, 0, 2, 21, 51, {6, 82}, {36, 82}},
      {true, 6, 74, 74, 0, -33, 115, {21, 80}, {21, -68}},
      {false, 0, 15, -15, 0, 30, 31, {15, 74}, {16, 74}},  // start = end: one pixel of room
  };
  for (const Case& c : cases) {
    s->SetFrameWidth(c.frame);
    s->SetEndOffsetLow(c.low);
    s->SetEndOffsetHigh(c.high);
    s->SetAxialOffset(c.axial);
    s->SetVertical(c.vertical);
    const std::string tag = std::to_string(c.frame) + "/" + std::to_string(c.low) + "/" +
                            std::to_string(c.high) + (c.vertical ? " vert" : " horz");
    EXPECT_EQ(s->RangeStart, c.start) << tag;
    EXPECT_EQ(s->RangeEnd, c.end) << tag;
    s->Fraction = 0;
    s->PlaceHandle();
    EXPECT_EQ(s->HandleImage->pos(), c.atMin) << tag;
    s->Fraction = 1;
    s->PlaceHandle();
    EXPECT_EQ(s->HandleImage->pos(), c.atMax) << tag;
    EXPECT_EQ(s->HandleOverImage->pos(), c.atMax) << tag;
  }
}

// With "Feste Kommastellen", whole and fractional values go out with the one decimal mark of
// the settings, whatever the system's mark is.
TEST_F(Bitmaps, SliderPadsWithTheSendMark) {
  auto* s = new TMXBmpSlider;
  s->SetSource("#5");
  run();
  s->MinScale = 0;
  s->MaxScale = 71;  // 35.5 in the middle
  s->SlideSteps = 2;
  s->Decimals = 2;
  s->FixedDecimal = true;
  struct Case {
    char platform, send;
    const char* whole;  // released at the minimum end: 0
    const char* half;   // in the middle: 35.5
  };
  const Case cases[] = {
      {'.', ',', "#5F0,00;", "#5F35,50;"},
      {',', '.', "#5F0.00;", "#5F35.50;"},
      {',', ',', "#5F0,00;", "#5F35,50;"},
  };
  const char platform = PlatformDecimalSeparator();
  for (const Case& c : cases) {
    SetPlatformDecimalSeparator(c.platform);
    SetSendDecimalMark(c.send);
    s->MouseDown(Qt::LeftButton, 36, 169);
    s->MouseUp(36, 169);
    s->MouseDown(Qt::LeftButton, 36, 95);
    s->MouseUp(36, 95);
    EXPECT_EQ(sent(), (Strings{c.whole, c.half})) << c.platform << c.send;
  }
  SetPlatformDecimalSeparator(platform);
}

TEST_F(Bitmaps, SliderSendsThePositionOnRelease) {
  auto* s = new TMXBmpSlider;  // vertical; handle centre from 169 (minimum) up to 21
  s->SetSource("#5");
  s->window()->show();
  run();
  struct Case {
    bool vertical;
    double min, max;
    int steps, decimals;
    bool fixed;
    QPoint at;  // released here, in the instrument's pixels
    const char* command;
  };
  const Case cases[] = {
      {true, 0, 100, 20, 20, false, {36, 169}, "#5F0;"},
      {true, 0, 100, 20, 20, false, {36, 21}, "#5F100;"},
      {true, 0, 100, 20, 20, false, {36, 114}, "#5F35;"},  // 37 %: trunc(7.4) = 7 steps
      {true, 0, 100, 20, 20, false, {36, 400}, "#5F0;"},   // dragged past the ends: clamped
      {true, 0, 100, 20, 20, false, {36, -50}, "#5F100;"},
      {true, -10, 10, 20, 20, false, {36, 95}, "#5F0;"},
      {true, -10, -5, 20, 20, false, {36, 21}, "#5F-5;"},
      {true, 100, 0, 20, 20, false, {36, 114}, "#5F65;"},  // reversed scale
      {true, 0, 1, 3, 2, false, {36, 70}, "#5F0.66;"},     // cut, never rounded
      {true, 0, 1, 3, 2, true, {36, 21}, "#5F1.00;"},
      {true, 0, 100, 0, 20, false, {36, 60}, "#5F0;"},  // fewer than one step counts as one
      {true, 0, 100, 0, 20, false, {36, 21}, "#5F100;"},
      {false, 0, 100, 20, 20, false, {56, 100}, "#5F50;"},  // horizontal: 41 to 71
      {false, 0, 100, 20, 20, false, {10, 100}, "#5F0;"},
      {false, 0, 100, 20, 20, false, {500, 100}, "#5F100;"},
  };
  for (const Case& c : cases) {
    s->SetVertical(c.vertical);
    s->MinScale = c.min;
    s->MaxScale = c.max;
    s->SlideSteps = c.steps;
    s->Decimals = c.decimals;
    s->FixedDecimal = c.fixed;
    s->MouseDown(Qt::LeftButton, c.at.x(), c.at.y());
    EXPECT_TRUE(sent().empty()) << c.command;  // nothing until the release
    s->MouseUp(c.at.x(), c.at.y());
    EXPECT_EQ(sent(), Strings{c.command}) << c.command;
  }
  // Through the caption, whose origin lies at the frame width: the handle's centre lands
  // under the pointer.
  s->SetVertical(true);
  s->MinScale = 0;
  s->MaxScale = 100;
  s->SlideSteps = 20;
  QTest::mousePress(s->CaptionLabel, Qt::LeftButton, {}, QPoint(30, 114 - 6));
  QTest::mouseRelease(s->CaptionLabel, Qt::LeftButton, {}, QPoint(30, 114 - 6));
  EXPECT_EQ(sent(), Strings{"#5F35;"});
  EXPECT_EQ(s->HandleImage->y() + 71 / 2, 169 - 52);  // 7 steps of 7.4 pixels, rounded
  // Released beside the track: back to the value sent last, which goes out again.
  s->MouseDown(Qt::LeftButton, 36, 40);
  s->MouseUp(-5, 40);
  EXPECT_EQ(sent(), Strings{"#5F35;"});
  EXPECT_DOUBLE_EQ(s->Fraction, 0.35);
  // Any other mouse button does nothing.
  s->MouseDown(Qt::RightButton, 36, 21);
  s->MouseUp(36, 21);
  EXPECT_TRUE(sent().empty());
  // An empty scale has no position to go back to but the minimum end.
  s->MinScale = s->MaxScale = 7;
  s->MouseDown(Qt::LeftButton, 36, 40);
  s->MouseUp(-5, 40);
  EXPECT_EQ(sent(), Strings{"#5F7;"});
  EXPECT_EQ(s->Fraction, 0);
}

// ---------------------------------------------------------------------------------------
// Tray icon

class TrayIcon : public Bitmaps {
 protected:
  void SetUp() override {
    Bitmaps::SetUp();
    m_saved = TrayAvailable();
    TrayModeHooks() = TTrayModeHooks();
    TrayModeHooks().Hide = [this] { ++m_hidden; };
    TrayModeHooks().Minimize = [this] { ++m_minimized; };
    TrayModeHooks().Show = [this] { ++m_shown; };
  }
  void TearDown() override {
    Bitmaps::TearDown();  // destroys the instruments, which give tray mode back
    TrayAvailable() = m_saved;
    TrayModeHooks() = TTrayModeHooks();
  }
  std::function<bool()> m_saved;
  int m_hidden = 0, m_minimized = 0, m_shown = 0;
};

TEST_F(TrayIcon, PictureChosenByValueAndConnection) {
  struct Case {
    double v;
    int count, index;
  };
  const Case cases[] = {
      {-2, 3, 0},        {0, 3, 0},  {0.3, 3, 1}, {1, 3, 1},
      {1.0000001, 3, 1}, {2, 3, 2},  {7, 3, 2},   {std::nan(""), 3, TMXTrayIcon::NoIcon},
      {5, 1, 0},         {-5, 1, 0}, {9, 10, 9},  {8.5, 10, 9}};
  for (const Case& c : cases)
    EXPECT_EQ(TMXTrayIcon::IconIndexOf(c.v, c.count), c.index) << c.v << " of " << c.count;

  auto* t = new TMXTrayIcon;
  t->SetPicQty(3);
  t->SetIconFile(picture("p0.png", 16, 16, Qt::red), 0);
  t->SetIconFile(picture("p1.png", 16, 16, Qt::blue), 1);
  t->SetOfflineIconFile(picture("off.png", 16, 16, Qt::gray));
  run();
  t->ConnectNotify();
  struct Shown {
    double v;
    int index;
    QColor colour;  // invalid: the built-in green picture
  };
  for (const Shown& s : {Shown{0, 0, Qt::red}, Shown{1, 1, Qt::blue}, Shown{2, 2, QColor()},
                         Shown{0.4, 1, Qt::blue}}) {
    t->SetValue(s.v);
    t->UpdateDisplay();
    EXPECT_EQ(t->CurrentIcon, s.index) << s.v;
    if (s.colour.isValid())
      EXPECT_EQ(t->ShownPicture.pixelColor(0, 0), s.colour) << s.v;
    else
      EXPECT_EQ(t->ShownPicture, TMXTrayIcon::BuiltInGreen()) << s.v;
  }
  // An undefined value shows nothing, as on every other instrument; the next number its
  // picture again.
  t->SetValue(std::nan(""));
  t->UpdateDisplay();
  EXPECT_EQ(t->ShownPicture.size(), TMXTrayIcon::BuiltInGreen().size());
  EXPECT_EQ(t->ShownPicture.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(t->ShownPicture, TMXTrayIcon::Blank());
  t->SetValue(1);
  t->UpdateDisplay();
  EXPECT_EQ(t->ShownPicture.pixelColor(0, 0), QColor(Qt::blue));
  t->SetValue(std::nan(""));
  t->UpdateDisplay();
  m_terminal->Connected = false;
  t->DisconnectNotify();
  EXPECT_EQ(t->ShownPicture.pixelColor(0, 0), QColor(Qt::gray));
  t->SetOfflineIconFile(m_dir.filePath(QStringLiteral("gone.png")).toStdString());
  EXPECT_EQ(t->ShownPicture, TMXTrayIcon::BuiltInBlack());
}

TEST_F(TrayIcon, ClickSendsOneOrBringsTheWindowBack) {
  auto* t = new TMXTrayIcon;
  t->SetOutSource("#12");
  run();
  t->Click();
  EXPECT_EQ(sent(), Strings{"#12F1;"});
  t->SetTrayMode(true);
  EXPECT_TRUE(TrayModeActive());
  t->Click();
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(m_shown, 1);
  // A second tray icon cannot take tray mode; removing the holder gives it back.
  auto* u = new TMXTrayIcon;
  u->SetTrayMode(true);
  EXPECT_FALSE(u->TrayMode);
  delete t;
  EXPECT_FALSE(TrayModeActive());
  u->SetTrayMode(true);
  EXPECT_TRUE(u->TrayMode);
}

TEST_F(TrayIcon, WithoutANotificationAreaTheWindowIsMinimisedInstead) {
  struct Case {
    bool available;
    int hidden, minimized;
    bool explained;
  };
  for (const Case c : {Case{false, 0, 1, true}, Case{true, 1, 0, false}}) {
    TrayAvailable() = [c] { return c.available; };
    m_hidden = m_minimized = 0;
    auto* t = new TMXTrayIcon;
    EXPECT_EQ(!t->toolTip().isEmpty(), c.explained) << c.available;
    EXPECT_FALSE(HideToTray()) << "not in tray mode";
    t->SetTrayMode(true);
    EXPECT_EQ(HideToTray(), c.available);
    EXPECT_EQ(m_hidden, c.hidden);
    EXPECT_EQ(m_minimized, c.minimized);
    delete t;
  }
}

TEST_F(TrayIcon, IconCountDecidesTheWrittenFileKeys) {
  const std::string text =
      "MXTrayIcon\r\niconQty 25\r\niconFile5 \"fuenf.png\"\r\n"
      "MXTrayIcon\r\niconQty 0\r\ntrayMode true\r\n"
      "MXTrayIcon\r\ntrayMode true\r\niconQty 2\r\n";
  TFileLoad::Instance().LoadText(text);
  ASSERT_EQ(CurrSheet->ElementList.size(), 6u);  // three icons, three output lines
  auto* a = dynamic_cast<TMXTrayIcon*>(CurrSheet->ElementList[0]);
  auto* b = dynamic_cast<TMXTrayIcon*>(CurrSheet->ElementList[2]);
  auto* c = dynamic_cast<TMXTrayIcon*>(CurrSheet->ElementList[4]);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->IconQty, 10);
  EXPECT_EQ(b->IconQty, 1);
  EXPECT_TRUE(b->TrayMode);
  EXPECT_FALSE(c->TrayMode);  // the first one loaded holds tray mode
  EXPECT_EQ(c->IconFiles[5], "");
  c->IconFiles[5] = "fuenf.png";
  const std::string saved = TFileLoad::Instance().ProjectText();
  auto count = [&](const std::string& key) {
    size_t n = 0;
    for (size_t p = saved.find(key); p != std::string::npos; p = saved.find(key, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("iconFile0 "), 3u);
  EXPECT_EQ(count("iconFile1 "), 2u);  // the icons with 10 and 2 pictures
  EXPECT_EQ(count("iconFile5 "), 1u);  // not the one with 2, though it holds a name
  EXPECT_EQ(count("iconFile9 "), 1u);
  // A copy gets the pictures but not tray mode.
  auto* copy = dynamic_cast<TMXTrayIcon*>(b->Duplicate());
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->TrayMode);
  EXPECT_TRUE(b->TrayMode);
}

// ---------------------------------------------------------------------------------------
// A project holding every class here, written by hand, loads every setting (its byte-for-byte
// round trip is in test_fixtures.cpp).

TEST_F(Bitmaps, HandWrittenProjectLoadsEverySetting) {
  QFile f(QStringLiteral(BITMAP_FIXTURE));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const std::string text = f.readAll().toStdString();
  ResetSheets();
  TFileLoad::Instance().LoadText(text);
  const auto& list = CurrSheet->ElementList;
  ASSERT_EQ(list.size(), 6u);  // five instruments and the tray icon's output line
  auto* b = dynamic_cast<TMXBmpButton*>(list[1]);
  auto* s = dynamic_cast<TMXBmpSwitch*>(list[2]);
  auto* sl = dynamic_cast<TMXBmpSlider*>(list[3]);
  auto* t = dynamic_cast<TMXTrayIcon*>(list[4]);
  ASSERT_TRUE(b && s && sl && t);
  EXPECT_EQ(b->ButtonMode, TMXBmpButton::bmFreeNumber);
  EXPECT_EQ(b->size(), QSize(90, 32));  // built-in size: the user's files are missing
  EXPECT_FALSE(b->UpImage->RefusedFile.isEmpty());
  EXPECT_EQ(s->FreeText, "L");
  EXPECT_FALSE(s->SwitchOn);
  EXPECT_FALSE(sl->Vertical);
  EXPECT_DOUBLE_EQ(sl->MinScale, -10);
  EXPECT_EQ(sl->EndOffsetLow, -5);
  EXPECT_EQ(t->GetOutSource(), "#10");
  EXPECT_TRUE(t->TrayMode);
}

}  // namespace
