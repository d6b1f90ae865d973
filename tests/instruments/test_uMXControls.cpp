#include "uMXControls.h"

#include <QElapsedTimer>
#include <QPointer>

#include <thread>

#include "InstrumentFixture.h"
#include "UCalculate.h"
#include "uInstrumentLayer.h"
#include "uSendAnim.h"

namespace {

// An element of any input kind that counts what reaches it.
class Probe : public TMXAnimElement {
 public:
  // The value counters are atomic because a test feeds commands from a second thread, which raises
  // them there. LastPosted is a plain int, since posted calls arrive in the main thread.
  std::atomic<int> Numbers{0}, Texts{0}, Posted{0}, Displays{0};
  int LastPosted = -1;

  // With no sheet given, the element joins the current sheet, which is why tests can look for it
  // in CurrSheet->ElementList.
  explicit Probe(int kind, const char* source, TSheet* sheet = nullptr) : TMXAnimElement(sheet) {
    InputKind = kind;
    Source = source;
    InRefreshList = true;
    resize(200, 40);
  }
  // The base class runs first, so a raised counter means that the value has already been stored.
  void SetValue(double x) override {
    TMXElement::SetValue(x);
    ++Numbers;
  }
  void SetTextValue(std::string_view s) override {
    TMXElement::SetTextValue(s);
    ++Texts;
  }
  void UpdateDisplay() override {
    TMXElement::UpdateDisplay();
    ++Displays;
  }
  // param holds the OR of the requests merged into this call, not one single request.
  void PostedEvent(int param) override {
    ++Posted;
    LastPosted = param;
  }
};

// Looks at receivers alone; an output element is found in Senders instead.
bool receives(int channel, const TMXElement* e) {
  return Terminal->Kanaele[channel].Receivers.Contains(e);
}

class Calculation : public InstrumentTest {};

TEST_F(Calculation, CompileByInputKind) {
  struct Case {
    int kind;
    const char* source;
    bool valid;
    bool empty;
    std::vector<int> receiverOf;
    int outChannel;
    bool isExpression;
  };
  // Text and output kinds take a bare channel and reject a calculation such as "#7 + 1".
  // ikExpressionOrText takes both, and IsExpression tells which it got; for plain ikExpression the
  // flag stays false even with "#3 + #4".
  const Case cases[] = {
      {ikExpression, "#3 + #4", true, false, {3, 4}, 0, false},
      {ikExpression, "#3 +", false, false, {}, 0, false},
      {ikExpression, "", false, true, {}, 0, false},
      {ikText, "#7", true, false, {7}, 0, false},
      {ikText, "#7 + 1", false, false, {}, 0, false},
      {ikOutput, "#12", true, false, {}, 12, false},
      {ikOutput, "#12 * 2", false, false, {}, 0, false},
      {ikExpressionOrText, "#5", true, false, {5}, 0, false},
      {ikExpressionOrText, "#5 * #6", true, false, {5, 6}, 0, true},
  };
  // The probes all exist before the one compile, so broken sources must not disturb the valid ones
  // next to them.
  std::vector<Probe*> probes;
  for (const Case& c : cases) probes.push_back(new Probe(c.kind, c.source));
  TDynaFunctionManager::Compile();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Probe* p = probes[i];
    SCOPED_TRACE(c.source);
    EXPECT_EQ(p->InputValid, c.valid);
    EXPECT_EQ(p->SourceEmpty, c.empty);
    EXPECT_EQ(p->OutChannel, c.outChannel);
    EXPECT_EQ(p->IsExpression, c.isExpression);
    // Runs through every channel named in the table, so a stray registration shows too: "#3 +"
    // must not leave its probe on channel 3. A row with a new channel needs that channel added
    // here.
    for (int ch : {3, 4, 5, 6, 7, 12})
      EXPECT_EQ(receives(ch, p), std::count(c.receiverOf.begin(), c.receiverOf.end(), ch) > 0)
          << ch;
  }
  // The output kind is a sender and keeps no channels.
  EXPECT_TRUE(Terminal->Kanaele[12].Senders.Contains(probes[5]));
  // Index 5 is the "#12" row, counted from 0; a row inserted before it shifts the index.
  EXPECT_EQ(probes[5]->Channels.Count(), 0);
}

