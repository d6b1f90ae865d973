/*
 * Switches the program's language at run time and checks which texts change with it. The fixture
 * builds a tree of German widgets and installs a refresh callback that walks the tree with the
 * catalogue in force before the switch. A test then calls SetLanguage and reads the widgets back.
 * The last two tests instead build status and error texts after each switch, from plain values
 * that hold no language. TLanguage is a single shared instance, so the fixture has to undo its
 * changes after each test.
 */
#include "uRetranslate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "uLangUpdate.h"
#include "uLinkStats.h"
#include "uPortPage.h"
#include "uPortStatus.h"
#include "uTabBar.h"
#include "uView.h"

namespace {

// The literals are read as UTF-8, so "Ö", two bytes in the source, becomes one character and
// compares equal to the widget's text.
QString u(const char* s) {
  return QString::fromUtf8(s);
}

// Widgets built with German texts, switched through the program's catalogues the way the
// window does it: the walk runs as the switch's refresh, with the catalogue of before.
const char* const kHelp =
    "Texte auf Kanal #0 erscheinen in der Konsole. Zeilenumbrüche werden mit \"\\n\" erzeugt.";

class Retranslate : public testing::Test {
 protected:
  void SetUp() override {
    root = std::make_unique<QWidget>();
    label = new QLabel(u("Öffnen"), root.get());
    data = new QLabel(u("Rampe"), root.get());  // a user's name: no catalogue entry
    check = new QCheckBox(u("Kompilierstatus"), root.get());
    check->setToolTip(u("Speichern"));
    combo = new QComboBox(root.get());
    combo->addItems({u("Keine"), u("Gerade")});
    tabs = new TTabBar(root.get(), 2);
    // Captions and widths match index by index, and both are set before ArrangeTabs runs.
    tabs->Captions = {u("Ausführen"), u("Bearbeiten")};
    tabs->Widths = {100, 100};
    tabs->ArrangeTabs();
    menu = new QMenu(root.get());
    menu->addAction(u("Einstellungen"));
    help = ribbon::HelpText(root.get(), u(kHelp), QRect(0, 0, 200, 60));
    board = new QPlainTextEdit(u("Getrennt"), root.get());  // what a board sent: data
    skipped = new QWidget(root.get());
    skippedLabel = new QLabel(u("Neu"), skipped);
    // PreviousCatalogue is read when the callback runs, not here, because the widgets then still
    // show the language being left. The predicate names only the container, yet the label inside
    // it must keep its text too, so a match leaves out the whole subtree.
    TLanguage::Instance().Callbacks.Refresh = [this] {
      TRetranslator(TLanguage::Instance().PreviousCatalogue())
          .Run(root.get(), [this](const QObject* o) { return o == skipped; });
    };
  }
  // Runs even when an ASSERT ended the test early. The callback holds a pointer to this fixture,
  // which is destroyed next, so if it stayed installed a later switch would reach dead widgets.
  void TearDown() override {
    TLanguage& l = TLanguage::Instance();
    l.Callbacks = {};
    l.ClearCatalogue();
    l.LanguageCode = "nn";
  }

