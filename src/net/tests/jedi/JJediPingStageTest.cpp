#include "net/jedi/JJediPingStage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/socket/JSocket.h"
#include "net/stage/JStageSequence.h"
#include "net/jedi/JediMessage.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "testsupport/TvqCaseNames.h"

using namespace comm::dodiv;

namespace {

struct Owner : JStageSequenceOwner {
  bool done = false;
  ZTResult result{ZTError::eNoError};
  void onSequenceSucceeded() override { done = true; }
  void onSequenceFailed(const ZTResult& r) override {
    done = true;
    result = r;
  }
  void onSequenceTimedOut() override {
    done = true;
    result = ZTError::eTimeout;
  }
};

// Runs TCP connect and the ping over a fresh non-blocking socket until the sequence reports.
ZTResult runPing(uint16_t port, std::shared_ptr<JSocket>* keep = nullptr) {
  JScheduler scheduler;
  auto socket = std::make_shared<JSocket>();
  EXPECT_FALSE(socket->create(true).isError());
  socket->setOption(JSocketOption::eIoTimeout, -1);
  Owner owner;
  JStageSequence sequence(&owner);
  auto connect = std::make_shared<JTcpConnectStage>(dodivtest::loopback(), port);
  connect->attach(socket);
  auto ping = std::make_shared<JJediPingStage>();
  ping->attach(socket);
  sequence.addStage(connect);
  sequence.addStage(ping);
  sequence.start(scheduler, 5000);
  for (int i = 0; i < 500 && !owner.done; ++i) scheduler.runOnce(10);
  EXPECT_TRUE(owner.done);
  EXPECT_EQ(scheduler.monitoredSockets(), 0u) << "every report ends the registration";
  EXPECT_EQ(socket->stageMask(), JStageBit::eTcp | JStageBit::eJediPing);
  if (keep) *keep = socket;
  return owner.result;
}

struct ReplyCase {
  const char* name;
  std::vector<std::string> segments;  // sent with a pause between them
  ZTResultCode code;
  const char16_t* messageStart;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class JediReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(JediReplyTest, ThePingStageJudgesTheReply) {
  const ReplyCase& c = GetParam();
  std::string request;
  ZTResult result;
  {
    dodivtest::LoopbackServer server([&](int32_t fd) {
      request = dodivtest::receiveUntil(fd, "\r\n\r\n");
      for (size_t i = 0; i < c.segments.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(40));
        dodivtest::sendAll(fd, c.segments[i]);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    result = runPing(server.port());
  }
  EXPECT_EQ(result.getCode(), c.code) << c.name;
  if (c.messageStart) {
    EXPECT_EQ(std::u16string(result.getMessage()).rfind(c.messageStart, 0), 0u) << c.name;
  }
  EXPECT_EQ(request, std::string(kJediPingRequest));
  EXPECT_EQ(request.size(), 39u);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, JediReplyTest,
    ::testing::Values(
        ReplyCase{"accepted", {"JEDI response=1 HTTP/1.0\r\n\r\n"}, ZTError::eNoError, nullptr},
        ReplyCase{"blanks tabs and trailing words", {"  JEDI\tresponse=1&x=y \t HTTP/1.0 more words\r\n\r\n"},
                  ZTError::eNoError, nullptr},
        ReplyCase{"split across reads", {"JEDI resp", "onse=1 HTTP/1.0\r", "\n", "\r\n"}, ZTError::eNoError, nullptr},
        ReplyCase{"response 0", {"JEDI response=0 HTTP/1.0\r\n\r\n"}, ZTError::eBadProtocol, u"JEDI ping rejected"},
        ReplyCase{"no response", {"JEDI other=1 HTTP/1.0\r\n\r\n"}, ZTError::eBadProtocol, u"JEDI ping rejected"},
        ReplyCase{"empty response", {"JEDI response= HTTP/1.0\r\n\r\n"}, ZTError::eBadProtocol,
                  u"JEDI ping rejected"},
        ReplyCase{"no version", {"JEDI response=1\r\n\r\n"}, ZTError::eBadProtocol, u"Malformed JEDI message"},
        ReplyCase{"lower-case verb", {"jedi response=1 HTTP/1.0\r\n\r\n"}, ZTError::eBadProtocol,
                  u"Malformed JEDI message"},
        ReplyCase{"HTTP/1.1", {"JEDI response=1 HTTP/1.1\r\n\r\n"}, ZTError::eBadProtocol, u"Malformed JEDI message"},
        ReplyCase{"closed before the empty line", {"JEDI response=1 HTTP/1.0\r\n"}, ZTError::eEnd, nullptr},
        ReplyCase{"closed at once", {}, ZTError::eEnd, nullptr}), tvqtest::CaseNames());

TEST(JediPingTest, WhatFollowsTheEmptyLineStaysInTheSocket) {
  dodivtest::LoopbackServer server([](int32_t fd) {
    dodivtest::receiveUntil(fd, "\r\n\r\n");
    dodivtest::sendAll(fd, "JEDI response=1 HTTP/1.0\r\n\r\nNEXT\n");
    dodivtest::receiveUntil(fd, "bye");
  });
  std::shared_ptr<JSocket> socket;
  EXPECT_FALSE(runPing(server.port(), &socket).isError());
  socket->setOption(JSocketOption::eIoTimeout, 2000);
  char line[16];
  uint32_t consumed = 0;
  ASSERT_FALSE(socket->readLine(line, sizeof(line), consumed, nullptr).isError());
  EXPECT_STREQ(line, "NEXT");
  uint32_t written = 0;
  socket->write("bye", 3, written);
}

TEST(JediPingTest, AConnectToAClosedPortFailsTheChain) {
  int32_t listener = pal::net::listenTcp(dodivtest::loopback(), 0, 1);
  uint32_t address = 0;
  uint16_t port = 0;
  pal::net::localName(listener, address, port);
  pal::net::closeSocket(listener);
  EXPECT_EQ(runPing(port).getCode(), ZTNetworkError::eConnectError);
}

TEST(JediMessageTest, PairsWithoutEqualsAreSkipped) {
  JediMessage message;
  ASSERT_FALSE(message.parse(ZTString(u"JEDI a=1&lonely&b=x%20y HTTP/1.0")).isError());
  ZTString value;
  EXPECT_TRUE(message.hasValue(ZTString(u"a"), value));
  EXPECT_EQ(value, u"1");
  EXPECT_TRUE(message.hasValue(ZTString(u"b"), value));
  EXPECT_EQ(value, u"x y");
  EXPECT_FALSE(message.hasValue(ZTString(u"lonely"), value));
  EXPECT_EQ(message.query().size(), 2u);
}

TEST(JediMessageTest, MalformedForms) {
  for (const char16_t* line : {u"", u"   ", u"JEDI", u"JEDI q=1", u"JEDI q=1 ", u"JEDIX q=1 HTTP/1.0"}) {
    JediMessage message;
    EXPECT_EQ(message.parse(ZTString(line)).getCode(), ZTError::eBadProtocol);
  }
}

}  // namespace
