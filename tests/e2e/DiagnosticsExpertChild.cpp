// The expert's end of the cross-process diagnostics test: its own session joined to the
// loopback multicast stand-in and a diagnostics plug-in in the client role, which asks the
// customer for a report and writes the report that arrives to <folder>/expert-report.
//   DiagnosticsExpertChild <port> <folder>       exit 0 once a report arrived
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>

#include "diagnostics/inventory/LinuxInventorySource.h"
#include "diagnostics/plugin/CDiagnosticsPlugin.h"
#include "diagnostics/records/DiagnosticsNotification.h"
#include "screenshare/tests/channels/ChannelsPeer.h"

namespace {

using namespace channelpeer;

class Expert : public IDiagnosticsPluginListener {
 public:
  ZTResult diagnosticsStartedEvent() override { return ZTError::eNoError; }
  ZTResult diagnosticsStoppedEvent() override { return ZTError::eNoError; }
  ZTResult diagnosticsReceivedCommandsEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult diagnosticsRequestedEvent(ZTContainer) override { return ZTError::eNoError; }
  ZTResult diagnosticsShowEvent(ZTContainer) override { return ZTError::eNoError; }
  ZTResult diagnosticsPostedEvent(ZTContainer) override { return ZTError::eNoError; }
  ZTResult diagnosticsRemovedEvent(ZTContainer) override { return ZTError::eNoError; }
  ZTResult diagnosticsAvailableEvent(ZTContainer c) override {
    std::lock_guard<std::mutex> lock(mutex_);
    report_ = c;
    wake_.notify_all();
    return ZTError::eNoError;
  }
  ZTResult diagnosticsFailedEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult diagnosticsTooBigEvent(ZTContainer) override { return ZTError::eNoError; }
  bool await(ZTContainer& report) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!wake_.wait_for(lock, std::chrono::seconds(120), [&] { return report_.has_value(); })) return false;
    report = *report_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<ZTContainer> report_;
};

int fail(const char* what, const ZTResult& r = ZTError::eSomeError) {
  std::fprintf(stderr, "expert: %s (%s)\n", what, describe(r).c_str());
  return 1;
}

int run(uint16_t port, const std::string& folder) {
  std::shared_ptr<comm::mcapi::IMSession> session;
  int32_t own = 0;
  ZTResult r = join(port, session, own);
  if (r.isError()) return fail("join", r);
  writeValue(folder + "/expert-id", own);
  int64_t customer = 0;
  if (!awaitValue(folder + "/customer-ready", customer)) return fail("no customer");
  auto executor = std::make_shared<ZTDynamicThreadPool>(u"Expert", 1, 4, 30);
  auto expert = std::make_shared<Expert>();
  int code = 0;
  {
    CDiagnosticsPlugin plugin(std::make_shared<LinuxInventorySource>(), executor);
    if ((r = plugin.registerListener(expert)).isError()) return fail("listener", r);
    if ((r = plugin.initialize(session)).isError()) return fail("initialize", r);
    r = plugin.connect(static_cast<int32_t>(customer), kSession, CDiagnosticsPlugin::kClientRole);
    if (r.isError()) return fail("connect", r);
    ZTContainer request;
    request.setString(u"ExpertName", u"Eve");
    request.setInt32(u"ExpertID", 9);
    request.setStringArray(u"DiagnosticsCategories", {u"System Summary", u"Network"});
    request.setContainerArray(u"CustomDiagnostics", std::vector<ZTContainer>{});
    if ((r = plugin.collectDiagnostics(request)).isError()) return fail("request", r);
    ZTContainer report;
    if (!expert->await(report)) {
      code = fail("no report arrived");
    } else {
      const ZTMemBlock data = CRemoteDiagnosticsData::getData(report);
      ZTString name;
      report.getString(u"ExpertName", name);
      std::ofstream(folder + "/expert-report.part", std::ios::binary)
          .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
      std::filesystem::rename(folder + "/expert-report.part", folder + "/expert-report");
      writeValue(folder + "/expert-name-length", name.length());
    }
  }
  session->leave();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  return run(static_cast<uint16_t>(std::atoi(argv[1])), argv[2]);
}
