// The comm process reaching the loopback gateway stand-in on its own: the stand-in initial
// plug-in (a plug-in process) sets the gateway up through the comm process's RPC manager and makes
// a broker call, which comes back answered; the comm process's connection runs the whole
// production road (route detection, TLS and the JEDI ping, the io stack's TLS, the rpc connect
// exchange). The gateway is then killed; a line logged while it is down reaches the restarted
// gateway (same port and secret) once the link is back, in the remote log batches.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CommRootSupport.h"
#include "GatewayStandInProcess.h"
#include "pal/process/PalProcess.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalHandle.h"
#include "pal/wait/PalWait.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"
#include "testsupport/TvqTempFolder.h"

namespace {

using e2e::wholeFile;
using e2e::within;

class CommGatewayProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::prepareCommRoot(root_, pki_.path());
  }
  void TearDown() override {
    stopGateway();
    pal::setEnvironmentVariable("TVQ_STANDIN", std::nullopt);
  }
  // The stand-in on `port` (0: a free one) with the test PKI's identity.
  bool startGateway(uint16_t port, const std::string& records) {
    if (!gateway_.start(port, records)) return false;
    port_ = gateway_.port();
    return true;
  }
  void stopGateway() { gateway_.stop(); }
  bool outHas(const std::string& text) const { return wholeFile(out_).find(text) != std::string::npos; }
  std::string commLog() const {
    std::string out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.path()))
      if (entry.path().extension() == ".log") out += wholeFile(entry.path().string());
    return out;
  }
  // The comm process's last log lines, to show how the connection went.
  std::string connectionLines() const {
    std::vector<std::string> lines;
    std::istringstream log(commLog());
    for (std::string line; std::getline(log, line);)
      if (line.find(" C: ") == std::string::npos) lines.push_back(line.substr(0, 260));
    std::string out;
    for (size_t i = lines.size() > 80 ? lines.size() - 80 : 0; i < lines.size(); ++i) out += lines[i] + "\n";
    return out;
  }

  tvqtest::SysRoot root_;
  tvqtest::TempFolder pki_{"tvq-gateway-pki"};
  tvqtest::TempFolder folder_{"tvq-gateway-process"};
  std::string out_ = root_ / "standin.txt";
  e2e::GatewayStandInProcess gateway_{
      folder_.file("ready"),
      {"--enable-remote", "full", "--cert", pki_.path() + "/server.pem", "--key", pki_.path() + "/server.key"}};
  uint16_t port_ = 0;
};

TEST_F(CommGatewayProcessTest, APluginsBrokerCallIsAnsweredAndLinesLoggedWhileTheGatewayWasDownArrive) {
  const std::string before = folder_.file("records-1");
  const std::string after = folder_.file("records-2");
  ASSERT_TRUE(startGateway(0, before));
  const uint16_t port = port_;
  pal::setEnvironmentVariable("TVQ_STANDIN", "StayMs=4000&GatewayHost=127.0.0.1&GatewayPorts=" + std::to_string(port) +
                                                 "&GatewayCalls=echo&MachineId=machine-e2e&Mark=gatewaymarker-while-down&Out=" + out_);
  pal::ProcessStart s;
  s.commandLine = u"C:\\bin\\tvq_comm_customer \"ResourceDll=res.strings&UniqueId=4713&LogLevel=full\"";
  pal::Handle process;
  uint32_t pid = 0;
  ASSERT_TRUE(pal::createProcess(s, process, pid));

  const bool answered = within(3 * tvqtest::kLongMs, [&] { return outHas("call echo"); });
  EXPECT_TRUE(answered && outHas("gateway 2000\n") && outHas("call echo 2000 echo\n"))
      << wholeFile(out_) << connectionLines();
  EXPECT_TRUE(tvqtest::eventually([&] { return outHas("user 2000\n"); })) << wholeFile(out_);
  EXPECT_TRUE(within(3 * tvqtest::kLongMs, [&] { return wholeFile(before).find("log ") != std::string::npos; }))
      << "log batches reached the first gateway\n"
      << wholeFile(before) << connectionLines();
  stopGateway();
  std::ofstream(out_ + ".go") << "go\n";
  EXPECT_TRUE(tvqtest::eventually([&] { return outHas("marked 2000\n"); })) << wholeFile(out_);
  ASSERT_TRUE(startGateway(port, after)) << "the same port is free again";

  const bool ended = pal::waitOne(process, 6 * tvqtest::kLongMs) == pal::win32::WAIT_OBJECT_0_;
  if (!ended) pal::terminateProcess(process, 0);
  pal::closeHandle(process);
  EXPECT_TRUE(ended) << "the comm process ends after its initial plug-in";
  EXPECT_NE(wholeFile(after).find("gatewaymarker-while-down"), std::string::npos)
      << "the line queued while the gateway was down reached it after its restart:\n"
      << wholeFile(after) << connectionLines();
}

}  // namespace
