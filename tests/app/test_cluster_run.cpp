// One rig across a broker cluster: the real programs on a two-node RabbitMQ cluster (started
// once per test run by rabbitmq_cluster.sh in the build's folder, or TELORIN_RABBIT_DIR). A
// gateway without a window has a serial board and bridges it on node 2; a panel names both
// nodes in its host list and starts on node 1. When node 1 is killed the panel moves to
// node 2 by itself, and what it sends still reaches the board.
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "ProgramDump.h"
#include "SocatPair.h"

namespace {

long counterShown(const ProgramProcess::Dump& d) {
  const auto it = d.find(QStringLiteral("element:Zähler"));
  if (it == d.end()) return -1;
  bool ok = false;
  const long v = it->second.section(QLatin1Char('|'), 0, 0).toLong(&ok);
  return ok ? v : -1;
}

QByteArray crlf(std::string s) {
  return QByteArray::fromStdString(s).replace("\n", "\r\n");
}

QByteArray mqttSection(const std::string& host, const std::string& port, const std::string& sub,
                       const std::string& pub, bool bridge) {
  return crlf("MXMQTTPORT\ndisabled false\nhost \"" + host + "\"\nport \"" + port +
              "\"\nclientId \"\"\nuser \"\"\npassword \"\"\ntls false\ncaFile \"\"\n"
              "mode commands\nsubTopic \"" +
              sub + "\"\npubTopic \"" + pub + "\"\nqos 1\nretain false\nbridge " +
              (bridge ? "true" : "false") + "\nfilterActive false\nfilterBounds x=50 y=999\n");
}

QByteArray serialSection(const std::string& path) {
  return crlf("MXCOMPORT\ndisabled false\nport \"" + path +
              "\"\nbaudrate 115200\ndatabit 8\nparity \"N\"\nstopbit 0\nfilterActive false\n"
              "filterBounds x=50 y=999\n");
}

// The demo project with its UDP section replaced by `ports`.
QByteArray demoWithPorts(const QByteArray& ports) {
  QFile in(QStringLiteral(DEMO_PROJECT));
  if (!in.open(QIODevice::ReadOnly)) return {};
  QByteArray text = in.readAll();
  const qsizetype from = text.indexOf("MXUDPPORT\r\n");
  const qsizetype to = text.indexOf("MXSHEET\r\n");
  if (from < 0 || to < from) return {};
  return text.replace(from, to - from, ports);
}

struct Cluster {
  std::string Port1, Port2;
  pid_t Node1 = 0;
  bool Read() {
    QByteArray dir = qgetenv("TELORIN_RABBIT_DIR");
    if (dir.isEmpty()) dir = RABBIT_DIR;
    std::ifstream ports(dir.toStdString() + "/ports");
    std::ifstream pids(dir.toStdString() + "/pids");
    return static_cast<bool>(ports >> Port1 >> Port2) && static_cast<bool>(pids >> Node1);
  }
};

TEST(MqttCluster, PanelMovesToTheSecondNodeWhenTheFirstDiesAndItsSendsArrive) {
  Cluster cluster;
  if (!cluster.Read()) GTEST_SKIP() << "no RabbitMQ cluster (rabbitmq-server not installed)";
  if (!SocatPair::Available()) GTEST_SKIP() << "socat is not installed";
  ProgramProcess gateway;
  ProgramProcess panel;
  SocatPair board;
  ASSERT_TRUE(board.Start(gateway.Dir.path().toStdString()));

  const QString gatewayProject =
      gateway.WriteFile(QStringLiteral("gateway.telo"),
                        "MXGENERAL\r\nversion \"V1.1\"\r\n" + serialSection(board.Near) +
                            mqttSection("127.0.0.1", cluster.Port2, "rig/in", "rig/out", true) +
                            "MXSHEET\r\nname \"Gateway\"\r\n");
  ASSERT_TRUE(
      gateway.Start(QStringLiteral(TELORIN_BIN), {gatewayProject, QStringLiteral("-headless")}));
  const std::string second = "127.0.0.1:" + cluster.Port2;
  const QByteArray project = demoWithPorts(mqttSection("127.0.0.1:" + cluster.Port1 + ", " + second,
                                                       "1883", "rig/out", "rig/in", false));
  ASSERT_FALSE(project.isEmpty());
  ASSERT_TRUE(panel.Start(
      QStringLiteral(TELORIN_BIN),
      {panel.WriteFile(QStringLiteral("panel.telo"), project), QStringLiteral("-connect")},
      {{QStringLiteral("TELORIN_DEBUG_SEND"), QStringLiteral("#12F5;")}}));

  long next = 100;
  // The board's values reach the panel through node 2, the cluster and node 1.
  auto boardReachesPanel = [&] {
    const long first = next + 1;
    const auto d = panel.WaitFor([&](const auto& d) {
      if (counterShown(d) >= first) return true;
      board.Write("#3F" + std::to_string(++next) + ";");
      return false;
    });
    return counterShown(d) >= first;
  };
  // The panel's command, sent once a second, reaches the board the other way.
  auto panelReachesBoard = [&] {
    std::string got;
    QDeadlineTimer deadline(60000);
    while (got.find("#12F5;") == std::string::npos && !deadline.hasExpired())
      got += board.Read(1, 200);
    return got.find("#12F5;") != std::string::npos;
  };
  ASSERT_TRUE(boardReachesPanel()) << "the board's value did not reach the panel";
  ASSERT_TRUE(panelReachesBoard()) << "the panel's command did not reach the board";
  auto d = panel.WaitFor([](const auto& d) {
    return d.count(QStringLiteral("port1")) &&
           d.at(QStringLiteral("port1")).contains(QStringLiteral("|green|"));
  });
  EXPECT_TRUE(d[QStringLiteral("port1")].contains(QStringLiteral("Verbunden mit 127.0.0.1:") +
                                                  QString::fromStdString(cluster.Port1)))
      << d[QStringLiteral("port1")].toStdString();

  // Node 1 dies; the panel's host list takes it to node 2.
  QElapsedTimer moved;
  moved.start();
  ASSERT_EQ(::kill(cluster.Node1, SIGKILL), 0);
  d = panel.WaitForNext([&](const auto& d) {
    return d.count(QStringLiteral("port1")) &&
           d.at(QStringLiteral("port1")).contains(QStringLiteral("|green|")) &&
           d.at(QStringLiteral("port1"))
               .contains(QStringLiteral("Verbunden mit ") + QString::fromStdString(second));
  });
  const QString box = d[QStringLiteral("port1")];
  ASSERT_TRUE(box.contains(QStringLiteral("Verbunden mit ") + QString::fromStdString(second)))
      << box.toStdString();
  std::printf("the panel showed node 2 in its box %.1f s after node 1 was killed\n",
              moved.elapsed() / 1000.0);
  RecordProperty("moved_ms", std::to_string(moved.elapsed()));
  // Nothing it sent meanwhile was counted lost; its commands and the board's values flow on.
  EXPECT_TRUE(box.contains(QStringLiteral("Senden 0 Befehle"))) << box.toStdString();
  board.Read(1 << 16, 300);  // what came before the move
  EXPECT_TRUE(panelReachesBoard()) << "the panel's command did not reach the board on node 2";
  EXPECT_TRUE(boardReachesPanel()) << "the board's value did not reach the panel on node 2";
  EXPECT_TRUE(panel.Close());
  EXPECT_TRUE(gateway.Close());
}

}  // namespace