TEST_F(Calculation, NumbersAndTextsReachTheRightKinds) {
  auto* expr = new Probe(ikExpression, "#3 + #4");
  auto* text = new Probe(ikText, "#3");
  auto* both = new Probe(ikExpressionOrText, "#3");
  auto* quiet = new Probe(ikExpression, "#3");
  // Has to be set before the compile: the source is still compiled and valid, but the element is
  // not entered as a receiver and gets no values.
  quiet->RegisterDeps = false;
  TDynaFunctionManager::Compile();
  EXPECT_TRUE(quiet->InputValid);
  feed("#4F2;");
  feed("#3F5;");
  // One call per fed number: #4F2 and #3F5 each trigger a calculation, and the second gives 5 + 2
  // = 7.
  EXPECT_EQ(expr->Numbers, 2);
  EXPECT_DOUBLE_EQ(expr->GetValue(), 7);
  // A text on channel 3 passes the pure expression by, while the text element, which ignored the
  // number 5, takes it. The combined kind has received both.
  feed("#3SHallo;");
  EXPECT_EQ(expr->Texts, 0);
  EXPECT_EQ(text->Numbers, 0);
  EXPECT_EQ(text->Texts, 1);
  EXPECT_EQ(text->GetTextValue(), "Hallo");
  EXPECT_FALSE(text->ValueIsNumber);
  EXPECT_EQ(both->Numbers, 1);
  EXPECT_EQ(both->Texts, 1);
  EXPECT_EQ(quiet->Numbers, 0);
}

TEST_F(Calculation, CompileWhileConnectedChangesNothing) {
  auto* p = new Probe(ikExpression, "#3");
  // Sets only the flag, no port is opened. A compile in this state leaves both the validity and
  // the receiver lists as they were.
  m_terminal->Connected = true;
  TDynaFunctionManager::Compile();
  EXPECT_FALSE(p->InputValid);
  EXPECT_FALSE(receives(3, p));
  m_terminal->Connected = false;
  TDynaFunctionManager::Compile();
  EXPECT_TRUE(receives(3, p));
}

TEST_F(Calculation, DisabledElementKeepsItsEarlierResult) {
  auto* p = new Probe(ikExpression, "#3");
  TDynaFunctionManager::Compile();
  p->Disabled = true;
  // Broken on purpose: InputValid staying true shows that the disabled element was not compiled
  // again, while its old registration on channel 3 is dropped all the same.
  p->Source = "#3 +";
  TDynaFunctionManager::Compile();
  EXPECT_TRUE(p->InputValid);
  EXPECT_FALSE(receives(3, p));
}

TEST_F(Calculation, ValuesFromAReceiveThreadArePaintedByTheMainThread) {
  auto* p = new Probe(ikExpression, "#3 * 2");
  TDynaFunctionManager::Compile();
  std::thread port([this] {
    for (int i = 1; i <= 1000; ++i) {
      const std::string cmd = "#3F" + std::to_string(i) + ";";
      feed(cmd.c_str());
    }
  });
  // Joining first makes the counts final; the main thread has had no chance to paint until the
  // tick below.
  port.join();
  EXPECT_EQ(p->Displays, 0);  // nothing painted from the port thread
  m_terminal->SlowTick();
  EXPECT_EQ(p->Displays, 1);  // one refresh for a thousand values: only the last is shown
  // The last command carries 1000, and the expression doubles it.
  EXPECT_DOUBLE_EQ(p->GetValue(), 2000);
  EXPECT_FALSE(p->Changed);
  m_terminal->SlowTick();
  EXPECT_EQ(p->Displays, 1);  // nothing new arrived
}

