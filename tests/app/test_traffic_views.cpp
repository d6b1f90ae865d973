// The terminal view, the console and the channel list inside the real window, offscreen.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "uCapture.h"
#include "uChannelTable.h"
#include "uConsoleSheet.h"
#include "uEditMode.h"
#include "uFileHandling.h"
#include "uFileLoader.h"
#include "uInit.h"
#include "uMXNumericDisp.h"
#include "uMXPorts.h"
#include "uMain.h"
#include "uProjectSections.h"
#include "uReplayPort.h"
#include "uRibbonButton.h"
#include "uRunSheet.h"
#include "uSecretStore.h"
#include "uSheetModel.h"
#include "uSheetSelect.h"
#include "uTermSheet.h"
#include "uTerminal.h"

namespace {

// Drives the real main window offscreen through its terminal view, console, channel list and
// capture replay, and compares what the widgets show after each step. Most tests put data straight
// into a feed or a view and then call Refresh or Drain by hand, so that the display changes at a
// known point. The window, the terminal, the port list, the console options and the notify flags
// are shared by the whole process, so the fixture resets what would reach the next test. The
// replay tests instead write a capture file and let the event loop run until its port has
// finished.
class TrafficViewTest : public testing::Test {
 protected:
  // Works from the outside in: the key folder and the console options are set before the form
  // exists, since building it and FirstInit may already read them. The dialog answers are in place
  // before the window is shown.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    SecretStore::SetKeyFolder(m_dir.filePath(QStringLiteral("keys")).toStdString());
    // The options are reached through a free function and outlive the form, so an earlier test
    // that switched the console on would otherwise still count here.
    ConsoleOptions().Active = false;
    ConsoleOptions().RecActive = false;
    ConsoleOptions().RecFile = "ConsoleLog.txt";
    form = new TMainForm;
    FirstInit(*form, {});
    TDialogsOverride::CollectMessages(messages);
    // Tests add elements and change options, so closing may ask about unsaved changes. With this
    // answer no test waits on a dialog.
    TDialogsOverride::AnswerSave(TDialogs::TSaveAnswer::Discard);
    form->resize(974, 509);
    form->show();
    // Delivers the pending show and resize events, so that a test reads the final geometry.
    QApplication::processEvents();
  }
  // Takes the window down in the order the code needs: close while everything still exists, then
  // FinalFree, and the form itself last.
  void TearDown() override {
    form->close();
    FinalFree();
    delete form;
    // The loader is a single instance for the process; a project path left in it would carry over
    // into the next test.
    TFileLoad::Instance().ProjectFile.clear();
    QApplication::processEvents();
  }
  // Empties the port list before connecting, so no real port is opened and the connected state can
  // be tested alone. A failed ASSERT here leaves just this helper; the calling test goes on.
  void connectWithoutPorts() {
    TMXPort::DestroyAll();
    form->Connect();
    ASSERT_TRUE(Terminal->Connected);
  }
  QString memoText() const { return form->FindView<TConsoleView>()->Memo->toPlainText(); }

  // Removed with the fixture object, which is after TearDown, so files are still there while the
  // window closes.
  QTemporaryDir m_dir;
  TDialogsOverride m_dialogs;  // answered by the tests
  TMainForm* form = nullptr;
  QStringList messages;
};

// ---------------------------------------------------------------------------------------------
// Terminal view

TEST(TermBox, ByteCells) {
  struct Case {
    unsigned char b;
    bool special;
    char16_t shown;  // the picture, or the glyph of a plain byte
  };
  // Control bytes map to 0x2400 plus their value, so 10 gives 0x240A; 127 is the exception with
  // 0x2421. Bytes from 0x80 up are plain: 0x80 shows the euro sign as in Windows-1252, while 200
  // and 0xFF keep their Latin-1 code. A space is plain too.
  const Case cases[] = {
      {'A', false, u'A'},    {' ', false, u' '},    {0, true, 0x2400},   {10, true, 0x240A},
      {13, true, 0x240D},    {31, true, 0x241F},    {127, true, 0x2421}, {200, false, 0x00C8},
      {0x80, false, 0x20AC}, {0xFF, false, 0x00FF},
  };
  for (const Case& c : cases) {
    const TTermChar cell = TTermBox::CellOf(c.b);
    EXPECT_EQ(cell.Ch, c.b);
    EXPECT_EQ(cell.Special, c.special) << int(c.b);
    // A special byte carries its picture in the cell's Code; for a plain byte the glyph comes from
    // GlyphOf, so the two kinds are read from different places.
    EXPECT_EQ(c.special ? cell.Code : TTermBox::GlyphOf(c.b).unicode(), c.shown) << int(c.b);
  }
}

