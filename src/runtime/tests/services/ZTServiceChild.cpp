// The service process of the service tests: runs ZTService in the run mode given as Start=<mode>
// with an application that reports what it was told. With TVQ_TEST_HOLD set it waits for the
// test at two points: in onStart (before and after a second START_PENDING report) and in
// onRunning after the stop (so the service stays STOP_PENDING). Session callbacks are appended to
// <root>/events.txt. The exit code is 0 when main succeeded, else 1.
#include <cstdlib>
#include <fstream>
#include <string>

#include "pal/files/PalLocations.h"
#include "pal/wait/PalNamedObjects.h"
#include "pal/process/PalProcess.h"
#include "pal/service/PalService.h"
#include "pal/wait/PalWait.h"
#include "runtime/services/ZTService.h"

namespace {

constexpr uint32_t kHoldMs = 60000;
ZTService* g_service = nullptr;

bool holding() { return std::getenv("TVQ_TEST_HOLD") != nullptr; }

void waitFor(const char* name) {
  pal::Handle event = pal::makeNamedEvent(name, pal::EventReset::Manual, false);
  pal::waitOne(event, kHoldMs);
  pal::closeHandle(event);
}

void note(const char* what, uint32_t sessionId) {
  std::ofstream(pal::systemRoot() + "/events.txt", std::ios::app) << what << " " << sessionId << "\n";
}

class TestApplication : public ZTServiceApplication {
 public:
  bool onStart() override {
    if (holding()) {
      waitFor("Global\\svc_go1");
      g_service->reportStatus(pal::svc::SERVICE_START_PENDING_, 20000);
      waitFor("Global\\svc_go2");
    }
    return true;
  }
  bool onRunning() override {
    pal::waitOne(stopped_, pal::win32::INFINITE_);
    if (holding()) waitFor("Global\\svc_release");
    return true;
  }
  void onStop() override { pal::setEvent(stopped_); }
  void onShutdown() override { pal::setEvent(stopped_); }
  bool onPause() override { return true; }
  bool onContinue() override { return true; }
  ZTResult onInstalling() override { return ZTError::eNoError; }
  ZTResult onInstalled() override { return ZTError::eNoError; }
  void onRemoved() override {}
  bool onStartInstalled() override { return false; }
  void onConsoleConnect(uint32_t id) override { note("console_connect", id); }
  void onConsoleDisconnect(uint32_t id) override { note("console_disconnect", id); }
  void onSessionLogon(uint32_t id) override { note("logon", id); }
  void onSessionLogoff(uint32_t id) override { note("logoff", id); }
  void onSessionLock(uint32_t id) override { note("lock", id); }
  void onSessionUnlock(uint32_t id) override { note("unlock", id); }
  void onRemoteConnect(uint32_t id) override { note("remote_connect", id); }
  void onRemoteDisconnect(uint32_t id) override { note("remote_disconnect", id); }
  void onForceShutdown() override {}
  void onApplicationDefined() override {}
  void onParamChange() override {}

 private:
  pal::Handle stopped_ = pal::makeEvent(pal::EventReset::Manual, false);
};

}  // namespace

int main(int argc, char** argv) {
  std::u16string mode;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("Start=", 0) == 0) mode = std::u16string(a.begin() + 6, a.end());
  }
  TestApplication application;
  ZTService service(20000, 20000);
  g_service = &service;
  ZTResult r = service.init(&application, mode.c_str(), u"TvqTestService", u"The service of the service tests");
  if (!r.isError()) r = service.main();
  pal::exitProcess(r.isError() ? 1 : 0);
}