TEST_F(Calculation, RunVisibility) {
  auto* hidden = new Probe(ikNone, "");
  hidden->HiddenInRun = true;
  auto* off = new Probe(ikNone, "");
  off->Disabled = true;
  auto* plain = new Probe(ikNone, "");
  // False is the state during a run, where hidden and disabled elements disappear; true brings
  // them back for editing.
  TMXElement::SetRunVisibilityAll(false);
  EXPECT_TRUE(hidden->isHidden());
  EXPECT_TRUE(off->isHidden());
  EXPECT_FALSE(plain->isHidden());
  TMXElement::SetRunVisibilityAll(true);
  EXPECT_FALSE(hidden->isHidden());
  EXPECT_FALSE(off->isHidden());
}

class Element : public InstrumentTest {};

TEST_F(Element, CompileStateColors) {
  auto* valid = new Probe(ikExpression, "#1");
  auto* invalid = new Probe(ikExpression, "#1 +");
  auto* empty = new Probe(ikExpression, "  ");
  auto* off = new Probe(ikExpression, "#1");
  off->Disabled = true;
  off->SetFrameColor(0x112233);
  TDynaFunctionManager::Compile();
  off->HiddenInRun = true;

  TMXElement::ShowCompileStateAll();  // option off: nothing happens
  EXPECT_FALSE(CompileStateShown);
  CompileStateOption = true;
  InEditMode = true;
  TMXElement::ShowCompileStateAll();
  EXPECT_FALSE(CompileStateShown);
  InEditMode = false;
  TMXElement::ShowCompileStateAll();
  ASSERT_TRUE(CompileStateShown);
  EXPECT_EQ(valid->FrameShape->PenColor, 0x0085C47D);
  EXPECT_EQ(invalid->FrameShape->PenColor, 0x002222BD);
  EXPECT_EQ(empty->FrameShape->PenColor, 0x00C0C0C0);
  EXPECT_EQ(off->FrameShape->PenColor, 0x00C0C0C0);
  EXPECT_FALSE(off->isHidden());

  // Connecting hides the colours, but a formula that does not compile keeps its red frame
  // through the run: it would otherwise just stand still at its last value.
  InstrumentLayer().HideCompileStateAll();
  EXPECT_EQ(invalid->FrameShape->PenColor, 0x002222BD);
  EXPECT_EQ(valid->FrameShape->PenColor, 0x00C0C0C0);
  EXPECT_EQ(empty->FrameShape->PenColor, 0x00C0C0C0);
  EXPECT_EQ(off->FrameShape->PenColor, 0x112233);
  EXPECT_TRUE(off->isHidden());

  // Edit mode hides everything.
  TMXElement::HideCompileStateAll();
  EXPECT_FALSE(CompileStateShown);
  EXPECT_EQ(invalid->FrameShape->PenColor, 0x00C0C0C0);
  EXPECT_EQ(off->FrameShape->PenColor, 0x112233);
  EXPECT_EQ(valid->FrameShape->PenColor, 0x00C0C0C0);
  EXPECT_TRUE(off->isHidden());
}

TEST_F(Element, PositionAndSizeRules) {
  auto* p = new Probe(ikNone, "");
  p->SetPosX(30);
  // Values above 9000 are ignored rather than clamped, so x stays at 30. Negative positions are
  // allowed.
  p->SetPosX(9001);
  EXPECT_EQ(p->x(), 30);
  p->SetPosX(-20);
  EXPECT_EQ(p->x(), -20);
  p->SetPosY(9000);
  EXPECT_EQ(p->y(), 9000);
  // A negative width becomes 0, unlike one that is too large, which leaves the old width in place.
  p->SetSizeW(-5);
  EXPECT_EQ(p->width(), 0);
  p->SetSizeW(120);
  p->SetSizeW(9001);
  EXPECT_EQ(p->width(), 120);
  EXPECT_EQ(p->FrameShape->width(), 120);
  p->SetDenom(std::string(40, 'n'));
  EXPECT_EQ(p->Denom.size(), 32u);
  // The limit counts characters, not bytes: 32 of the 36 letters remain, which is 64 bytes. A cut
  // at 32 bytes would keep just 16.
  p->SetDenom("äöüäöüäöüäöüäöüäöüäöüäöüäöüäöüäöüäöü");  // 36 characters, 72 bytes
  EXPECT_EQ(p->Denom, "äöüäöüäöüäöüäöüäöüäöüäöüäöüäöüäö");
  p->SetSource(std::string(300, '1'));
  EXPECT_EQ(p->Source.size(), 255u);
}