// Lines here come from wrapping alone, so the box width decides which of the two limits is met
// first.
TEST(TermBox, LineAndCharacterLimitsDropTheOldestLine) {
  TTermBox box(nullptr);
  const int bar = box.ScrollBar->sizeHint().width();
  box.resize(10 * TTermBox::CellWidth + bar + 6, 300);  // ten cells beside the scroll bar
  ASSERT_EQ(box.CharsPerLine(), 10);
  for (int i = 0; i < 200 * 10; ++i) box.AddByte('a' + i / 10 % 26);
  EXPECT_EQ(box.LineCount(), 200);
  EXPECT_EQ(box.CharCount(), 2000);
  for (int i = 0; i < 10; ++i) box.AddByte('z');  // the 201st line
  EXPECT_EQ(box.LineCount(), 200);
  // Ten characters came and the ten of the oldest line went, so the total stays at 2000.
  EXPECT_EQ(box.CharCount(), 2000);
  EXPECT_EQ(box.Cells().front().Ch, 'b') << "the first line went";
  EXPECT_EQ(box.Cells().back().Ch, 'z');

  // A wide box meets the character limit first.
  TTermBox wide(nullptr);
  wide.resize(200 * TTermBox::CellWidth + bar + 6, 300);
  ASSERT_EQ(wide.CharsPerLine(), 200);
  // 35000 characters in lines of 200 make 175 lines, still below the line limit, so nothing has
  // been dropped up to here.
  for (int i = 0; i < TTermBox::MaxChars; ++i) wide.AddByte('x');
  EXPECT_EQ(wide.CharCount(), 35000);
  wide.AddByte('y');
  // One character too many costs the whole oldest line, not one character: 35001 - 200 = 34801.
  EXPECT_EQ(wide.CharCount(), 35001 - 200);
  EXPECT_LE(wide.LineCount(), TTermBox::MaxLines);

  // A narrower box recounts its lines; everything still there.
  box.resize(5 * TTermBox::CellWidth + bar + 6, 300);
  // 2000 characters in lines of five would take 400 lines; the line limit still caps the count.
  EXPECT_EQ(box.LineCount(), 400 > TTermBox::MaxLines ? TTermBox::MaxLines : 400);
  box.Clear();
  EXPECT_EQ(box.CharCount(), 0);
  // An empty box still counts one line, the one the next byte goes into.
  EXPECT_EQ(box.LineCount(), 1);
  EXPECT_FALSE(box.ScrollBar->isEnabled());
}

TEST_F(TrafficViewTest, TerminalShowsBytesAndNumberedCommands) {
  form->SetMode<TTermView>();
  TTermView* v = form->FindView<TTermView>();
  // The colour tells two things at once: grey while the view is switched off, yellow when it is on
  // without a connection, green when it is on and connected.
  EXPECT_EQ(v->StateColor(), QColor(180, 180, 180));
  v->CheckBoxActive->setChecked(true);
  EXPECT_EQ(v->StateColor(), QColor(255, 255, 0));
  EXPECT_EQ(v->ComboPortChoice->count(), int(TMXPort::Ports().size()));

  TTermViewFeed& feed = Terminal->TermFeed;
  // Five visible characters plus carriage return and line feed give the seven cells checked below,
  // with the two control bytes at index 5 and 6.
  for (char c : std::string("#1F5;\r\n")) feed.RxChars.Put(c);
  // The flag decides the second column: true puts an "x" there, false leaves the cell without an
  // item, which is why the null pointer is checked below.
  feed.RxCommands.Put("'#1F5;'", true);
  feed.RxCommands.Put("'#2F6;'", false);
  feed.RxCommands.Put("", true);  // empty texts are skipped
  feed.TxCommands.Put("'#9F1;'");
  // Carries everything buffered in the feed into the box and the two lists in one go.
  v->Refresh();
  ASSERT_EQ(v->Box->CharCount(), 7);
  EXPECT_FALSE(v->Box->Cells()[4].Special);
  EXPECT_EQ(v->Box->Cells()[5].Code, 0x240D);
  EXPECT_EQ(v->Box->Cells()[6].Code, 0x240A);
  // Three texts were put but the empty one takes neither a row nor a number, so the next command
  // is number 3.
  ASSERT_EQ(v->ReceivedList->rowCount(), 2);
  EXPECT_EQ(v->ReceivedList->item(0, 0)->text(), QStringLiteral("1 | '#1F5;'"));
  ASSERT_NE(v->ReceivedList->item(0, 1), nullptr);
  EXPECT_EQ(v->ReceivedList->item(0, 1)->text(), QStringLiteral("x"));
  EXPECT_EQ(v->ReceivedList->item(1, 1), nullptr);
  ASSERT_EQ(v->SentList->rowCount(), 1);
  EXPECT_EQ(v->SentList->item(0, 0)->text(), QStringLiteral("1 | '#9F1;'"));

  // The 52nd command pushes the first out; the numbering goes on. In one tick or in many.
  for (int i = 3; i <= 52; ++i) feed.RxCommands.Put("'#3F" + std::to_string(i) + ";'", false);
  v->Refresh();
  ASSERT_EQ(v->ReceivedList->rowCount(), TTermView::MaxListRows);
  EXPECT_TRUE(v->ReceivedList->item(0, 0)->text().startsWith(QStringLiteral("2 | ")));
  // The list holds 51 rows, so after 52 commands row 0 shows number 2 and row 50 shows number 52.
  EXPECT_EQ(v->ReceivedList->item(50, 0)->text(), QStringLiteral("52 | '#3F52;'"));
  for (int i = 0; i < 60; ++i) feed.RxCommands.Put("'#4F1;'", false);  // more than a list
  v->Refresh();
  EXPECT_EQ(v->ReceivedList->rowCount(), TTermView::MaxListRows);
  // 52 + 60 = 112 commands so far. The last 51 of them are numbers 62 to 112, although nine of the
  // new ones never had a row.
  EXPECT_TRUE(v->ReceivedList->item(0, 0)->text().startsWith(QStringLiteral("62 | ")));
  EXPECT_TRUE(v->ReceivedList->item(50, 0)->text().startsWith(QStringLiteral("112 | ")));

  // Clearing empties the display, the lists, their numbering and what is still buffered.
  feed.RxChars.Put('q');
  v->ButtonClear->Click();
  v->Refresh();
  EXPECT_EQ(v->Box->CharCount(), 0);
  EXPECT_EQ(v->ReceivedList->rowCount(), 0);
  EXPECT_EQ(v->SentList->rowCount(), 0);
  feed.TxCommands.Put("'#1F2;'");
  v->Refresh();
  // Numbering starts again at 1 after clearing, although a sent command had already been counted.
  EXPECT_EQ(v->SentList->item(0, 0)->text(), QStringLiteral("1 | '#1F2;'"));

  connectWithoutPorts();
  EXPECT_EQ(v->StateColor(), QColor(0, 255, 0));
  v->CheckBoxActive->setChecked(false);
  EXPECT_EQ(v->StateColor(), QColor(180, 180, 180));
}

