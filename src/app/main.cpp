#include <QApplication>
#include <QLabel>

#include "uTerminal.h"

// Placeholder window until the main form exists.
int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  TTerminal terminal;
  Terminal = &terminal;
  QLabel label(QStringLiteral("Telorin"));
  label.resize(400, 200);
  label.show();
  return app.exec();
}
