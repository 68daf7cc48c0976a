// A plug-in process joining the loopback multicast stand-in through the real comm process: the
// stand-in initial plug-in asks the comm process's "MSessionProvider" for a session and joins it;
// the comm process's connection is the production one (the network layer's TLS and JEDI ping,
// then the io stack's TLS), which the stand-in's wire front peels. The stand-in drops the
// connection: the plug-in's listener hears it go and come back when the session is resumed (kind
// 3) over the link it had, which the leave then reaches. Killed and restarted, the stand-in has
// lost the participant: it refuses the resume and the plug-in hears the session end. Against a
// server that never answers, an orderly stop cancels the plug-in's waiting join.
// With a second plug-in process (the stand-in again, as the host process): a channel packet from
// one plug-in process reaches the other through the comm process and the stand-in, and the first
// one's broker call through the comm process's RPC manager is answered by the gateway stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CommRootSupport.h"
#include "GatewayStandInProcess.h"
#include "NobodyRoot.h"
#include "pal/process/PalProcess.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalHandle.h"
#include "pal/wait/PalWait.h"
#include "session/tests/mcapi/McapiTestSupport.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"
#include "testsupport/TvqTempFolder.h"

namespace mcastcomm {

using e2e::wholeFile;
using e2e::within;

constexpr int64_t kSession = 4762;
constexpr int32_t kServerId = 7;

size_t count(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

class McastCommProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::prepareCommRoot(root_, pki_.path());
    std::ofstream(control_).flush();
  }
  void TearDown() override {
    stopServer();
    pal::setEnvironmentVariable("TVQ_STANDIN", std::nullopt);
    pal::setEnvironmentVariable("TVQ_STANDIN_HOST", std::nullopt);
  }
  // The stand-in with the production front and the test PKI's identity, its messages in log_.
  bool startServer(uint16_t port, int32_t firstParticipant) {
    const std::string ready = folder_.file("ready");
    std::filesystem::remove(ready);
    std::string command = "exec '" + std::string(TVQ_E2E_MCAST) + "'";
    for (const std::string& arg :
         {std::string("--port"), std::to_string(port), std::string("--server-id"), std::to_string(kServerId),
          std::string("--session"), std::to_string(kSession), std::string("--secret"), std::string("e2e"),
          std::string("--first-participant"), std::to_string(firstParticipant), std::string("--front"),
          std::string("wire"), std::string("--cert"), pki_.path() + "/server.pem", std::string("--key"),
          pki_.path() + "/server.key", std::string("--ready-file"), ready, std::string("--control"), control_})
      command += " '" + arg + "'";
    server_ = tvqtest::spawnProgram("/bin/bash", {"-c", command + " 2>> '" + log_ + "'"}).pid;
    if (server_ <= 0 || !tvqtest::eventually([&] { return std::filesystem::exists(ready); })) return false;
    port_ = 0;
    std::ifstream(ready) >> port_;
    return port_ != 0;
  }
  void stopServer() {
    if (server_ <= 0) return;
    tvqtest::shellRun("kill -KILL " + std::to_string(server_));
    tvqtest::reapChild(server_);
    server_ = -1;
  }
  std::string out() const { return wholeFile(out_); }
  std::string commLog() const {
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.path()))
      if (entry.path().extension() == ".log") text += wholeFile(entry.path().string());
    return text;
  }
  std::string story() const { return "plug-in:\n" + out() + "stand-in:\n" + wholeFile(log_); }
  // The comm process with the stand-in plug-in steered by `standin`.
  bool startComm(const std::string& standin, pal::Handle& process, uint32_t& pid) {
    pal::setEnvironmentVariable("TVQ_STANDIN", standin + "&McastSession=" + std::to_string(kSession) +
                                                   "&McastServerId=" + std::to_string(kServerId) + "&Out=" + out_);
    pal::ProcessStart s;
    s.commandLine = u"C:\\bin\\tvq_comm_customer \"ResourceDll=res.strings&UniqueId=4762&LogLevel=full\"";
    return pal::createProcess(s, process, pid);
  }
  // Waits for the comm process's end (terminated when it does not come) and gives its exit code.
  int64_t finish(pal::Handle process, uint32_t ms) {
    const bool ended = pal::waitOne(process, ms) == pal::win32::WAIT_OBJECT_0_;
    if (!ended) pal::terminateProcess(process, 0);
    uint32_t code = 0;
    const bool known = ended && pal::processExitCode(process, code);
    pal::closeHandle(process);
    return known ? static_cast<int64_t>(code) : -1;
  }

  tvqtest::SysRoot root_;
  tvqtest::TempFolder pki_{"tvq-mcast-pki"};
  tvqtest::TempFolder folder_{"tvq-mcast-process"};
  std::string out_ = root_ / "standin.txt";
  std::string log_ = folder_.file("server.log");
  std::string control_ = folder_.file("control");
  int32_t server_ = -1;
  uint16_t port_ = 0;
};

