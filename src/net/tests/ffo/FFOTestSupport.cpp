/*
 * Gives the fast-failover tests a Python probe server in a child process, a provider source that
 * leads chosen address texts to loopback ports, and a connected socket pair. The child and the
 * test talk through files in one temporary folder: the child reports its ports in one, the test
 * steers it through another. The provider source is a single hook that the route object sets when
 * built and clears when destroyed, so two such objects must not overlap.
 */
#include "net/tests/ffo/FFOTestSupport.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "net/ffo/FFOJInetWrapper.h"
#include "net/tests/provider/ProviderTestSupport.h"
#include "pal/net/PalSocket.h"
#include "pal/process/PalArgvChild.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"

namespace ffotest {

using namespace comm::dodiv;

StandIn::StandIn(int count) {
  const std::string ready = folder_.file("ports");
  std::vector<std::string> args{"python3",      std::string(TVQ_NET_SERVERS) + "/ffo_server.py",
                                "--ready-file", ready,
                                "--control",    folder_.file("control.json"),
                                "--log",        folder_.file("events.log")};
  // Port 0 asks the system for a free port, which is why the real numbers have to come back
  // through the ready file.
  for (int i = 0; i < count; ++i) args.insert(args.end(), {"--port", "0"});
  pid_ = tvqtest::spawnProgram("/usr/bin/env", args).pid;
  if (pid_ <= 0) return;
  bool ready_ = false;
  // Waits for the ports file or the child's end, whichever comes first, so a child that fails at
  // once does not use up the whole wait. Without the file ports_ stays empty and started() returns
  // false.
  tvqtest::eventually(
      [&] { return (ready_ = std::filesystem::exists(ready)) || pal::waitChildEnd(pid_, false).ended; });
  if (!ready_) return;
  std::ifstream in(ready);
  // Reads numbers until the text ends, so the file must be complete from the moment it exists.
  for (int port = 0; in >> port;) ports_.push_back(static_cast<uint16_t>(port));
}

StandIn::~StandIn() {
  if (pid_ <= 0) return;
  tvqtest::shellRun("kill -TERM " + std::to_string(pid_));
  tvqtest::reapChild(pid_);
}

void StandIn::control(const std::string& json) {
  const std::string path = folder_.file("control.json");
  {
    // The inner block closes the stream, and so flushes it, before the rename. The rename then
    // swaps the whole text in at once, so a reader finds the old text or the new one, but no
    // half-written file.
    std::ofstream out(path + ".tmp");
    out << json;
  }
  std::filesystem::rename(path + ".tmp", path);
}

namespace {

// A direct spec to the first port asked for.
class DirectSpecs : public JSpecProviderFactory {
 public:
  explicit DirectSpecs(int32_t id) : JSpecProviderFactory(id) {}
  JSpecProviderPtr create(const JPortList& ports) override {
    auto specs = std::make_shared<providertest::FakeSpecs>();
    specs->spec = providertest::directSpec(ports.empty() ? 0 : static_cast<uint16_t>(ports[0]));
    return specs;
  }
};

}  // namespace

LoopbackRoutes::LoopbackRoutes(std::map<std::u16string, uint16_t> routes) {
  broker_.addProvider(ServiceId::eJediSpecProvider, std::make_shared<DirectSpecs>(ServiceId::eJediSpecProvider));
  broker_.addProvider(ServiceId::eJediCachedSpecProvider,
                      std::make_shared<DirectSpecs>(ServiceId::eJediCachedSpecProvider));
  creator_.bind(nullptr, nullptr, &broker_);
  // The hook holds this object's address but its own copy of the routes, so it must be cleared
  // before the object goes. The port list passed in is ignored in favour of the mapped port, and
  // an unmapped text returns eNotFound with provider untouched.
  setFfoProviderSource([this, routes](const ZTString& ip, const std::vector<int32_t>&,
                                      std::shared_ptr<JSingleTargetSocketProvider>& provider) -> ZTResult {
    const auto it = routes.find(std::u16string(ip.c_str()));
    if (it == routes.end()) return ZTError::eNotFound;
    return creator_.createSocketProvider(u"127.0.0.1", {it->second}, provider);
  });
}

LoopbackRoutes::~LoopbackRoutes() { setFfoProviderSource(nullptr); }

SocketPair::SocketPair() : near(std::make_shared<JSocket>()), far(std::make_shared<JSocket>()) {
  int32_t ends[2] = {-1, -1};
  // If no pair can be made, both JSocket objects still exist but have no descriptor.
  if (!pal::net::socketPair(ends)) return;
  near->adopt(ends[0], true);
  far->adopt(ends[1], true);
  near->setOption(JSocketOption::eIoTimeout, -1);
  far->setOption(JSocketOption::eIoTimeout, -1);
}

std::string SocketPair::received() {
  std::string bytes;
  char buffer[256];
  for (;;) {
    uint32_t got = 0;
    // An error, a read with nothing waiting and a read of zero bytes all end the loop, so the
    // caller gets what came so far and cannot tell an idle peer from a closed one.
    if (far->read(buffer, sizeof buffer, got).isError() || got == 0) return bytes;
    bytes.append(buffer, got);
  }
}

void SocketPair::send(const std::string& bytes) {
  uint32_t written = 0;
  far->write(bytes.data(), static_cast<uint32_t>(bytes.size()), written);
}

// Makes four bytes: two tag characters, then the sequence number with its low byte first. Number
// 0x0102 with tag "AB" gives 'A', 'B', 0x02, 0x01. The tag needs at least two characters, as
// exactly two are read.
std::string probeRecord(uint16_t seq, const char* tag) {
  return std::string(tag, 2) + static_cast<char>(seq & 0xFF) + static_cast<char>(seq >> 8);
}

void RecordingMonitorSink::notify(int32_t channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  notified_.push_back(channel);
}

std::vector<int32_t> RecordingMonitorSink::notified() {
  // The caller gets a copy made under the lock and can go through it while notify() adds more.
  std::lock_guard<std::mutex> lock(mutex_);
  return notified_;
}

}  // namespace ffotest