// The capture button through its states, as the user clicks it: a cancelled choice changes
// nothing, a file that cannot be written says why and nothing runs, a good one runs until the
// next click, and a new start clears an old error.
TEST_F(TrafficViewTest, CaptureButtonStatesAndErrorTexts) {
  form->SetMode<TTermView>();
  TTermView* v = form->FindView<TTermView>();
  const QString start = QStringLiteral("Mitschnitt starten");
  const QString stop = QStringLiteral("Mitschnitt beenden");
  const QString running = QStringLiteral("Läuft\nVerloren: 0 Blöcke, 0 Bytes");
  const QString good = m_dir.filePath(QStringLiteral("capture.txt"));
  const QString missing = m_dir.filePath(QStringLiteral("missing/capture.txt"));
  // This Linux device opens without trouble but fails on writing with ENOSPC, so this step reaches
  // the write error and not the error for a file that cannot be created.
  const QString full = QStringLiteral("/dev/full");
  // Builds the expected message from the system's own error text. Both placeholders are filled in
  // one call, so a percent sign in the path cannot be taken for a placeholder.
  const auto why = [](const QString& text, const QString& file, int error) {
    return text.arg(file, QString::fromLocal8Bit(std::strerror(error)));
  };
  const QString cannotMake =
      QStringLiteral("Die Aufzeichnung \"%1\" kann nicht angelegt werden: %2");
  const QString cannotWrite = QStringLiteral("Schreibfehler in \"%1\": %2");
  // The last three fields are what must hold after the click; the state text is empty when nothing
  // runs and nothing failed.
  struct Step {
    const char* what;
    QString chosen;  // empty: the file dialog is cancelled
    bool running;
    QString caption;
    QString state;
  } steps[] = {
      {"cancelled", QString(), false, start, QString()},
      {"folder missing", missing, false, start, why(cannotMake, missing, ENOENT)},
      {"started", good, true, stop, running},
      {"stopped", QString(), false, start, QString()},  // no file asked for
      {"disk full", full, false, start, why(cannotWrite, full, ENOSPC)},
      {"started again", good, true, stop, running},
      {"stopped again", QString(), false, start, QString()},
  };
  EXPECT_EQ(v->ButtonCapture->Caption(), start);
  EXPECT_TRUE(v->CaptureState->text().isEmpty());
  for (const Step& s : steps) {
    // Set anew before the click, also where the capture is to stop. If stopping asked for a file,
    // the empty answer would count as a cancel and the step would show it.
    TDialogsOverride::AnswerFile(TDialogs::TFileKind::Save, s.chosen);
    v->ButtonCapture->Click();
    EXPECT_EQ(TCapture::Instance().Running(), s.running) << s.what;
    EXPECT_EQ(v->ButtonCapture->Caption(), s.caption) << s.what;
    EXPECT_EQ(v->CaptureState->text(), s.state) << s.what;
  }
  QFile f(good);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().startsWith("TELORIN-CAPTURE 1\n"));
  // The failed start must not have created the folder or the file on its way.
  EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(TrafficViewTest, TerminalFormFitsTheDesignSize) {
  form->SetMode<TTermView>();
  QWidget* f = form->FindView<TTermView>()->Form();
  for (QWidget* w : {static_cast<QWidget*>(form->FindView<TTermView>()->Box),
                     static_cast<QWidget*>(form->FindView<TTermView>()->ReceivedList),
                     static_cast<QWidget*>(form->FindView<TTermView>()->SentList)}) {
    // geometry() is relative to the parent and rect() starts at 0,0, so this comparison is meant
    // for direct children of the form.
    EXPECT_TRUE(f->rect().contains(w->geometry())) << w->objectName().toStdString();
    EXPECT_GT(w->width(), 100) << w->objectName().toStdString();
  }
  // The byte display has to end left of the received list, so the two cannot overlap.
  EXPECT_LT(form->FindView<TTermView>()->Box->geometry().right(),
            form->FindView<TTermView>()->ReceivedList->x());
}