TEST_F(McastCommProcessTest, APluginsSessionJoinsHearsTheConnectionGoAndIsResumedOverTheLinkItHad) {
  ASSERT_TRUE(startServer(0, 1000));
  pal::Handle process;
  uint32_t pid = 0;
  ASSERT_TRUE(startComm("StayMs=180000&McastPort=" + std::to_string(port_), process, pid));

  ASSERT_TRUE(within(3 * tvqtest::kLongMs, [&] { return out().find("session ") != std::string::npos; })) << story();
  ASSERT_NE(out().find("session 2000 2000 1000\n"), std::string::npos) << "joined as the first participant\n"
                                                                       << story();
  EXPECT_TRUE(within(2 * tvqtest::kLongMs, [&] { return count(out(), "connection 1\n") == 1; })) << story();

  // The connection goes and the server stays: back within seconds, shorter than a down status's
  // dwell time, and still heard.
  std::ofstream(control_, std::ios::app) << "drop 1000\n";
  EXPECT_TRUE(within(3 * tvqtest::kLongMs, [&] { return count(out(), "connection 1\n") == 2; }))
      << "the connection is heard back\n"
      << story();
  EXPECT_EQ(count(out(), "connection 0\n"), 1u) << "the listener heard the connection go\n" << story();
  EXPECT_NE(wholeFile(log_).find("kind 3 from participant 1000 answered 2000"), std::string::npos) << story();
  EXPECT_EQ(out().find("fatal "), std::string::npos) << story();

  // The resumed link carries the participant's state: the server hears the leave.
  std::ofstream(out_ + ".leave") << "leave\n";
  EXPECT_TRUE(within(2 * tvqtest::kLongMs, [&] { return out().find("left ") != std::string::npos; })) << story();
  EXPECT_NE(out().find("left 2000\n"), std::string::npos) << story();
  EXPECT_NE(wholeFile(log_).find("kind 3 from participant 1000 answered 6009"), std::string::npos)
      << "the server released the participant that left\n"
      << story();
  EXPECT_EQ(wholeFile(log_).find("named no link channel"), std::string::npos) << story();
  EXPECT_EQ(finish(process, 6 * tvqtest::kLongMs), 0) << "the comm process ends after its initial plug-in";
}

TEST_F(McastCommProcessTest, ARestartedServerRefusesTheResumeItCannotServeAndThePluginHearsTheSessionEnd) {
  ASSERT_TRUE(startServer(0, 1000));
  const uint16_t port = port_;
  pal::Handle process;
  uint32_t pid = 0;
  ASSERT_TRUE(startComm("StayMs=180000&McastPort=" + std::to_string(port), process, pid));
  ASSERT_TRUE(within(3 * tvqtest::kLongMs, [&] { return count(out(), "connection 1\n") == 1; })) << story();

  stopServer();
  EXPECT_TRUE(within(2 * tvqtest::kLongMs, [&] { return count(out(), "connection 0\n") == 1; }))
      << "the listener hears the connection go\n"
      << story();
  ASSERT_TRUE(startServer(port, 2000)) << "the same port is free again";
  EXPECT_TRUE(within(3 * tvqtest::kLongMs, [&] { return out().find("fatal 6009\n") != std::string::npos; }))
      << story();
  EXPECT_NE(wholeFile(log_).find("kind 3 from participant 1000 answered 6009"), std::string::npos) << story();
  EXPECT_EQ(count(out(), "connection 1\n"), 1u) << "nothing was resumed\n" << story();

  std::ofstream(out_ + ".leave") << "leave\n";
  EXPECT_TRUE(within(2 * tvqtest::kLongMs, [&] { return out().find("left ") != std::string::npos; })) << story();
  EXPECT_EQ(finish(process, 6 * tvqtest::kLongMs), 0) << story();
}

