#include "uCommandFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FramingCases.h"

namespace {

std::vector<Framed> stream(const std::vector<std::string>& chunks, bool endStream = false) {
  TCommandFramer framer;
  std::vector<Framed> out;
  auto sink = [&](std::string_view c, bool d) { out.push_back({std::string(c), d}); };
  for (const auto& c : chunks) framer.FeedStream(c.data(), c.size(), sink);
  if (endStream) framer.EndStream(sink);
  return out;
}

std::vector<Framed> packets(const std::vector<std::string>& datagrams) {
  TCommandFramer framer;
  std::vector<Framed> out;
  auto sink = [&](std::string_view c, bool d) { out.push_back({std::string(c), d}); };
  for (const auto& p : datagrams) framer.FeedPacket(p.data(), p.size(), sink);
  return out;
}

using Case = FramingCase;
const std::string& longValue = FramingLongValue;
const std::string& cmd255 = FramingCmd255;

class StreamFraming : public testing::TestWithParam<Case> {};
class PacketFraming : public testing::TestWithParam<Case> {};

TEST_P(StreamFraming, CutsCommands) {
  EXPECT_EQ(stream(GetParam().input), GetParam().expected) << GetParam().what;
}

TEST_P(PacketFraming, CutsCommands) {
  EXPECT_EQ(packets(GetParam().input), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Serial, StreamFraming, testing::ValuesIn(SerialFramingCases()),
                         FramingCaseName);

INSTANTIATE_TEST_SUITE_P(
    Udp, PacketFraming,
    testing::Values(
        Case{"several in one datagram", {"#1F1;#2F2;"}, {{"#1F1;", true}, {"#2F2;", true}}},
        Case{"noise around", {"xx#3F3;yy"}, {{"#3F3;", true}}},
        Case{"never across datagrams", {"#5F1", "2;"}, {}},
        Case{"first byte # dispatches", {"/", "#3F1;"}, {{"#3F1;", true}}},
        Case{"silent inside a datagram", {"a/#3F1;"}, {{"#3F1;", false}}},
        Case{"overlong drops the rest of the datagram",
             {"#1S" + longValue + ";#2F1;", "#3F3;"},
             {{"#3F3;", true}}}),
    FramingCaseName);

TEST(StreamFraming, FailedReadCompletesTheCommandInProgress) {
  EXPECT_EQ(stream({"#9F42"}, true), (std::vector<Framed>{{"#9F42;", true}}));
  EXPECT_TRUE(stream({"noise"}, true).empty());
}

TEST(StreamFraming, EveryByteValueIsSafe) {
  std::string all;
  for (int round = 0; round < 4; ++round)
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Each round holds one command: "#", the bytes up to ";" without the control bytes, ";".
  std::string one = "#";
  for (int b = '#' + 1; b <= ';'; ++b) one.push_back(static_cast<char>(b));
  const auto out = stream({all, all});
  EXPECT_EQ(out, std::vector<Framed>(8, Framed{one, true}));
}

TEST(Framing, CountsTheCommandsItDiscardsForLength) {
  TCommandFramer framer;
  auto sink = [](std::string_view, bool) {};
  const std::string over = "#1S" + longValue + ";";
  framer.FeedStream(over.data(), over.size(), sink);
  framer.FeedStream(cmd255.data(), cmd255.size(), sink);  // 255 is still fine
  EXPECT_EQ(framer.Overlong, 1u);
  // In a datagram the first overlong one ends the walk: one counted, the rest not looked at.
  const std::string datagram = over + over;
  framer.FeedPacket(datagram.data(), datagram.size(), sink);
  EXPECT_EQ(framer.Overlong, 2u);
}

}  // namespace