TEST_F(Element, ResetAndInitValue) {
  auto* p = new Probe(ikExpression, "#1");
  // Sets the current value along with the initial one, without waiting for a reset.
  p->SetInitValue(5);
  EXPECT_DOUBLE_EQ(p->GetValue(), 5);
  EXPECT_FALSE(p->Changed);
  p->SetValue(8);
  p->ResetValue();
  EXPECT_DOUBLE_EQ(p->GetValue(), 5);
  EXPECT_TRUE(p->ValueIsNumber);
  EXPECT_FALSE(p->Changed);  // shown at once
}

TEST_F(Element, DestroyedElementLeavesEveryList) {
  auto* p = new Probe(ikExpression, "#3");
  auto* out = new Probe(ikOutput, "#4");
  TDynaFunctionManager::Compile();
  ASSERT_TRUE(receives(3, p));
  // The destructor has to take the element out of the sheet and the channel lists itself, as no
  // compile follows to rebuild them.
  delete p;
  delete out;
  EXPECT_TRUE(CurrSheet->ElementList.empty());
  EXPECT_EQ(Terminal->Kanaele[3].Receivers.Count(), 0);
  EXPECT_EQ(Terminal->Kanaele[4].Senders.Count(), 0);
  feed("#3F1;");  // the manual input box may parse before the next compile
  // A refresh would reach freed memory here if the deleted element were still listed anywhere.
  m_terminal->SlowTick();
}

TEST_F(Element, AttachedElementGoesWithItsHost) {
  auto* host = new Probe(ikNone, "");
  auto* curve = new TAttachedMXElement(host);
  curve->InputKind = ikExpression;
  curve->Source = "#2";
  double seen = 0;
  curve->OnValue = [&seen](TAttachedMXElement& e) { seen = e.GetValue(); };
  // The attached element has its own entry in the sheet's list and is compiled and fed like any
  // other.
  ASSERT_EQ(CurrSheet->ElementList.size(), 2u);
  TDynaFunctionManager::Compile();
  feed("#2F4;");
  EXPECT_DOUBLE_EQ(seen, 4);
  curve->SetFrameColor(0x123456);
  CompileStateOption = true;
  TMXElement::ShowCompileStateAll();
  EXPECT_EQ(curve->FrameShape->PenColor, 0x123456);  // attached: never coloured
  // Deleting the host deletes the curve too, so the test must not delete it a second time.
  delete host;
  EXPECT_TRUE(CurrSheet->ElementList.empty());
  EXPECT_EQ(Terminal->Kanaele[2].Receivers.Count(), 0);
}

// A whole sheet goes at once (a project cleared, a sheet deleted): elements lying inside
// others and attached ones included, and nothing of them left in the lists the receive path
// and the display refresh read.
TEST_F(Element, ClearingASheetTakesEveryElementOutOfEveryList) {
  auto* host = new Probe(ikExpression, "#1");
  auto* attached = new TAttachedMXElement(host);
  attached->InputKind = ikExpression;
  attached->Source = "#2";
  auto* inside = new TMXElement(CurrSheet, host);  // lies on its host, listed on the sheet
  auto* plain = new Probe(ikExpression, "#3");
  auto* out = new Probe(ikOutput, "#4");
  const std::vector<QPointer<TMXElement>> all{host, attached, inside, plain, out};
  ASSERT_EQ(CurrSheet->ElementList.size(), all.size());
  TDynaFunctionManager::Compile();
  ASSERT_TRUE(receives(1, host) && receives(2, attached) && receives(3, plain));
  ClearElements(*CurrSheet);
  for (const auto& e : all) EXPECT_TRUE(e.isNull());
  EXPECT_TRUE(CurrSheet->ElementList.empty());
  for (int ch : {1, 2, 3}) EXPECT_EQ(Terminal->Kanaele[ch].Receivers.Count(), 0) << ch;
  EXPECT_EQ(Terminal->Kanaele[4].Senders.Count(), 0);
  // Neither the manual input box nor a display refresh may reach one of them now.
  feed("#1F1;#2F2;#3F3;");
  TMXElement::RefreshChanged();
  m_terminal->SlowTick();
}