// More than the feed holds between two ticks: the view says below its lists what it did not
// show, inside the window, without a loss notice; clearing the view takes the note away.
TEST_F(TrafficViewTest, WhatTheTerminalViewCouldNotShowIsNotedInTheView) {
  form->SetMode<TTermView>();
  TTermView* v = form->FindView<TTermView>();
  v->CheckBoxActive->setChecked(true);
  // The flag is shared by the process and may be set from before; cleared here, a set flag at the
  // end can only come from this test.
  NotifyFlags.ReceiveLoss = false;
  TTermViewFeed& feed = Terminal->TermFeed;
  // Goes past both buffers before the view reads them: 1500 characters with 501 not shown means
  // 999 were kept, and 150 commands with 51 not shown means 99 were kept.
  for (int i = 0; i < 1500; ++i) feed.RxChars.Put('x');
  for (int i = 0; i < 150; ++i) feed.RxCommands.Put("'#1F1;'", true);
  // Remembered before the note appears, to check at the end that the lists get their full height
  // back.
  const int listBottom = v->ReceivedList->geometry().bottom();
  // The feed has overflowed by now, but the note appears with the next Refresh, not at the moment
  // of overflow.
  EXPECT_FALSE(v->NotShownLabel->isVisible());
  v->Refresh();
  ASSERT_TRUE(v->NotShownLabel->isVisible());
  EXPECT_EQ(v->NotShownLabel->text(),
            QStringLiteral("Nicht angezeigt (die Anzeige kam nicht nach, verloren ist nichts): "
                           "501 Zeichen, 51 empfangene Befehle, 0 gesendete Befehle"));
  EXPECT_TRUE(v->DumpText().contains(QStringLiteral("term_not_shown_chars=501\n")));
  EXPECT_FALSE(NotifyFlags.ReceiveLoss);
  // The note has a line of its own inside the form; the lists make room for it.
  const QRect note = v->NotShownLabel->geometry();
  EXPECT_TRUE(v->Form()->rect().contains(note));
  EXPECT_LT(v->ReceivedList->geometry().bottom(), note.top());
  EXPECT_LT(v->Box->geometry().bottom(), note.top());
  EXPECT_GE(v->NotShownLabel->width(), v->NotShownLabel->sizeHint().width())
      << "the note is cut off";

  v->ButtonClear->Click();
  EXPECT_FALSE(v->NotShownLabel->isVisible());
  // The count lives in the feed, not in the view, so clearing has to reset it there or the note
  // would come back.
  EXPECT_EQ(feed.NotShownChars, 0u);
  EXPECT_EQ(v->ReceivedList->geometry().bottom(), listBottom);
}

// ---------------------------------------------------------------------------------------------
// Console

TEST_F(TrafficViewTest, ConsoleLineHandling) {
  struct Case {
    std::vector<std::string> texts;
    QString shown;
  };
  // A leading S or F, in either case, marks console text and is removed. A backslash followed by n
  // is a line break, and so are a real CR and LF, one break apiece, so "\r\n" gives two. Texts
  // with another start, or empty ones, show nothing. The literal after \x01 is split because the
  // compiler would read the B as a further hex digit.
  const Case cases[] = {
      {{"F12,3", "SEins\\n"}, QStringLiteral("12,3Eins\n")},
      {{"S\\n"}, QStringLiteral("\n")},
      {{"Sa\r\nb"}, QStringLiteral("a\n\nb")},
      {{"Sa\rb\nc"}, QStringLiteral("a\nb\nc")},
      {{"sA", "fB"}, QStringLiteral("AB")},
      {{"X12", "#0S", ""}, QString()},
      {{"SA\x01"
        "B\x7f"},
       QStringLiteral("A\u2401B\u2421")},
      {{"Sa\\nb\\n\\nc"}, QStringLiteral("a\nb\n\nc")},
      {{"SGer\xC3\xA4t"}, QStringLiteral("Ger\u00E4t")},  // UTF-8
      {{"SGer\xE4t"}, QStringLiteral("Ger\u00E4t")},      // no UTF-8: Latin-1
  };
  TConsoleView* v = form->FindView<TConsoleView>();
  // Put returns false while the console neither shows nor records, so the expectations below need
  // it switched on.
  v->CheckBoxActive->setChecked(true);
  for (const Case& c : cases) {
    v->ButtonClear->Click();
    // True means that the console took the text, not that something will be visible: "X12" and the
    // empty text are accepted as well.
    for (const std::string& t : c.texts) EXPECT_TRUE(v->Put(t));
    // Put just buffers; the memo changes when the buffer is drained.
    v->Drain();
    EXPECT_EQ(memoText(), c.shown) << c.texts.front();
  }
}

