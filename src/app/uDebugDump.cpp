#include "uDebugDump.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "uMXClass.h"
#include "uMXPorts.h"
#include "uMain.h"
#include "uPortPage.h"
#include "uProjectSections.h"
#include "uRibbonButton.h"
#include "uRunSheet.h"
#include "uSheet.h"
#include "uSheetModel.h"
#include "uSheetSelect.h"
#include "uTabBar.h"
#include "uTermSheet.h"
#include "uTerminal.h"
#include "uUDPPort.h"
#include "uView.h"

TDebugDump::TDebugDump(TMainForm& form, const QString& file)
    : QObject(&form),
      m_form(form),
      m_file(file),
      m_timer(new QTimer(this)),
      m_probe(new QTimer(this)),
      // TELORIN_DEBUG_VIEW=terminal shows the active terminal view once connected;
      // TELORIN_DEBUG_SEND sends its command every second while connected.
      m_showTerminal(qgetenv("TELORIN_DEBUG_VIEW") == "terminal"),
      m_send(qgetenv("TELORIN_DEBUG_SEND").toStdString()) {
  // The probe measures how long the main thread kept the event loop waiting.
  m_probe->setTimerType(Qt::PreciseTimer);
  m_probe->setInterval(10);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  connect(m_probe, &QTimer::timeout, this, [this, clock] {
    const qint64 now = clock->elapsed();
    if (m_probeLast > 0) m_probeMaxGap = std::max(m_probeMaxGap, now - m_probeLast);
    m_probeLast = now;
  });
  m_probe->start();
  m_timer->setInterval(1000);
  connect(m_timer, &QTimer::timeout, this, [this] { everySecond(); });
  m_timer->start();
}

void TDebugDump::everySecond() {
  if (Terminal && Terminal->Connected) {
    auto* term = m_form.FindView<TTermView>();
    if (m_showTerminal && term && m_form.ActiveView() != term) {
      term->CheckBoxActive->setChecked(true);
      m_form.SetMode(term);
    }
    bool ok = false;
    if (!m_send.empty()) Terminal->Send(1, m_send, ok);
  }
  runDumpCommands();
  writeDump();
}

// Test aid: "<dump>.cmd" holds lines, read once, then removed:
//   menu Extras-path   triggers that item of the Extras menu as a click would (texts as shown,
//                      parts split by "/");
//   click NAME         presses and releases the left mouse button on the widget NAME;
//   action NAME        triggers the menu item NAME (an instrument of the edit page's menus);
//   answer TEXT        clicks the button TEXT of the open dialog;
//   file PATH          chooses PATH in the open file dialog; "file" alone cancels it.
// Each runs from the event loop, so one that opens a dialog does not hold up the next.
void TDebugDump::runDumpCommands() {
  QFile f(m_file + QStringLiteral(".cmd"));
  if (!f.open(QIODevice::ReadOnly)) return;
  const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  f.close();
  f.remove();
  for (const QString& line : lines)
    if (!line.startsWith(QStringLiteral("menu ")) && !line.trimmed().isEmpty())
      QTimer::singleShot(0, this, [this, line] { runDumpCommand(line); });
  for (const QString& line : lines) {
    if (!line.startsWith(QStringLiteral("menu "))) continue;
    QMenu* menu = m_form.ExtrasMenu;
    QAction* found = nullptr;
    for (const QString& part : line.mid(5).trimmed().split(QLatin1Char('/'))) {
      found = nullptr;
      for (QAction* a : menu ? menu->actions() : QList<QAction*>())
        if (a->text() == part) found = a;
      if (!found) break;
      menu = found->menu();
    }
    if (found && !found->menu()) found->trigger();
  }
}

