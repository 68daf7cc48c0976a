// The crypto handler against the openssl command line's own server and client on 127.0.0.1: a
// handshake, the version exchange and data both ways, then the close message.
#include <gtest/gtest.h>

#include "comm/tests/CommTestSupport.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "comm/tests/io/crypto/CryptoTestSupport.h"
#include "pal/net/PalSocket.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"

namespace {

using comm::io::crypto::kClientRole;
using cryptotest::Side;
namespace hs = comm::io::crypto::HandshakeState;

constexpr int kPollMs = 20;

using dodivtest::loopback;
using dodivtest::sendAll;

std::string textOf(const comm::stack::StackPacket& packet) {
  commtest::Bytes bytes = commtest::payloadOf(packet);
  return std::string(bytes.begin(), bytes.end());
}

// Moves bytes between the handler and the socket until `done` holds, the peer hangs up, or the
// long time-out passes. False unless `done` held.
bool drive(Side& side, int32_t socket, const std::function<bool()>& done) {
  for (uint32_t waited = 0; waited < tvqtest::kLongMs; waited += kPollMs) {
    // Pulled until empty, as the device stack does: the handshake's last records come first.
    for (comm::stack::PacketList out = side.pull(); !out.empty(); out = side.pull())
      for (const auto& packet : out)
        if (packet && !sendAll(socket, textOf(*packet))) return done();
    if (done()) return true;
    pal::net::PollEntry entry{socket, pal::net::kReadable, 0};
    if (pal::net::poll(&entry, 1, kPollMs) <= 0) continue;
    uint8_t buffer[16384];
    int64_t n = pal::net::receive(socket, buffer, sizeof(buffer));
    if (n <= 0) return done();
    comm::stack::PacketList packets{commtest::packet(commtest::Bytes(buffer, buffer + n))};
    side.chain.push(packets);
  }
  return done();
}

class TlsPeerTest : public commtest::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    if (!tvqtest::shellRun("command -v openssl")) GTEST_SKIP() << "the openssl command line is not installed";
    ASSERT_TRUE(cryptotest::TestPki::instance().ok());
  }
  void TearDown() override {
    if (socket_ >= 0) pal::net::closeSocket(socket_);
    LoggingTest::TearDown();
  }
  std::string file(const std::string& name) const { return pki().folder().file(name); }
  static const cryptotest::TestPki& pki() { return cryptotest::TestPki::instance(); }
  void writeFile(const std::string& name, const std::string& text) const {
    pki().folder().write(name, commtest::Bytes(text.begin(), text.end()));
  }
  // s_server ends the connection when its input ends: the input is the file, then nothing until
  // the test is done (see finish()).
  std::string serverInput(const std::string& name) {
    static int runs = 0;
    doneFlag_ = "done-" + std::to_string(++runs);
    return "{ cat " + file(name) + "; while [ ! -e " + file(doneFlag_) + " ]; do sleep 0.05; done; } | ";
  }
  void finish() const { writeFile(doneFlag_, ""); }
  // Starts the command through the shell; its pid.
  int32_t start(const std::string& command) { return tvqtest::spawnProgram("/bin/sh", {"-c", command}).pid; }
  bool connectTo(uint16_t port) {
    return tvqtest::eventually([&] {
      if (socket_ >= 0) pal::net::closeSocket(socket_);
      socket_ = pal::net::createSocket(true);
      return pal::net::connect(socket_, loopback(), port) == 0;
    });
  }

  std::shared_ptr<pal::ManualClock> manual = std::make_shared<pal::ManualClock>();
  comm::AdjustedTime time{manual};
  cryptotest::TestAgent agent{manual};
  int32_t socket_ = -1;
  std::string doneFlag_;
};