TEST_F(TrafficViewTest, ConsoleKeepsItsLimits) {
  TConsoleView* v = form->FindView<TConsoleView>();
  EXPECT_FALSE(v->Put("Sdropped")) << "neither shown nor recorded";
  v->CheckBoxActive->setChecked(true);
  for (int i = 0; i < 300; ++i) {
    v->Put("S" + std::to_string(i) + "\\n");
    // Draining after 50 texts keeps the buffer from overflowing, so missing lines can only come
    // from the line limit.
    if (i % 50 == 49) v->Drain();
  }
  v->Drain();
  QTextDocument* doc = v->Memo->document();
  EXPECT_EQ(doc->blockCount(), TCons::MaxLines);
  EXPECT_EQ(doc->lastBlock().previous().text(), QStringLiteral("299"));
  EXPECT_EQ(doc->firstBlock().text(), QStringLiteral("100"));

  // An endless line without breaks, in pieces as the parser hands them, stays bounded.
  v->ButtonClear->Click();
  // 1000 pieces of 250 characters make 250000 characters without a single break.
  for (int i = 0; i < 1000; ++i) {
    v->Put("S" + std::string(250, 'x'));
    if (i % 50 == 49) v->Drain();
  }
  v->Drain();
  int longest = 0;
  for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next())
    longest = std::max(longest, int(b.text().size()));
  // The longest block reaches the limit exactly, so overlong text is split at the limit and not at
  // some earlier point.
  EXPECT_EQ(longest, TCons::MaxLineChars);
  EXPECT_LE(doc->blockCount(), TCons::MaxLines);
}

// Console text beyond what its buffer holds between two ticks: lost data when it was to be
// recorded, only a display that fell behind when it was just to be shown.
TEST_F(TrafficViewTest, ConsoleTextDroppedIsALossOnlyWhenItWasToBeRecorded) {
  // Lit is the expected loss flag. It follows Recording alone: showing the text at the same time
  // makes no difference.
  const struct {
    bool Active, Recording, Lit;
  } cases[] = {{true, false, false}, {false, true, true}, {true, true, true}};
  TCons& cons = *form->FindView<TConsoleView>()->Cons;
  for (const auto& c : cases) {
    NotifyFlags.ReceiveLoss = false;
    cons.Active = c.Active;
    cons.Recording = c.Recording;
    // 200 texts without a drain are more than the buffer holds. Put still returns true, so the
    // flag is the sign of the loss, not the return value.
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(cons.Put("S" + std::to_string(i)));
    EXPECT_EQ(NotifyFlags.ReceiveLoss.load(), c.Lit) << c.Active << c.Recording;
    // Empties the buffer, so that the next case starts from nothing and overflows by itself.
    cons.Flush();
  }
  // Both switches were set directly on the console, past the check boxes, so they are put back by
  // hand before the window closes.
  cons.Active = false;
  cons.Recording = false;
}

TEST_F(TrafficViewTest, ConsoleRecordingTruncatesFirstThenAppendsWithHeaders) {
  const QString log = m_dir.filePath(QStringLiteral("ConsoleLog.txt"));
  TConsoleView* v = form->FindView<TConsoleView>();
  TDialogsOverride::AnswerFile(TDialogs::TFileKind::Save, log);
  v->ChooseLogFile();
  QFile::remove(log);
  {
    // The inner scope closes the file, so the old content is on disk before the recording opens
    // it.
    QFile old(log);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content\n");
  }
  v->CheckBoxRecord->setChecked(true);  // recording only: nothing shown
  // Yellow means armed but not connected, green means recording to an open file; a file that
  // cannot be opened gives red.
  EXPECT_EQ(v->RecordFrame->palette().color(QPalette::Window), QColor(255, 255, 0));
  connectWithoutPorts();
  EXPECT_EQ(v->RecordFrame->palette().color(QPalette::Window), QColor(0, 255, 0));
  EXPECT_TRUE(v->Put("SEins\\nZwei"));
  // Ends the first recording period with "Zwei" still lacking a line break. The second connection
  // must append a new header, not truncate again.
  form->Disconnect();
  form->Connect();
  v->Put("F3");
  form->Disconnect();
  EXPECT_TRUE(memoText().isEmpty());
  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'));
  // The old content went; the second period's line break ends the open line "Zwei".
  ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("--- ")) &&
              lines[0].endsWith(QStringLiteral(" ---")));
  EXPECT_EQ(lines[1], QStringLiteral("Eins"));
  EXPECT_EQ(lines[2], QStringLiteral("Zwei"));
  EXPECT_TRUE(lines[3].startsWith(QStringLiteral("--- ")));
  EXPECT_EQ(lines[4], QStringLiteral("3"));
}