TEST_F(Element, PostedRequestsRunInTheMainThreadUnlessTheElementIsGone) {
  auto* p = new Probe(ikNone, "");
  auto* gone = new Probe(ikNone, "");
  std::thread port([&] {
    PostToMainThread(p, 7);
    PostToMainThread(gone, 8);
  });
  port.join();
  EXPECT_EQ(p->Posted, 0);
  // The request for this element is still waiting at this point, and the hand-over has to drop it
  // instead of calling a deleted object.
  delete gone;
  ASSERT_TRUE(waitFor([&] { return p->Posted == 1; }));
  EXPECT_EQ(p->LastPosted, 7);
}

// However many requests come before the main thread gets to the element, it makes one call
// with all their bits; a request after that call brings the next one.
TEST_F(Element, PostedRequestsMergeIntoOneCallPerHandOver) {
  auto* p = new Probe(ikNone, "");
  std::thread port([&] {
    // The shifts give 1, 2 and 4 in turn, which merge to 7.
    for (int i = 0; i < 300; ++i) PostToMainThread(p, 1 << (i % 3));
  });
  port.join();
  // The return value is the set of bits that were waiting before this call; adding 1 to 7 changes
  // nothing.
  EXPECT_EQ(PostToMainThread(p, 1), 7);  // all three still wait
  QCoreApplication::processEvents();
  EXPECT_EQ(p->Posted, 1);
  EXPECT_EQ(p->LastPosted, 7);
  EXPECT_EQ(PostToMainThread(p, 2), 0);  // the call took them
  QCoreApplication::processEvents();
  EXPECT_EQ(p->Posted, 2);
  EXPECT_EQ(p->LastPosted, 2);
  // A bit the main thread took early does not come again.
  PostToMainThread(p, 1 | 4);
  // 5 is waiting; taking bit 1 returns 1 and leaves 4 for the posted call.
  EXPECT_EQ(TakePosted(p, 1), 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(p->Posted, 3);
  EXPECT_EQ(p->LastPosted, 4);
}

// Counts direct children only. A finished animation leaves this list when it is deleted, so 0
// means that each one has freed itself.
int animationBars(QWidget* w) {
  int n = 0;
  for (QObject* o : w->children())
    if (dynamic_cast<TAnim*>(o)) ++n;
  return n;
}

TEST_F(Element, SendAnimationRunsSixStepsAndFreesItself) {
  auto* p = new Probe(ikNone, "");
  p->resize(60, 30);  // narrower than 80: the bar starts left of the element
  auto* a = new TAnim(p, p->width(), 6, TAnim::akSent);
  new TAnim(p, p->width(), 6, TAnim::akInvalid);  // two at once, independent
  EXPECT_EQ(a->Bar->geometry(), QRect(-20, 0, 40, 6));
  EXPECT_EQ(a->StepWidth, 13);
  EXPECT_EQ(a->Bar->palette().color(QPalette::Window), QColor(0, 128, 0));
  EXPECT_EQ(animationBars(p), 2);
  // Both animations delete themselves during this wait, so the pointer a must not be used after
  // it.
  ASSERT_TRUE(waitFor([&] { return animationBars(p) == 0; }));
  // An animation whose element is deleted ends with it; its timer never fires on freed memory
  // (the sanitizers watch the wait).
  QPointer<TAnim> orphan = new TAnim(p, p->width(), 6, TAnim::akNotSent);
  delete p;
  EXPECT_TRUE(orphan.isNull());
  QElapsedTimer t;
  t.start();
  // Only lets 200 ms pass with events running; the result does not matter.
  waitFor([&] { return t.elapsed() > 200; });
}

TEST_F(Element, PostedAnimationOnlyOnTheSheetOnView) {
  auto* here = new Probe(ikNone, "");
  TSheet* other = NewSheet();
  auto* there = new Probe(ikNone, "", other);
  std::thread port([&] {
    PostAnim(here, TAnim::akSent);
    PostAnim(there, TAnim::akSent);
  });
  port.join();
  ASSERT_TRUE(waitFor([&] { return animationBars(here) == 1; }));
  EXPECT_EQ(animationBars(there), 0);
}

// A stream of sends shows one bar at a time, in the colour of the worst send merged into it,
// never a bar per send; the element's own call is not made for animations.
TEST_F(Element, PostedAnimationsMergeIntoOneBar) {
  auto* p = new Probe(ikNone, "");
  auto barColor = [p] {
    for (QObject* o : p->children())
      if (auto* a = dynamic_cast<TAnim*>(o)) return a->Bar->palette().color(QPalette::Window);
    return QColor();
  };
  std::thread port([&] {
    for (int i = 0; i < 50; ++i) PostAnim(p, TAnim::akSent);
    // Placed between two good sends, so neither the first nor the last request can decide the
    // colour by its position.
    PostAnim(p, TAnim::akInvalid);
    PostAnim(p, TAnim::akSent);
  });
  port.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(animationBars(p), 1);
  EXPECT_EQ(barColor(), QColor(255, 0, 0));
  PostAnim(p, TAnim::akNotSent);  // while that bar runs: it takes the new colour
  QCoreApplication::processEvents();
  EXPECT_EQ(animationBars(p), 1);
  // Yellow replaces red here: the worst colour wins only among requests still waiting together,
  // not against a bar already running.
  EXPECT_EQ(barColor(), QColor(255, 255, 0));
  EXPECT_EQ(p->Posted, 0);
  ASSERT_TRUE(waitFor([&] { return animationBars(p) == 0; }));
}

TEST_F(Element, SendRule) {
  auto* out = new Probe(ikOutput, "#12");
  auto* bad = new Probe(ikOutput, "#12+");
  TDynaFunctionManager::Compile();
  // Children are kept in order of creation, so the newest bar decides if several are running.
  auto lastBarColor = [](QWidget* w) {
    QColor c;
    for (QObject* o : w->children())
      if (auto* a = dynamic_cast<TAnim*>(o)) c = a->Bar->palette().color(QPalette::Window);
    return c;
  };
  out->SendValueText("F5");  // not connected: yellow, nothing queued
  EXPECT_EQ(lastBarColor(out), QColor(255, 255, 0));
  m_terminal->Connected = true;
  bad->SendValueText("F5");
  EXPECT_EQ(lastBarColor(bad), QColor(255, 0, 0));
  out->SendValueText("F5");  // no port takes it: yellow, but queued
  EXPECT_EQ(lastBarColor(out), QColor(255, 255, 0));
  // Switches off the bar alone; the text is still queued.
  out->ShowAnim = false;
  out->SendValueText("SHallo");
  // Written entries become readable only after the swap, so it has to come before the first
  // ReadNext.
  ASSERT_TRUE(m_terminal->TransmitBuffer.SwapHalves());
  int channel = 0;
  std::string text;
  std::vector<std::string> sent;
  while (m_terminal->TransmitBuffer.ReadNext(channel, text)) sent.push_back(text);
  // Exactly two entries: the send before connecting and the one from the invalid element left
  // nothing behind. Each text is wrapped as "#", channel, text and ";".
  EXPECT_EQ(sent, (std::vector<std::string>{"#12F5;", "#12SHallo;"}));
  EXPECT_EQ(channel, 12);
}

TEST_F(Element, FontAndColorHelpers) {
  EXPECT_EQ(ColorFromValue(0x000000FF), QColor(255, 0, 0));
  EXPECT_EQ(ColorToValue(QColor(209, 220, 233)), 0x00E9DCD1);
  QWidget w;
  TFontDesc f;
  f.Name = "Segoe UI";
  f.Size = 14;
  f.Color = 0x0000FF00;
  f.Italic = true;
  ApplyFont(&w, f);
  EXPECT_EQ(FontOf(&w), f);
  f.Color = TFontDesc::DefaultColor;
  ApplyFont(&w, f);
  EXPECT_EQ(FontOf(&w).Color, TFontDesc::DefaultColor);
}

}  // namespace
