// ZTProcess: starting programs (as the caller, as the logged-on user, into another session),
// waiting for and ending processes, finding them by executable name, and whether the caller is
// LocalSystem or an administrator. ZTProcessFinder walks the running processes.
//
// Every start through createProcess and launchProcessAsUser passes the per-executable debugger
// hook in the machine registry ("Software\Orvane\ZtRT\Debugger\<folder with | for \>", value named
// by the executable's file name, "|" standing for "\"), which puts a debugger command in front.
//
// Command lines follow the Windows rules (pal/PalProcess.h); no shell is ever involved.
#pragma once

#include <cstdint>

#include "pal/wait/PalHandle.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

// What a start is given beyond its command line; a start given none uses an empty one.
struct ZTStartupInfo {
  ZTString desktop;  // kept for the callers; this platform has one desktop per session
  int32_t standardFds[3] = {-1, -1, -1};  // the child's 0, 1, 2 (-1: the caller's own)
};

// What a start hands back. A start given none closes the handle it got.
struct ZTProcessInformation {
  pal::Handle process;
  uint32_t processId = 0;
};

namespace ZTProcess {

ZTResult getExecutablePath(ZTString& path);
ZTResult isLocalSystem();
ZTResult isAdministrator();
ZTResult isInCurrentSession(uint32_t processId, bool& same);
// The first other process whose executable has this name, ignoring case (a trailing ".exe" of
// `name` may be missing from the executable's own name, as executables here carry none).
ZTResult findProcessByName(const ZTString& name, bool sameSessionOnly, uint32_t& processId);
bool getDebugger(const ZTString& commandLine, ZTString& debugger);
bool createProcess(const ZTString& commandLine, ZTProcessInformation* pi, ZTStartupInfo* si);
bool launchProcessAsUser(const ZTString& commandLine, ZTProcessInformation* pi, ZTStartupInfo* si);
bool launchProcessInSession(const char16_t* commandLine, int32_t sessionId, bool asUser, ZTProcessInformation* pi);
bool killProcess(uint32_t processId, uint32_t exitCode);
bool waitForProcess(uint32_t processId, int32_t ms, bool& stillRunning);

// Whether an executable's file name is the one asked for (the ".exe" rule above).
bool imageNameMatches(const ZTString& wanted, const char16_t* imageName);

// The one mapping from the system's executable names to the files here: the executables carry no
// ".exe", so "tvq_host.exe" (any case of the extension) is "tvq_host"; other names stay.
ZTString executableName(const ZTString& name);
// The running executable's folder, ending with its separator; false when it cannot be read.
bool executableFolder(ZTString& folder);
// A sibling executable, found by its name here beside the running one (build folder or installed
// bin alike): the folder above and executableName(name). False when the own path cannot be read;
// the file need not exist.
bool siblingExecutable(const ZTString& name, ZTString& path);

}  // namespace ZTProcess

class ZTProcessFinder {
 public:
  class ICallback {
   public:
    virtual ~ICallback() = default;
    // ZTError::eEnd stops the enumeration.
    virtual ZTResult onProcess(const char16_t* name, const char16_t* path, uint32_t processId) = 0;
  };

  // Calls back on the calling thread for every process. Processes that cannot be read do not stop
  // the walk: each adds its error and "(PID=n)" to the answer, whose code is then eSomeError.
  static ZTResult find(ICallback* callback, bool sameSessionOnly);
};
