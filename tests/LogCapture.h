#pragma once

#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

// Takes every Qt message while it lives, from the thread that made it (the main thread's
// tests); the previous handler comes back after it. One at a time.
class LogCapture {
 public:
  struct TLine {
    QtMsgType Type;
    std::string Category;
    std::string Text;
  };
  std::vector<TLine> Lines;

  LogCapture() {
    current() = this;
    m_previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
          current()->Lines.push_back(
              {type, context.category ? context.category : "", text.toStdString()});
        });
  }
  ~LogCapture() {
    qInstallMessageHandler(m_previous);
    current() = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

 private:
  static LogCapture*& current() {
    static LogCapture* c = nullptr;
    return c;
  }
  QtMessageHandler m_previous;
};