  // Owns the widgets parented to it; the raw pointers below are valid only while it lives.
  std::unique_ptr<QWidget> root;
  QLabel* label;
  QLabel* data;
  QCheckBox* check;
  QComboBox* combo;
  TTabBar* tabs;
  QMenu* menu;
  ribbon::THelpText* help;
  QPlainTextEdit* board;
  QWidget* skipped;
  QLabel* skippedLabel;
};

TEST_F(Retranslate, EveryKindOfTextFollowsAndComesBack) {
  struct Step {
    const char* code;
    const char* label;
    const char* check;
    const char* tip;
    const char* item;
    const char* tab;
    const char* action;
    const char* help;
  };
  // The order matters, as each step starts from the texts the one before left: "Gerade" becomes
  // "Even", then "偶校验", then "Gerade" again. The last row repeats the texts of SetUp, which proves
  // the round trip.
  const Step steps[] = {
      {"en", "Open", "Compile status", "Save", "Even", "Edit", "Settings",
       "Texts on channel #0 appear in the console. \"\\n\" starts a new line."},
      {"zh", "打开", "编译状态", "保存", "偶校验", "编辑", "设置",
       "通道 #0 上的文本显示在控制台中。用“\\n”换行。"},
      {"de", "Öffnen", "Kompilierstatus", "Speichern", "Gerade", "Bearbeiten", "Einstellungen",
       kHelp},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(TLanguage::Instance().SetLanguage(s.code)) << s.code;
    EXPECT_EQ(label->text(), u(s.label)) << s.code;
    EXPECT_EQ(check->text(), u(s.check)) << s.code;
    EXPECT_EQ(check->toolTip(), u(s.tip)) << s.code;
    EXPECT_EQ(combo->itemText(1), u(s.item)) << s.code;
    EXPECT_EQ(tabs->Captions.value(1), u(s.tab)) << s.code;
    EXPECT_EQ(menu->actions().value(0)->text(), u(s.action)) << s.code;
    EXPECT_EQ(help->toPlainText(), u(s.help)) << s.code;
    // "Getrennt" does have a translation, as the next test shows, so it stays here because of the
    // widget that holds it, not for want of an entry.
    EXPECT_EQ(board->toPlainText(), u("Getrennt")) << s.code;
    EXPECT_EQ(data->text(), u("Rampe")) << s.code;
    EXPECT_EQ(skippedLabel->text(), u("Neu")) << s.code;
  }
}

// A text the program sets after a switch, in that language, is traced back through the
// catalogue it came from: the next switch still finds its source.
TEST_F(Retranslate, TextSetInTheLanguageInForceFollowsTheNextSwitch) {
  ASSERT_TRUE(TLanguage::Instance().SetLanguage("en"));
  label->setText(QCoreApplication::translate("TMainForm", "Getrennt"));
  // Without an entry, translate would return the German source, and the next switch would no
  // longer start from an English text.
  ASSERT_EQ(label->text(), u("Disconnected"));
  ASSERT_TRUE(TLanguage::Instance().SetLanguage("zh"));
  EXPECT_EQ(label->text(), u("未连接"));
  // Set to a user's text in between: left as it is.
  label->setText(u("Pumpe 2"));
  // The label's earlier source must not come back: the lookup goes by the text shown now, and
  // "Pumpe 2" matches nothing.
  ASSERT_TRUE(TLanguage::Instance().SetLanguage("de"));
  EXPECT_EQ(label->text(), u("Pumpe 2"));
}

// A port's counts and the age of its last command are written as the language writes numbers.
TEST_F(Retranslate, PortStatusNumbersFollowTheLanguage) {
  // BytesOut is left unset and is expected to read as 0.
  TLinkStats stats;
  stats.BytesIn = 9000;
  stats.CommandsIn = 26652;
  stats.CommandsOut = 5599;
  // Milliseconds, shown as seconds with one decimal: 3000 gives "3.0", or "3,0" in German.
  stats.MsSinceLastCommand = 3000;
  const struct {
    const char* code;
    const char* received;
    const char* last;
  } cases[] = {
      {"en", "Received: 9,000 B, 26,652 commands · Sent: 0 B, 5,599 commands",
       "Last command: 3.0 s ago"},
      {"zh", "已接收：9,000 B，26,652 条命令 · 已发送：0 B，5,599 条命令",
       "最后一条命令：3.0 秒前"},
      {"de", "Empfangen: 9.000 B, 26.652 Befehle · Gesendet: 0 B, 5.599 Befehle",
       "Letzter Befehl: vor 3,0 s"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(TLanguage::Instance().SetLanguage(c.code)) << c.code;
    const QStringList lines = TPortBox::HealthText(stats).split(QLatin1Char('\n'));
    // Stops the test before lines[3] could be read past the end of a shorter list.
    ASSERT_EQ(lines.size(), 4) << c.code;
    EXPECT_EQ(lines[0], u(c.received)) << c.code;
    EXPECT_EQ(lines[3], u(c.last)) << c.code;
  }
}

// A library's reason is said in the language, its own words kept in parentheses, and the hint
// follows in the same language.
TEST_F(Retranslate, PortFaultsAreSaidInTheLanguageWithTheLibrarysWords) {
  // Both errors are built once, before any switch, so Text has to choose its words when it is
  // called. The address and the library's sentence go in unchanged; the fault, reason and hint are
  // worded in the language in force.
  const TConnectError lost{TConnectFault::NoAnswer, "127.0.0.1:8883", "The connection was lost.",
                           TConnectReason::ConnectionLost, TConnectHint::BrokerWantsTls};
  const TConnectError refused{TConnectFault::BrokerRefused, "broker.lan:1883",
                              "Connection Refused: not authorised.",
                              TConnectReason::RefusedNotAuthorised, TConnectHint::CheckLogin};
  const struct {
    const char* code;
    const char* lost;
    const char* refused;
  } cases[] = {
      {"en",
       "No answer from 127.0.0.1:8883: the far end closed the connection (The connection was "
       "lost.). Does the broker require TLS?",
       "Broker broker.lan:1883 refuses the login: not authorised (Connection Refused: not "
       "authorised.). Are the user name and password right?"},
      {"zh",
       "127.0.0.1:8883 无响应：对方关闭了连接（The connection was lost.）。代理服务器是否要求 "
       "TLS？",
       "代理服务器 broker.lan:1883 拒绝登录：未获授权（Connection Refused: not "
       "authorised.）。用户名和密码是否正确？"},
      {"de",
       "Keine Antwort von 127.0.0.1:8883: die Gegenseite hat die Verbindung beendet (The "
       "connection was lost.). Verlangt der Broker TLS?",
       "Broker broker.lan:1883 lehnt die Anmeldung ab: keine Berechtigung (Connection Refused: "
       "not authorised.). Stimmen Benutzername und Passwort?"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(TLanguage::Instance().SetLanguage(c.code)) << c.code;
    EXPECT_EQ(lost.Text(), u(c.lost)) << c.code;
    EXPECT_EQ(refused.Text(), u(c.refused)) << c.code;
  }
}

}  // namespace