void TDebugDump::runDumpCommand(const QString& line) {
  const qsizetype blank = line.indexOf(QLatin1Char(' '));
  const QString verb = blank < 0 ? line.trimmed() : line.left(blank);
  const QString arg = blank < 0 ? QString() : line.mid(blank + 1).trimmed();
  QWidget* dialog = QApplication::activeModalWidget();
  if (verb == QStringLiteral("click")) {
    auto* w = m_form.findChild<QWidget*>(arg);
    if (!w) return;
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
  } else if (verb == QStringLiteral("action")) {
    if (auto* a = m_form.findChild<QAction*>(arg)) a->trigger();
  } else if (verb == QStringLiteral("answer") && dialog) {
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
      if (b->text().remove(QLatin1Char('&')) == arg) {
        b->click();
        return;
      }
  } else if (verb == QStringLiteral("file")) {
    auto* chooser = qobject_cast<QFileDialog*>(dialog);
    if (!chooser) return;
    if (arg.isEmpty()) {
      chooser->reject();
    } else {
      // Typed into the name field as a user would (selectFile leaves a focused field alone),
      // then the dialog's own accept, which checks the name as its button does.
      const QFileInfo info(arg);
      chooser->setDirectory(info.absolutePath());
      if (auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(info.fileName());
      else
        chooser->selectFile(arg);
      static_cast<QDialog*>(chooser)->accept();
    }
  }
}

void TDebugDump::writeDump() {
  QFile f(m_file + QStringLiteral(".tmp"));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  QString out;
  out += QStringLiteral("connected=%1\n").arg(Terminal && Terminal->Connected ? 1 : 0);
  out += QStringLiteral("mode=%1\n").arg(m_form.ModeTabs ? m_form.ModeTabs->ActiveIndex() : -1);
  out += QStringLiteral("status=%1\n").arg(m_form.StatusLabel->text());
  out += QStringLiteral("lang=%1\n").arg(m_form.Language());
  out += QStringLiteral("title=%1\n").arg(m_form.windowTitle());
  // An open dialog: its title and, for a message, its text with line breaks as "\n".
  if (QWidget* dialog = QApplication::activeModalWidget()) {
    out += QStringLiteral("dialog=%1\n").arg(dialog->windowTitle());
    if (auto* box = qobject_cast<QMessageBox*>(dialog))
      out += QStringLiteral("dialog_text=%1\n")
                 .arg(box->text().replace(QLatin1Char('\n'), QStringLiteral("\\n")));
  }
  if (m_form.ModeTabs)
    out += QStringLiteral("tabs=%1\n").arg(m_form.ModeTabs->Captions.join(QLatin1Char('|')));
  // Where the UDP ports listen, so a test can give port 0 and learn what the system chose.
  QStringList udp;
  for (const TMXPort* p : TMXPort::Ports())
    if (const auto* u = dynamic_cast<const TUDPPort*>(p); u && u->BoundPort() != 0)
      udp << QString::number(u->BoundPort());
  out += QStringLiteral("udp_ports=%1\n").arg(udp.join(QLatin1Char(',')));
  // Each port's box: its mark and what it says below, line breaks as "\n".
  int n = 0;
  for (const TMXPort* p : TMXPort::Ports()) {
    const auto* box = dynamic_cast<const TPortBox*>(p->PortBox.get());
    if (!box) continue;
    const TPortMark mark = box->Mark();
    out += QStringLiteral("port%1=%2|%3|%4\n")
               .arg(++n)
               .arg(QString::fromStdString(p->Description()),
                    mark == TPortMark::Green ? QStringLiteral("green")
                    : mark == TPortMark::Red ? QStringLiteral("red")
                                             : QStringLiteral("hidden"),
                    box->HealthLabel->text().replace(QLatin1Char('\n'), QStringLiteral("\\n")));
  }
  out += QStringLiteral("sheet=%1\n").arg(CurrSheet ? CurrSheet->Index() + 1 : 0);
  // The window as the desktop has it, and where the run page's connect buttons are on the
  // screen (for tests that click with the desktop's pointer).
  out += QStringLiteral("visible=%1\n").arg(m_form.isVisible() && !m_form.isMinimized() ? 1 : 0);
  out += QStringLiteral("active=%1\n")
             .arg(QGuiApplication::applicationState() == Qt::ApplicationActive ? 1 : 0);
  if (const TRunView* run = m_form.FindView<TRunView>())
    for (const auto& [key, button] : {std::pair{"at_connect", run->ButtonConnect},
                                      std::pair{"at_disconnect", run->ButtonDisconnect}}) {
      const QPoint at = button->mapToGlobal(button->rect().center());
      out += QStringLiteral("%1=%2,%3\n").arg(QLatin1String(key)).arg(at.x()).arg(at.y());
    }
  // The longest gap of the last second, and the longest since the first second connected
  // (start-up and the project load are not counted).
  const bool connected = Terminal && Terminal->Connected;
  if (connected && m_probeRunSeconds++ > 0) m_probeRunMax = std::max(m_probeRunMax, m_probeMaxGap);
  out += QStringLiteral("gap_ms=%1\n").arg(m_probeMaxGap);
  out += QStringLiteral("stall_ms=%1\n").arg(m_probeRunMax);
  m_probeMaxGap = 0;
  if (m_form.SheetSelect)
    for (const auto& v : m_form.SheetSelect->Views) out += v->DumpText();
  if (CurrSheet) {
    for (TMXElement* e : CurrSheet->ElementList) {
      QStringList texts;
      for (const QLabel* l : e->findChildren<QLabel*>())
        if (!l->text().isEmpty()) texts << l->text();
      out += QStringLiteral("element=%1|%2\n")
                 .arg(QString::fromStdString(e->Denom), texts.join(QLatin1Char('|')));
    }
  }
  f.write(out.toUtf8());
  f.close();
  QFile::remove(m_file);
  f.rename(m_file);
  // A picture of the window beside it, when asked for (screenshots for the documentation).
  // Whole or not at all, like the dump: a reader never finds half a picture.
  if (const QByteArray shot = qgetenv("TELORIN_DEBUG_SHOT"); !shot.isEmpty()) {
    QSaveFile picture(QString::fromLocal8Bit(shot));
    if (picture.open(QIODevice::WriteOnly) && m_form.grab().save(&picture, "PNG")) picture.commit();
  }
}
