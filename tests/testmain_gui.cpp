#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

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

}  // namespace

// Widget tests run on the offscreen platform unless the caller chose another one.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshConfigFolder);
  return RUN_ALL_TESTS();
}
