// ZTWinNtProcessManager: the process manager that ZTProcessManager::init creates, and the
// launchers it starts programs with (plain, as the logged-on user, into another session).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pal/wait/PalHandle.h"
#include "runtime/processes/ZTProcessManager.h"

// One launch as a launcher receives it; the launcher fills process and processId.
struct ZTLaunchRequest {
  ZTString applicationName;
  ZTString commandLine;
  bool inheritHandles = false;
  uint32_t flags = 0;                             // ZTCreationFlags
  const std::u16string* environmentBlock = nullptr;  // "a=b\0c=d\0\0", or none
  ZTStartupInfo startup;
  pal::Handle process;
  uint32_t processId = 0;
};

class ZTProcessLauncher {
 public:
  virtual ~ZTProcessLauncher() = default;
  virtual ZTResult launch(ZTLaunchRequest& request) = 0;
};

class ZTWinNtProcessManager final : public ZTProcessManager,
                                    public std::enable_shared_from_this<ZTWinNtProcessManager> {
 public:
  ZTWinNtProcessManager();
  ~ZTWinNtProcessManager() override = default;

  uint32_t getCurrentProcessId() override { return ownProcessId_; }
  ZTResult getEnvironment(std::shared_ptr<ZTProcessEnvironment>& environment) override;
  ZTResult launch(const ZTString& commandLine) override;
  ZTResult launch(const ZTString& program, const ZTStringList* args, const ZTStringList* environment,
                  const ZTStartupRecord* record) override;
  ZTResult launch(ZTProcessPtr& process, const ZTString& commandLine) override;
  ZTResult launch(ZTProcessPtr& process, const ZTString& program, const ZTStringList* args,
                  const ZTStringList* environment, const ZTStartupRecord* record, bool suspended) override;
  ZTResult openProcess(uint32_t processId, ZTProcessPtr& process) override;
  ZTResult getCurrentProcess(ZTProcessPtr& process) override;
  ZTResult waitForProcess(uint32_t processId, int32_t ms) override;
  ZTResult terminateProcess(uint32_t processId, uint32_t exitCode) override;
  ZTResult killProcess(uint32_t processId) override;
  ZTResult findProcesses(const ZTString& name, bool sameSessionOnly, std::vector<uint32_t>& ids) override;
  ZTResult findProcess(const ZTString& name, bool sameSessionOnly, uint32_t& processId) override;
  ZTResult isInCurrentSession(uint32_t processId) override;
  ZTResult isLocalSystem() override;
  ZTResult isAdministrator() override;
  ZTResult launchAsLoggedOnUser(ZTProcessPtr& process, const ZTString& program, const ZTStringList* args,
                                const ZTStringList* environment, const ZTStartupRecord* record, bool suspended,
                                bool inheritHandles) override;
  ZTResult launchInSession(ZTProcessPtr& process, uint32_t sessionId, bool asUser, const ZTString& program,
                           const ZTStringList* args, const ZTStringList* environment, const ZTStartupRecord* record,
                           bool suspended) override;
  ZTResult getDebugger(const ZTString& program, ZTString& debugger, ZTStringList& debuggerArgs) override;
  ZTResult makeCommandLine(const ZTString& program, const ZTStringList& args, ZTString& out) override;
  ZTResult makeCommandLine(const ZTString& program, const ZTString& argText, ZTString& out) override;
  ZTResult findExecutable(const ZTString& fileName, ZTString& path, bool searchPath,
                          bool searchCurrentDirectory) override;
  ZTResult countThreads(uint32_t processId, uint32_t& count) override;
  ZTResult countThreads(uint32_t& count) override;

  ZTResult createCurrentProcess(ZTProcessPtr& process);
  ZTResult getSessionId(uint32_t processId, uint32_t& sessionId);
  ZTResult isLocalSystem(pal::Handle process);
  ZTResult isAdministrator(pal::Handle process);
  // The block of every entry followed by a zero unit, then one more; replaces `block`.
  ZTResult makeEnvironmentBlock(const ZTStringList& entries, std::u16string& block);
  ZTResult launchWith(ZTProcessPtr& process, ZTProcessLauncher& launcher, const ZTString& program,
                      const ZTStringList* args, const ZTStringList* environment, const ZTStartupRecord* record,
                      bool suspended, bool inheritHandles);

 private:
  const uint32_t ownProcessId_;
  std::weak_ptr<IProcess> currentProcess_;
  uint32_t ownSessionId_;
};
