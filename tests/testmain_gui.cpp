#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "uDialogs.h"

namespace {

// Each test gets its own empty per-user configuration folder: the window writes its settings
// file there at shutdown, and the next test must not start from them (nor the user's own).
class FreshConfigFolder : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", m_dir->path().toLocal8Bit());
  }
  std::unique_ptr<QTemporaryDir> m_dir;
};

// A dialog no test answered would wait for a user until the test times out: it fails the
// test at once and counts as cancelled.
void RefuseUnansweredDialogs() {
  TDialogs& d = Dialogs();
  d.Message = [](const QString& text, TDialogs::TLevel) {
    ADD_FAILURE() << "unanswered message: " << text.toStdString();
  };
  d.AskSave = [](const QString& question) {
    ADD_FAILURE() << "unanswered question: " << question.toStdString();
    return TDialogs::TSaveAnswer::Cancel;
  };
  d.AskOverwrite = [](const QString& question) {
    ADD_FAILURE() << "unanswered question: " << question.toStdString();
    return TDialogs::TOverwriteAnswer::Cancel;
  };
  d.ChooseFile = [](TDialogs::TFileKind, const QString& title, const QString&, const QString&,
                    QString&) {
    ADD_FAILURE() << "unanswered file dialog: " << title.toStdString();
    return false;
  };
  d.ChooseColor = [](QColor&) {
    ADD_FAILURE() << "unanswered colour dialog";
    return false;
  };
  d.ChooseFont = [](QFont&) {
    ADD_FAILURE() << "unanswered font dialog";
    return false;
  };
}

}  // namespace

// Widget tests run on the offscreen platform unless the caller chose another one.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshConfigFolder);
  RefuseUnansweredDialogs();
  return RUN_ALL_TESTS();
}