TEST_F(TrafficViewTest, ConsoleRecordingThatCannotOpenIsReportedAndThePanelGoesOn) {
  TConsoleView* v = form->FindView<TConsoleView>();
  const QString bad = m_dir.filePath(QStringLiteral("missing/folder/log.txt"));
  TDialogsOverride::AnswerFile(TDialogs::TFileKind::Save, bad);
  v->ChooseLogFile();
  v->CheckBoxActive->setChecked(true);
  v->CheckBoxRecord->setChecked(true);
  // The helper also asserts that the terminal is connected, so a recording file that fails to open
  // must not stop the connection.
  connectWithoutPorts();
  EXPECT_FALSE(v->Cons->FileOpen());
  EXPECT_FALSE(v->Cons->RecordError.isEmpty());
  EXPECT_TRUE(v->RecordState->text().contains(QStringLiteral("log.txt")))
      << v->RecordState->text().toStdString();
  EXPECT_EQ(v->RecordFrame->palette().color(QPalette::Window), QColor(255, 0, 0))
      << "not shown as recording";
  v->Put("Sstill shown");
  v->Drain();
  EXPECT_EQ(memoText(), QStringLiteral("still shown"));
  EXPECT_FALSE(QFile::exists(bad));
}

TEST_F(TrafficViewTest, ConsoleOptionsDriveTheConsoleAndSurviveSaveAndLoad) {
  TConsoleView* v = form->FindView<TConsoleView>();
  v->CheckBoxActive->setChecked(true);
  v->CheckBoxRecord->setChecked(true);
  // Stands in for the colour dialog: it writes the choice through the reference and returns true
  // for accepted.
  Dialogs().ChooseColor = [](QColor& c) {
    c = QColor(10, 20, 30);
    return true;
  };
  v->ChooseBackColor();
  EXPECT_EQ(v->Memo->palette().color(QPalette::Base), QColor(10, 20, 30));
  EXPECT_EQ(v->ConsBackColor->Color(), QColor(10, 20, 30));
  Dialogs().ChooseColor = [](QColor& c) {
    c = QColor(200, 100, 50);
    return true;
  };
  v->ChooseTextColor();
  EXPECT_EQ(v->Memo->palette().color(QPalette::Text), QColor(200, 100, 50));
  Dialogs().ChooseFont = [](QFont& f) {
    f.setPointSize(21);
    f.setBold(true);
    return true;
  };
  v->ChooseFont();
  EXPECT_EQ(v->Memo->font().pointSize(), 21);

  const QString file = m_dir.filePath(QStringLiteral("cons.telo"));
  TDialogsOverride::AnswerFile(TDialogs::TFileKind::Save, file);
  ASSERT_TRUE(FileHandling->Save());
  // Another state, then the file again.
  v->CheckBoxActive->setChecked(false);
  v->CheckBoxRecord->setChecked(false);
  ConsoleOptions().BackColor = 0;
  // The field was written directly, so the view learns of it through this call. The loaded file
  // then has a different state to replace.
  ConsoleOptions().OnChanged();
  ASSERT_TRUE(FileHandling->OpenFile(file, false));
  EXPECT_TRUE(v->CheckBoxActive->isChecked());
  EXPECT_TRUE(v->CheckBoxRecord->isChecked());
  EXPECT_TRUE(v->Cons->Active && v->Cons->Recording);
  EXPECT_EQ(v->Memo->palette().color(QPalette::Base), QColor(10, 20, 30));
  EXPECT_EQ(v->Memo->palette().color(QPalette::Text), QColor(200, 100, 50));
  EXPECT_EQ(v->Memo->font().pointSize(), 21);
  // The font must come back with its style as well as its size.
  EXPECT_TRUE(v->Memo->font().bold());
}

// ---------------------------------------------------------------------------------------------
// Channel list

