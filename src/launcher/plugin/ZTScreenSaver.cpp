#include "launcher/plugin/ZTScreenSaver.h"

#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/desktop/ZTDesktop.h"

namespace {

constexpr const char16_t* kOp = u"ZTScreenSaver::stopIfRunning()";
constexpr uint32_t kPollMs = 500;
constexpr uint32_t kGiveUpMs = 8000;
// The first move goes this far above and left of the centre, the second to the centre: a pointer
// already at the centre moves all the same.
constexpr int32_t kNudge = 10;

// Whether the screen saver runs; one that cannot be read counts as running.
bool readRunning(pal::desktop::ScreenSaver* saver, bool& read) {
  bool running = true;
  read = saver && saver->readRunning(running);
  return read ? running : true;
}

}  // namespace

ZTScreenSaver::Services ZTScreenSaver::Services::defaults() {
  Services s;
  s.open = [] { return pal::desktop::openX11ScreenSaver(nullptr); };
  s.toInputDesktop = [] { return ZTDesktop::setThreadDesktop(nullptr); };
  s.tickCount = [] { return ztGetTickCount(); };
  s.sleep = [](uint32_t ms) { ZTSleep(static_cast<int32_t>(ms)); };
  return s;
}

bool ZTScreenSaver::stopIfRunning(int32_t waitMs) { return stopIfRunning(waitMs, Services::defaults()); }

bool ZTScreenSaver::stopIfRunning(int32_t waitMs, const Services& services) {
  const uint32_t start = services.tickCount();
  const std::unique_ptr<pal::desktop::ScreenSaver> saver = services.open ? services.open() : nullptr;
  bool read = false;
  bool running = readRunning(saver.get(), read);
  if (!read)
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - could not check whether screen saver is running", kOp);
  else
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - screen saver is %s", kOp, running ? u"running" : u"not running");
  if (!running) return false;

  if (services.toInputDesktop) {
    const ZTResult r = services.toInputDesktop();
    if (r.isError()) r.logWarning(u"%s - switching to the input desktop failed", kOp);
  }
  if (saver) {
    int32_t x = 0, y = 0;
    saver->screenCentre(x, y);
    saver->movePointer(x - kNudge, y - kNudge);
    saver->movePointer(x, y);
  }
  for (;;) {
    running = readRunning(saver.get(), read);
    if (!running || services.tickCount() - start >= kGiveUpMs) break;
    services.sleep(kPollMs);
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - screen saver is %s", kOp, running ? u"still running" : u"no longer running");
  if (waitMs > 0) services.sleep(static_cast<uint32_t>(waitMs));
  return running;
}
