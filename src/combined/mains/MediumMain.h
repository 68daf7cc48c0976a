// The medium user process's hand-over. Started for the service by an administrator who has to
// elevate first, it starts the high user process elevated with its own parameters and the name
// of a hand-over mutex, waits until that process runs (it holds the mutex for its whole run) and
// steps aside; it does the work itself when the elevation is declined or fails while the mutex is
// free. The waits and the elevated start are parameters, so that tests never really elevate.
#pragma once

#include <cstdint>
#include <functional>

#include "pal/security/PalSecurity.h"
#include "pal/wait/PalHandle.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "runtime/sync/ZTEvent.h"

// The folder of the running executable (or of `executablePath`, a Windows path) is an installed
// customer's: it holds both "Tessaly Ondrel" and "Customer", with case.
bool isInstalledCustomerFolder();
bool isInstalledCustomerFolder(const ZTString& executablePath);

// Started for the service (RunningAsService=YES, any case) by an administrator whose rights are
// filtered (present for deny only until elevated).
bool shouldElevate();
bool shouldElevate(const ZTString& runningAsService, const pal::Token& token);

// "FdCustomerProcessSync" followed by the medium process's id.
ZTString handOverMutexName(uint32_t processId);
// `parameters` with "&FdCustomerSyncMutexName=" and the name added: inside a closing double
// quote when the text ends with one, else at its end.
ZTString withHandOverMutexName(const ZTString& parameters, const ZTString& mutexName);
// This process's command-line text after the program: its arguments, each quoted as needed.
ZTString ownParameterText();

// Starts tvq_user_high_customer from the own executable's folder elevated, with `parameters`
// (split by the Windows rules): its process handle, closed by the caller, or the failure of
// "ShellExecuteEx" (1223 when the user declined).
ZTResult startHighProcessElevated(const ZTString& parameters, pal::Handle& process);

inline constexpr int32_t kElevationWaitMs = 30000;
inline constexpr int32_t kHighProcessWaitMs = 45000;

struct MediumHandOver {
  std::function<bool()> mayElevate = [] { return isInstalledCustomerFolder() && shouldElevate(); };
  std::function<ZTResult(const ZTString& parameters, pal::Handle& process)> startElevated = startHighProcessElevated;
  // The high main's body in this process, with the application that exists: its exit code.
  std::function<int()> runBody;
  // Asks the process's log-off monitor to stop and joins it.
  std::function<void()> stopLogoffMonitor;
  // Each of the two waits for the elevation, and the wait for the high process once it runs.
  int32_t elevationWaitMs = kElevationWaitMs;
  int32_t highProcessWaitMs = kHighProcessWaitMs;
};

// Hands the work over or does it here: the exit code. 2000 once the high process runs (or the
// user logged off), 2020 when the mutex stays held by another process and the high process did
// not come, else the body's exit code. `logoff` is set when the session ends.
int runMediumHandOver(const MediumHandOver& steps, ZTEvent& logoff, const ZTString& parameters, uint32_t processId);