TEST_F(TrafficViewTest, ChannelListIsSortedAndClickMarksTheReaders) {
  ChannelList->ShowChannelList();
  EXPECT_TRUE(form->PanelChannelArea->isVisible());
  // With no rows the two titles stand directly below one another, 27 pixels apart.
  EXPECT_EQ(ChannelList->InputTitle->y(), 0);
  EXPECT_EQ(ChannelList->OutputTitle->y(), 27);
  EXPECT_TRUE(ChannelList->InputSet.Rows.empty());

  auto* a = new TMXNumericDisp(CurrSheet);
  a->SetSource("#12 + #5");
  auto* b = new TMXNumericDisp(CurrSheet);
  b->SetSource("#3 * 2");
  auto* c = new TMXNumericDisp(CurrSheet);
  c->SetSource("#7 + #5");
  auto* bad = new TMXNumericDisp(CurrSheet);
  bad->SetSource("#40 +");  // does not compile: in no set
  for (TMXElement* e : {a, b, c, bad}) e->show();
  form->FindView<TEditView>()->ButtonKanalliste->Click();
  const auto& rows = ChannelList->InputSet.Rows;
  ASSERT_EQ(rows.size(), 4u);
  // Six channel references in the sources, less #40 from the one that does not compile, leave
  // five. Channel 5 is read twice but has one row, so four rows remain, sorted by number and not
  // by order of creation.
  const int channels[] = {3, 5, 7, 12};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i]->Channel, channels[i]);
    // Rows are 26 pixels apart and start below the title: 26, 52, 78, 104.
    EXPECT_EQ(rows[i]->y(), 26 + 26 * i);
    EXPECT_EQ(rows[i]->ChannelLabel->text(), QStringLiteral("#%1").arg(channels[i]));
  }
  // The last row starts at 104; with its 25 pixels and a gap of 2 the output title moves to 131.
  EXPECT_EQ(ChannelList->OutputTitle->y(), 26 + 26 * 3 + 25 + 2);

  // Hover, then a click on the label of #5 marks both readers of channel 5.
  TChannelSet* five = rows[1];
  // Sent by hand, since no real mouse pointer enters the row here.
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(five, &enter);
  EXPECT_EQ(five->Color(), five->HoverColor);
  // The click lands on the label, a child of the row, and must still select the whole row.
  QTest::mouseClick(five->ChannelLabel, Qt::LeftButton);
  EXPECT_EQ(SelectedChannelSet, five);
  EXPECT_EQ(five->Color(), five->SelectedColor);
  QApplication::sendEvent(five, &enter);
  EXPECT_EQ(five->Color(), five->SelectedColor) << "hover leaves the selected row alone";
  ASSERT_EQ(EditState().QtyMarked, 2);
  EXPECT_EQ(EditState().MarkedList[0], EditCompOf(a));
  EXPECT_EQ(EditState().MarkedList[1], EditCompOf(c));

  // Another row takes the selection; the first returns to the rest colour.
  QTest::mouseClick(rows[0], Qt::LeftButton);
  EXPECT_EQ(five->Color(), TChannelSet::RestColor);
  ASSERT_EQ(EditState().QtyMarked, 1);
  EXPECT_EQ(EditState().MarkedList[0], EditCompOf(b));

  // Pressing again rebuilds: nothing selected; another mode hides the list.
  form->FindView<TEditView>()->ButtonKanalliste->Click();
  // The rows are made anew, so the selection must not keep pointing to a row of the old list.
  EXPECT_EQ(SelectedChannelSet, nullptr);
  EXPECT_EQ(ChannelList->InputSet.Rows.size(), 4u);
  form->SetMode<TRunView>();
  EXPECT_FALSE(form->PanelChannelArea->isVisible());
}

