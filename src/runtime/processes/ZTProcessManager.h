// ZTProcessManager: the process-wide, object-style access to processes. It launches programs (as
// the caller, as the user logged on in this session, or into another session), opens running ones
// by id, waits for and ends them, finds them by name, answers session and privilege questions,
// searches PATH and reads the environment. Launched and opened processes are IProcess objects held
// by shared pointers; the caller's own process has one with the same interface.
//
// The manager lives from ZTProcessManager::init (a start-up callback) to the runtime's clean-up;
// objects it handed out keep it alive until they are released. It has no lock: its fields are set
// at construction, apart from the weakly held current-process object, which is replaced whole.
//
// Launches apply the debugger hook of the machine registry ("Software/Orvane/ZtRT/Debugger/<folder
// with | for \>", a multi-string value named by the file name: the debugger, then its arguments).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/processes/ZTProcess.h"
#include "runtime/processes/ZTProcessEnvironment.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ZTSync;

// Creation flags of the start-up record and the launchers (Windows' numbers).
namespace ZTCreationFlags {
inline constexpr uint32_t eSuspended = 0x4;
inline constexpr uint32_t eNewProcessGroup = 0x200;
inline constexpr uint32_t eUnicodeEnvironment = 0x400;
}  // namespace ZTCreationFlags

// What a launch is given beyond program and arguments: start-up information and creation flags
// that are added to the launch's own.
struct ZTStartupRecord {
  ZTStartupInfo info;
  uint32_t extraFlags = 0;
};

using ZTStringList = std::vector<ZTString>;

// A launched or opened process, or the caller's own (whose answers differ where noted).
// Lifetime trap: destroying the object closes its handles; it never ends the process.
class IProcess {
 public:
  virtual ~IProcess() = default;
  // Lets a process started suspended run, once. Own process: ZTProcessError::eCurrentProcess.
  virtual ZTResult resume() = 0;
  virtual uint32_t getId() = 0;
  virtual ZTResult getSessionId(uint32_t& sessionId) = 0;
  virtual ZTResult isInCurrentSession() = 0;
  virtual ZTResult isLocalSystem() = 0;
  virtual ZTResult isAdministrator() = 0;
  // A waitable object of its own (closed with it), to wait on together with events and threads.
  virtual ZTResult getWaitable(std::shared_ptr<ZTSync>& waitable) = 0;
  virtual ZTResult wait(int32_t ms) = 0;
  virtual ZTResult terminate(uint32_t exitCode) = 0;
  virtual ZTResult kill() = 0;
  // ZTProcessError::eStillRunning while it runs.
  virtual ZTResult getExitCode(uint32_t& exitCode) = 0;
  virtual ZTResult countThreads(uint32_t& count) = 0;
};

using ZTProcessPtr = std::shared_ptr<IProcess>;

class ZTProcessManager {
 public:
  // Creates the process-wide manager once and registers its release with the runtime's clean-up.
  static ZTResult init();
  // Empty before init and after the clean-up.
  static std::shared_ptr<ZTProcessManager> getInstance();

  virtual ~ZTProcessManager() = default;

  virtual uint32_t getCurrentProcessId() = 0;
  virtual ZTResult getEnvironment(std::shared_ptr<ZTProcessEnvironment>& environment) = 0;
  virtual ZTResult launch(const ZTString& commandLine) = 0;
  virtual ZTResult launch(const ZTString& program, const ZTStringList* args, const ZTStringList* environment,
                          const ZTStartupRecord* record) = 0;
  virtual ZTResult launch(ZTProcessPtr& process, const ZTString& commandLine) = 0;
  virtual ZTResult launch(ZTProcessPtr& process, const ZTString& program, const ZTStringList* args,
                          const ZTStringList* environment, const ZTStartupRecord* record, bool suspended) = 0;
  virtual ZTResult openProcess(uint32_t processId, ZTProcessPtr& process) = 0;
  virtual ZTResult getCurrentProcess(ZTProcessPtr& process) = 0;
  virtual ZTResult waitForProcess(uint32_t processId, int32_t ms) = 0;
  virtual ZTResult terminateProcess(uint32_t processId, uint32_t exitCode) = 0;
  virtual ZTResult killProcess(uint32_t processId) = 0;
  virtual ZTResult findProcesses(const ZTString& name, bool sameSessionOnly, std::vector<uint32_t>& ids) = 0;
  virtual ZTResult findProcess(const ZTString& name, bool sameSessionOnly, uint32_t& processId) = 0;
  virtual ZTResult isInCurrentSession(uint32_t processId) = 0;
  virtual ZTResult isLocalSystem() = 0;
  virtual ZTResult isAdministrator() = 0;
  virtual ZTResult launchAsLoggedOnUser(ZTProcessPtr& process, const ZTString& program, const ZTStringList* args,
                                        const ZTStringList* environment, const ZTStartupRecord* record,
                                        bool suspended, bool inheritHandles) = 0;
  virtual ZTResult launchInSession(ZTProcessPtr& process, uint32_t sessionId, bool asUser, const ZTString& program,
                                   const ZTStringList* args, const ZTStringList* environment,
                                   const ZTStartupRecord* record, bool suspended) = 0;
  virtual ZTResult getDebugger(const ZTString& program, ZTString& debugger, ZTStringList& debuggerArgs) = 0;
  virtual ZTResult makeCommandLine(const ZTString& program, const ZTStringList& args, ZTString& out) = 0;
  virtual ZTResult makeCommandLine(const ZTString& program, const ZTString& argText, ZTString& out) = 0;
  virtual ZTResult findExecutable(const ZTString& fileName, ZTString& path, bool searchPath,
                                  bool searchCurrentDirectory) = 0;
  virtual ZTResult countThreads(uint32_t processId, uint32_t& count) = 0;
  virtual ZTResult countThreads(uint32_t& count) = 0;

  // Splits at blanks and control characters outside double quotes; quotes stay in the pieces,
  // the program's are trimmed. eBadFormat for a text without pieces.
  static ZTResult parseCommandLine(const ZTString& text, ZTString& program, ZTStringList& args);
};
