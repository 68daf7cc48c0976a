#include "runtime/desktop/ZTBrowser.h"

#include <mutex>
#include <string>
#include <vector>

#include "pal/objcall/PalComApartment.h"
#include "pal/base/PalLastError.h"
#include "pal/process/PalProcess.h"
#include "pal/thread/PalThread.h"
#include "pal/wait/PalWait.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTLog.h"
#include "runtime/processes/ZTProcess.h"
#include "runtime/desktop/ZTWindowFinder.h"

namespace {

constexpr const char16_t* kCommandKey = u"SOFTWARE/Classes/http/shell/open/command";
constexpr const char16_t* kPrefixes[] = {u"http://", u"https://", u"ftp://"};
constexpr const char16_t* kShowPage = u"ZTBrowser::showPage()";
constexpr uint32_t kShowPageWaitMs = 15000;

std::mutex gOpenerLock;
std::u16string gOpener = u"xdg-open";

std::u16string opener() {
  std::lock_guard lock(gOpenerLock);
  return gOpener;
}

// The desktop's opener as the calling user, awaited: a non-zero exit is its failure to open.
bool openAsCurrentUser(const ZTString& url) {
  pal::ProcessStart start;
  start.commandLine = pal::buildCommandLine({opener(), url.c_str()});
  pal::Handle process;
  uint32_t pid = 0;
  uint32_t code = 0;
  bool ok = pal::createProcess(start, process, pid);
  if (ok) {
    ok = pal::waitOne(process, pal::win32::INFINITE_) == pal::win32::WAIT_OBJECT_0_ &&
         pal::processExitCode(process, code) && code == 0;
    pal::closeHandle(process);
  }
  if (!ok)
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"ShellExecuteEx() failed, lastErr = %x",
          code != 0 ? code : pal::lastError());
  return ok;
}

uint32_t showPageThread(void* argument) {
  ZTString* url = static_cast<ZTString*>(argument);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"ZTBrowser::showPage_(%s)", url->c_str());
  const pal::HRESULT hr = pal::coInitializeEx(false);
  ZTBrowser::navigateTo(*url);
  delete url;
  if (hr >= 0) pal::coUninitialize();
  return 0;
}

}  // namespace

ZTString ZTBrowser::getDefaultBrowserPath() {
  ZTString path;
  if (ZTProcess::isLocalSystem().getCode() != ZTStatus::eYes) return path;
  ZTString command;
  ZTClearEntry user(kCommandKey, 1, 0);
  if (user.readString(u"", command, u"").isError()) {
    ZTClearEntry machine(kCommandKey, 0, 0);
    if (machine.readString(u"", command, u"").isError()) return path;
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"ZTBrowser::initialize() path = %s", command.c_str());
  if (command.startsWith(u"\"") == ZTStatus::eYes) {
    const int32_t close = command.find(u"\"", 1);
    if (close > 0) path = command.substr(1, close - 1);
  } else {
    int32_t end = command.find(u".exe");
    if (end < 0) end = command.find(u".EXE");
    if (end >= 0) path = command.left(end + 4);
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"ZTBrowser::initialize() tuned path = %s", path.c_str());
  return path;
}

bool ZTBrowser::navigateTo(const ZTString& url) {
  if (url.empty()) return false;
  ZTString path = getDefaultBrowserPath();
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"ZTBrowser::navigateTo() browser %s opening %s", path.c_str(),
        url.c_str());
  if (url.startsWith(u"-") == ZTStatus::eYes) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"ZTBrowser::navigateTo() refusing %s: not an address", url.c_str());
    return false;
  }
  if (path.empty() && ZTProcess::isLocalSystem().getCode() != ZTStatus::eYes) return openAsCurrentUser(url);
  // The service opens nothing as itself: the session's user gets the page.
  if (path.empty()) path = opener().c_str();
  ZTString line(u"\"");
  line += path;
  line += u"\" ";
  line += pal::quoteArgument(url.c_str()).c_str();
  ZTProcessInformation pi;
  const bool ok = ZTProcess::launchProcessAsUser(line, &pi, nullptr);
  if (ok) pal::closeHandle(pi.process);
  return ok;
}

ZTResult ZTBrowser::showPage(const ZTString& url, const ZTString& windowTitle, pal::WindowHandle excludedWindow,
                             bool wait) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s %s", kShowPage, url.c_str());
  ZTString clean(url);
  char16_t bad[0x21];
  for (char16_t c = 1; c <= 0x20; ++c) bad[c - 1] = c;
  bad[0x20] = 0;
  if (clean.findOneOf(bad) >= 0) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s got bad chars in URL, filtering", kShowPage);
    ZTResult r = clean.removeAll(bad);
    if (r.isError()) r.logWarning();
  }
  bool known = false;
  for (const char16_t* prefix : kPrefixes) known = known || clean.startsWith(prefix) == ZTStatus::eYes;
  if (!known) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s got malformed URL, prefixing with %s", kShowPage, kPrefixes[0]);
    clean.prepend(kPrefixes[0]);
  }
  if (!windowTitle.empty()) {
    ZTWindowFinder finder;
    const pal::WindowHandle window = finder.findWindow(windowTitle, excludedWindow);
    if (window) {
      if (pal::isIconic(window)) pal::showWindow(window, pal::win32::SW_RESTORE_);
      pal::setForegroundWindow(window);
      return ZTError::eNoError;
    }
  }
  auto* copy = new ZTString(clean);
  uint32_t threadId = 0;
  int error = 0;
  const pal::Handle thread = pal::createThread(&showPageThread, copy, false, threadId, error);
  if (!thread) {
    delete copy;
    ztAssertFailed(u"%s", ZT_LOC, u"Check for non-null thread handle");
    return ZTError::eNoError;
  }
  if (wait) pal::waitOne(thread, kShowPageWaitMs);
  pal::closeHandle(thread);
  return ZTError::eNoError;
}

void ZTBrowser::setOpenerForTesting(const char16_t* program) {
  std::lock_guard lock(gOpenerLock);
  gOpener = program ? program : u"xdg-open";
}