TEST_F(TrafficViewTest, ChannelListMarksTheHostOfAnAttachedReader) {
  auto* host = new TMXNumericDisp(CurrSheet);
  host->SetSource("1");
  host->show();
  // The reader is attached to the display and is not itself what gets marked; a click on its
  // channel has to lead to the host.
  auto* sub = new TAttachedMXElement(host);
  sub->InputKind = ikExpression;
  sub->SetSource("#9");
  auto* out = new TMXNumericDisp(CurrSheet);
  out->InputKind = ikOutput;
  out->SetSource("#20");
  out->show();
  auto* zero = new TMXNumericDisp(CurrSheet);
  zero->InputKind = ikOutput;
  zero->SetSource("#0");
  form->FindView<TEditView>()->ButtonKanalliste->Click();
  TChannelSet* nine = nullptr;
  // The row is looked up by channel, so the test does not depend on its place in the list.
  for (TChannelSet* r : ChannelList->InputSet.Rows)
    if (r->Channel == 9) nine = r;
  ASSERT_NE(nine, nullptr);
  nine->MouseClick();
  ASSERT_EQ(EditState().QtyMarked, 1);
  EXPECT_EQ(EditState().MarkedList[0], EditCompOf(host));
  // Output rows: channel 0 is not listed; a click marks the sender.
  ASSERT_EQ(ChannelList->OutputSet.Rows.size(), 1u);
  TChannelSet* twenty = ChannelList->OutputSet.Rows[0];
  EXPECT_EQ(twenty->Channel, 20);
  twenty->MouseClick();
  ASSERT_EQ(EditState().QtyMarked, 1);
  EXPECT_EQ(EditState().MarkedList[0], EditCompOf(out));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Replay

namespace {

class ReplayTest : public TrafficViewTest {
 protected:
  // Returns the full path of a new file in the test's folder. The file is closed on return, so the
  // replay finds the whole text on disk. It uses EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  QString write(const char* name, const QByteArray& text) {
    const QString file = m_dir.filePath(QString::fromLatin1(name));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return file;
  }
  // Runs the window until `done` or a generous deadline.
  template <class F>
  bool runUntil(F done, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QTest::qWait(10);
    // Asks once more after the loop, so a condition that came true during the last wait still
    // counts.
    return done();
  }
  void waitFinished(TReplayPort* port) {
    ASSERT_TRUE(runUntil([port] { return port->Finished(); }));
    // Handles what is still queued once the port reports its end, so the values can be read
    // afterwards.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  // Gives the first replay port in the list, or null when there is none, which the tests use to
  // show that the replay has gone.
  TReplayPort* replayPort() {
    for (TMXPort* p : TMXPort::Ports())
      if (auto* r = dynamic_cast<TReplayPort*>(p)) return r;
    return nullptr;
  }
};

TEST_F(ReplayTest, TheProjectPortsWaitUnchangedAndComeBackAfterTheReplay) {
  ASSERT_EQ(TMXPort::Ports().size(), 1u);
  TMXPort* own = TMXPort::Ports()[0];
  // Short gaps: the button plays at the recorded pace.
  const QString file = write("c.txt",
                             "TELORIN-CAPTURE 1\n"
                             "port 1 1 udp UDP\n"
                             "0 1 rx #3F41;#0SHallo\\n;\n"
                             "150 1 rx #3F42;\n"
                             "300 1 rx #4F43;\n"
                             "end 300 lost 0 0\n");
  form->FindView<TConsoleView>()->CheckBoxActive->setChecked(true);
  // From the terminal page, the way the user would: the file chosen, then played.
  TDialogsOverride::AnswerFile(TDialogs::TFileKind::Open, file);
  form->FindView<TTermView>()->ButtonReplay->Click();
  ASSERT_TRUE(Terminal->Connected);
  TReplayPort* port = replayPort();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->Speed, TReplaySpeed::Recorded);
  EXPECT_FALSE(own->Connected) << "the project's port stays out of a replay";
  EXPECT_FALSE(own->Disabled) << "and is not marked disabled for it";
  waitFinished(port);
  // Channel 3 received 41 and then 42, so the later value stands.
  EXPECT_EQ(Terminal->Kanaele[3].Value, 42);
  EXPECT_EQ(Terminal->Kanaele[4].Value, 43);
  // On the console's next tick.
  EXPECT_TRUE(runUntil([this] { return !memoText().isEmpty(); }));
  EXPECT_EQ(memoText(), QStringLiteral("Hallo\n"));
  bool ok = false;
  Terminal->Send(12, "#12F5;", ok);  // goes nowhere, and nothing breaks

  form->Disconnect();
  QApplication::processEvents();
  ASSERT_EQ(TMXPort::Ports().size(), 1u);
  // Compares the pointer: the project's own port object is back, not a new one with the same
  // settings.
  EXPECT_EQ(TMXPort::Ports()[0], own);
  EXPECT_EQ(replayPort(), nullptr);
  EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
}

// A replay says what it is: running, then ended; and the terminal page shows its port while
// it lasts, the project's port again after it.
TEST_F(ReplayTest, AReplayShowsAsRunningThenEndedAndTheTerminalShowsItsPort) {
  const QString file = write("c.txt",
                             "TELORIN-CAPTURE 1\n"
                             "port 1 1 udp UDP\n"
                             "0 1 rx #3F41;\n"
                             "1500 1 rx #3F42;\n"
                             "end 1500 lost 0 0\n");
  form->FindView<TTermView>()->CheckBoxActive->setChecked(true);
  ASSERT_TRUE(StartReplay(*form, file, false));
  TReplayPort* port = replayPort();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("Wiedergabe läuft"));
  // The replay port is listed behind the project's port at index 0, and the view moves its
  // selection there by itself.
  EXPECT_EQ(form->FindView<TTermView>()->SelectedPort, 1);
  EXPECT_TRUE(form->FindView<TTermView>()->ComboPortChoice->currentText().contains(
      QStringLiteral("Wiedergabe")))
      << form->FindView<TTermView>()->ComboPortChoice->currentText().toStdString();
  EXPECT_TRUE(port->TerminalPort);
  EXPECT_FALSE(TMXPort::Ports()[0]->TerminalPort);

  waitFinished(port);
  // The status text is brought up to date on the slow tick, called here directly so the test need
  // not wait for it.
  Terminal->SlowTick();
  EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("Wiedergabe beendet"));
  // The terminal page takes its commands on the fast tick; both recorded commands must have been
  // counted.
  Terminal->FastTick();
  EXPECT_EQ(form->FindView<TTermView>()->ReceivedCount, 2)
      << "the replay's commands on the terminal page";

  form->Disconnect();
  QApplication::processEvents();
  EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("Getrennt"));
  EXPECT_EQ(form->FindView<TTermView>()->SelectedPort, 0);
  EXPECT_TRUE(form->FindView<TTermView>()->ComboPortChoice->currentText().startsWith(
      QStringLiteral("1: ")));
  EXPECT_EQ(form->FindView<TTermView>()->ComboPortChoice->count(), 1);
  EXPECT_TRUE(TMXPort::Ports()[0]->TerminalPort);
}

// The bad line comes after a valid one. Channel 3 staying at 0, not 41, shows that the whole file
// is checked before anything is fed.
TEST_F(ReplayTest, AFaultyCaptureIsRefusedWithItsLineAndNothingIsFed) {
  const QString file = write("bad.txt",
                             "TELORIN-CAPTURE 1\n"
                             "port 1 1 udp UDP\n"
                             "0 1 rx #3F41;\n"
                             "this is not a capture line\n"
                             "end 10 lost 0 0\n");
  EXPECT_FALSE(StartReplay(*form, file, true));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains(QStringLiteral("Zeile 4"))) << messages[0].toStdString();
  EXPECT_FALSE(Terminal->Connected);
  EXPECT_EQ(Terminal->Kanaele[3].Value, 0);
  EXPECT_EQ(replayPort(), nullptr);
  // The refusal leaves the port list as it was, with the project's port alone in it.
  EXPECT_EQ(TMXPort::Ports().size(), 1u);
}

}  // namespace