// A server that takes the connection and never answers: the plug-in's join waits, and an orderly
// stop in that time cancels it, so that the plug-in stops in time and the comm process ends with 0.
TEST_F(McastCommProcessTest, AnOrderlyStopDuringAJoinCancelsItAndTheCommProcessEndsWithZero) {
  mcapitest::SilentServer silent;
  pal::Handle process;
  uint32_t pid = 0;
  ASSERT_TRUE(startComm("StayMs=180000&McastPort=" + std::to_string(silent.port()), process, pid));
  ASSERT_TRUE(within(3 * tvqtest::kLongMs, [&] {
    return commLog().find("initiateJoin: starting join process") != std::string::npos;
  })) << story();
  tvqtest::shellRun("kill -TERM " + std::to_string(pid));
  EXPECT_EQ(finish(process, 3 * tvqtest::kLongMs), 0) << story() << commLog();
  EXPECT_NE(out().find("session 2000 2014 0\n"), std::string::npos) << "the join was cancelled\n" << story();
}

// The comm process runs as nobody when run by root (NobodyRoot.h), so that it may start the host
// process.
TEST_F(McastCommProcessTest, APacketFromOnePluginProcessReachesTheOtherAndABrokerCallIsAnswered) {
  std::filesystem::copy_file(TVQ_E2E_STANDIN, root_ / "bin/tvq_host");
  const e2e::NobodyRoot nobody(root_);
  if (!nobody.available()) GTEST_SKIP() << "no account to run the comm process as";
  pal::ProcessStart s;
  s.user = nobody.user();
  e2e::GatewayStandInProcess gateway(folder_.file("gateway-ready"),
                                     {"--cert", pki_.path() + "/server.pem", "--key", pki_.path() + "/server.key"});
  ASSERT_TRUE(gateway.start(0, folder_.file("gateway-records")));
  ASSERT_TRUE(startServer(0, 1000));
  const std::string session = "&McastPort=" + std::to_string(port_) + "&McastSession=" + std::to_string(kSession) +
                              "&McastServerId=" + std::to_string(kServerId) + "&McastRole=3";
  const std::string second = root_ / "host.txt";
  pal::setEnvironmentVariable("TVQ_STANDIN", "StayMs=60000&Ask=Host" + session + "&McastRoot=5&GatewayHost=127.0.0.1" +
                                                 "&GatewayPorts=" + std::to_string(gateway.port()) +
                                                 "&GatewayCalls=echo&Out=" + out_);
  pal::setEnvironmentVariable("TVQ_STANDIN_HOST", "StayMs=60000" + session + "&McastLeafOf=" + out_ + "&Out=" + second);
  s.commandLine = u"C:\\bin\\tvq_comm_customer \"ResourceDll=res.strings&UniqueId=4763&LogLevel=full\"";
  pal::Handle process;
  uint32_t pid = 0;
  ASSERT_TRUE(pal::createProcess(s, process, pid));
  const auto both = [&] { return "first plug-in:\n" + out() + "second plug-in:\n" + wholeFile(second) + story(); };

  EXPECT_TRUE(within(6 * tvqtest::kLongMs, [&] { return wholeFile(second).find("leaf ") != std::string::npos; }))
      << both();
  EXPECT_NE(out().find("root 2000 "), std::string::npos) << both();
  EXPECT_NE(wholeFile(second).find("packet frame\nleaf 2000\n"), std::string::npos)
      << "the second plug-in process received the first one's packet\n"
      << both();
  EXPECT_TRUE(within(3 * tvqtest::kLongMs, [&] { return out().find("call echo") != std::string::npos; })) << both();
  EXPECT_NE(out().find("call echo 2000 echo\n"), std::string::npos) << "the broker call was answered\n" << both();

  std::ofstream(second + ".leave") << "leave\n";
  std::ofstream(out_ + ".leave") << "leave\n";
  EXPECT_TRUE(within(2 * tvqtest::kLongMs, [&] { return out().find("left 2000\n") != std::string::npos; })) << both();
  const bool ended = pal::waitOne(process, 6 * tvqtest::kLongMs) == pal::win32::WAIT_OBJECT_0_;
  if (!ended) pal::terminateProcess(process, 0);
  pal::closeHandle(process);
  EXPECT_TRUE(ended) << "the comm process ends after its initial plug-in";
  // The server's end of the connection at the clean leave, with the multicast code's own name.
  const std::string log = commLog();
  EXPECT_NE(log.find("[(6009) \"ZTMulticastError::eParticipantIsGone\""), std::string::npos);
  EXPECT_EQ(log.find("\"multicast error code\""), std::string::npos) << "every multicast code has its name";
}

}  // namespace mcastcomm
