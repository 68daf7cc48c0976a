// The second plug-in process of the cross-process core test.
//   CLSID PORT   takes the session provider of the comm process serving its services manager as
//                CLSID, joins the session through the servers on PORT with its core session and
//                writes "ChatStatus" = 7; answers command 5 with status 8 and then writes
//                "ChatStatus" = 10; leaves once "Done" is set. Writes "joined <id>", "chat <n>" per update it hears, "answered <publisher>"
//                and "left" to stderr; 0 at the end, else 100 and up
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "ipc/session/tests/mcast/McastChildren.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "sessioncontrol/tests/core/CoreAcrossProcessesSupport.h"

namespace {

using namespace crossproc;

class PlugIn : public ICoreEventListener {
 public:
  explicit PlugIn(CCoreSession& core) : core_(core) {}
  ZTResult handleCoreEvent(const CCoreEvent& event) override {
    if (event.getKind() == CoreEventKind::eSharedCommandReceived) {
      const CCorePublishedInfo info = event.getPublishedInfo();
      const ZTResult r =
          core_.getSharedCommandManager()->publishStatus(info.getCommand(), info.getPublisher(), number(8));
      std::fprintf(stderr, "answered %d %d\n", info.getPublisher(), r.getCode());
      // A second write of this participant's: its timestamp is newer than the first one's.
      core_.getSettingsManager()->setGlobalValue(kChat, number(10));
    } else if (event.getKind() == CoreEventKind::eSettingUpdate) {
      const CCoreSettingUpdate update = event.getUpdate();
      if (update.getName() == ZTString(kChat)) {
        std::fprintf(stderr, "chat %d\n", numberOf(update.getValue()));
      } else if (update.getName() == ZTString(kDone)) {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        wake_.notify_all();
      }
    }
    std::fflush(stderr);
    return ZTError::eNoError;
  }
  bool awaitDone() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A's steps wait on this process's answers, each up to its own bound: as long as we may run.
    return wake_.wait_for(lock, std::chrono::seconds(runSeconds()), [&] { return done_; });
  }

 private:
  CCoreSession& core_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
};

int fail(int code, const ZTResult& r) {
  const std::u16string message = r.getMessage() ? r.getMessage() : u"";
  std::fprintf(stderr, "failed %d: %d %s\n", code, r.getCode(), std::string(message.begin(), message.end()).c_str());
  return code;
}

int run(const std::shared_ptr<comm::mcapi::IMSessionProvider>& provider, int32_t port) {
  CCoreSession core(environmentOn(provider));
  ZTResult r = core.init();
  if (r.isError()) return fail(110, r);
  int32_t me = 0;
  r = joinAndSecure(core, port, me);
  if (r.isError()) return fail(111, r);
  std::fprintf(stderr, "joined %d\n", me);
  std::fflush(stderr);
  auto plugIn = std::make_shared<PlugIn>(core);
  int32_t id = 0;
  r = core.getSettingsManager()->registerListener(kChat, plugIn, id);
  if (!r.isError()) r = core.getSettingsManager()->registerListener(kDone, plugIn, id);
  if (!r.isError()) r = core.getSharedCommandManager()->registerListener(plugIn, id);
  if (!r.isError()) r = core.getSharedCommandManager()->registerCommand(kCommand, 0);
  if (!r.isError()) r = core.getSettingsManager()->setGlobalValue(kChat, number(7));
  if (r.isError()) return fail(112, r);
  const bool done = plugIn->awaitDone();
  r = core.leave();
  std::fprintf(stderr, "left %d\n", r.getCode());
  return done ? 0 : fail(113, ZTError::eTimeout);
}

}  // namespace

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  if (argc != 3) return 100;
  if (runtime.status().isError()) return 101;
  pal::coInitializeEx(true);
  if (pal::hrFailed(pal::startObjectCalls())) return 102;
  int code = 103;
  if (const auto provider = mcastchild::sessionProviderServedAs(argv[1])) code = run(provider, std::atoi(argv[2]));
  pal::stopObjectCalls();
  return code;
}