TEST_F(TlsPeerTest, ClientHandlerTalksToOpensslServer) {
  const uint16_t port = dodivtest::freePort();
  // The server's first plaintext answers the version exchange, then carries data.
  writeFile("server-in.bin", "OKfrom s_server");
  int32_t pid = start(serverInput("server-in.bin") + "openssl s_server -accept 127.0.0.1:" + std::to_string(port) +
                      " -cert " + pki().serverCert + " -key " + pki().serverKey + " -quiet -naccept 1 > " +
                      file("server-out.bin") + " 2>" + file("server-err.txt"));
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(connectTo(port)) << "s_server did not start listening";

  Side client(kClientRole, &time);
  ASSERT_EQ(client.build(u"127.0.0.1").getCode(), ZTError::eNoError);
  client.send("from the handler");
  EXPECT_TRUE(drive(client, socket_, [&] { return client.received() == "from s_server"; }))
      << "received <" << client.received() << ">; s_server said: " << pki().text("server-err.txt");
  EXPECT_EQ(client.state(), hs::eEstablished);
  EXPECT_TRUE(client.handler->handle()->isPeerVerified());

  client.handler->handleInbound(comm::io::stack::ShutdownEvent());
  EXPECT_TRUE(drive(client, socket_, [&] { return client.handler->isFinished(); }));
  pal::net::shutdownSocket(socket_, pal::net::kShutSend);
  finish();
  EXPECT_EQ(tvqtest::reapChild(pid), 0) << "s_server ended with the connection";
  EXPECT_EQ(pki().text("server-out.bin"), std::string("\x00\x02", 2) + "from the handler")
      << "s_server received the version, then the data";
}

TEST_F(TlsPeerTest, ServerHandlerTalksToOpensslClientThatVerifiesIt) {
  int32_t listener = pal::net::listenTcp(loopback(), 0, 1);
  uint32_t address = 0;
  uint16_t port = 0;
  ASSERT_TRUE(pal::net::localName(listener, address, port));
  writeFile("client-in.bin", std::string("\x00\x02", 2) + "from s_client");
  int32_t pid = start("exec openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " -CAfile " + pki().caFile +
                      " -verify_return_error -verify_ip 127.0.0.1 -quiet < " + file("client-in.bin") + " > " +
                      file("client-out.bin") + " 2>" + file("client-err.txt"));
  ASSERT_GT(pid, 0);
  pal::net::PollEntry entry{listener, pal::net::kReadable, 0};
  ASSERT_EQ(pal::net::poll(&entry, 1, static_cast<int32_t>(tvqtest::kLongMs)), 1) << "s_client did not connect";
  socket_ = pal::net::accept(listener);
  pal::net::closeSocket(listener);
  ASSERT_GE(socket_, 0);

  Side server(0, &time);
  ASSERT_EQ(server.build().getCode(), ZTError::eNoError);
  server.send("from the handler");
  EXPECT_TRUE(drive(server, socket_, [&] { return server.received() == "from s_client"; }))
      << "received <" << server.received() << ">; s_client said: " << pki().text("client-err.txt");
  EXPECT_EQ(server.state(), hs::eEstablished);

  server.handler->handleInbound(comm::io::stack::ShutdownEvent());
  EXPECT_TRUE(drive(server, socket_, [&] { return server.handler->isFinished(); }));
  EXPECT_GE(tvqtest::reapChild(pid), 0) << "s_client ended after the close message";
  EXPECT_EQ(pki().text("client-out.bin"), "OKfrom the handler");
}

TEST_F(TlsPeerTest, ClientHandlerRefusesOpensslServerWithUntrustedCertificate) {
  const uint16_t port = dodivtest::freePort();
  writeFile("rogue-in.bin", "OK");
  int32_t pid =
      start(serverInput("rogue-in.bin") + "openssl s_server -accept 127.0.0.1:" + std::to_string(port) + " -cert " +
            file("rogue.pem") + " -key " + file("rogue.key") + " -quiet -naccept 1 > /dev/null 2>&1");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(connectTo(port));
  Side client(kClientRole, &time);
  ASSERT_EQ(client.build(u"127.0.0.1").getCode(), ZTError::eNoError);
  EXPECT_TRUE(drive(client, socket_, [&] { return client.state() == hs::eClosed; }));
  ASSERT_EQ(client.owner.codes.size(), 1u);
  EXPECT_EQ(client.owner.codes[0], ZTError::eIOError);
  pal::net::closeSocket(socket_);
  socket_ = -1;
  finish();
  EXPECT_GE(tvqtest::reapChild(pid), 0);
}

}  // namespace
