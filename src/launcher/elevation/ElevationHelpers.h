// Running the product's installer with administrator rights, and the upgrade of a session to a
// service-based one that needs it. Here elevation is polkit's: pkexec, where the user's desktop
// runs an authentication agent that asks for an administrator's password; without an agent there
// is no way to ask, and the answer is 2018. Every program started elevated passes the signer
// check first (2022, nothing started, when it does not).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "runtime/threads/ZTThread.h"

class IInstallerSystem;

// What the helpers ask of the process and the platform; tests replace any of it.
struct ElevationSystem {
  // Whether this process is root outside every user session, and whether the service started it.
  std::function<bool()> isLocalSystem;
  std::function<bool()> startedByService;
  // Root already; and, for others, whether the user is an administrator who may elevate.
  std::function<bool()> alreadyElevated;
  std::function<bool()> elevationPossible;
  std::function<bool()> agentAvailable;
  // 0 when the file's signature and signer pass, else the trust code.
  std::function<uint32_t(const ZTString& path)> trustCheck;
  // Start a program (Windows path) with arguments and wait for its exit code: plainly, or through
  // pkexec.
  std::function<ZTResult(const ZTString& program, const ZTString& arguments, uint32_t& exitCode)> runProcess;
  std::function<ZTResult(const ZTString& program, const ZTString& arguments, uint32_t& exitCode)> runElevated;
  // A value of this process's command line (its query-string form).
  std::function<bool(const char16_t* key, ZTString& value)> commandLineValue;
  // The folder of the installers (the running executable's), ending with its separator.
  std::function<ZTString()> executableFolder;
  // The service facts (running, reboot needed).
  std::shared_ptr<IInstallerSystem> installer;
  static ElevationSystem defaults();
};

namespace ElevationHelpers {

inline constexpr const char16_t* kInstaller = u"tvq_installer_customer.exe";
inline constexpr const char16_t* kAdminInstaller = u"tvq_installer_customer_admin.exe";

void checkElevation(const ElevationSystem& system, bool& alreadyElevated, bool& elevationPossible);
// The installer with `arguments`, elevated as needed; its exit code.
ZTResult runInstaller(const ElevationSystem& system, const ZTString& arguments, uint32_t& exitCode);
// The elevated start: the signer check, the arguments through an options file in a folder only
// this user may enter ("/Filename <file>" on the command line), pkexec.
ZTResult runThroughShell(const ElevationSystem& system, const ZTString& program, const ZTString& arguments,
                         uint32_t& exitCode);

ZTString buildUpgradeToServiceArguments(const ElevationSystem& system, int64_t meetingId);
// The upgrade-to-service work: the outcome that session control's command 17 carries.
int32_t upgradeToService(const ElevationSystem& system, int64_t meetingId);
// The outcome of the installer's exit code.
int32_t outcomeOfInstallerExit(uint32_t exitCode);

}  // namespace ElevationHelpers

// The upgrade-to-service work on a thread of its own (it waits for the installer, and so for
// whoever answers polkit's prompt): its outcome goes to `reply`, which sends session control's
// command 17.
class UpgradeToServiceThread final : public ZTThread {
 public:
  UpgradeToServiceThread(ElevationSystem system, int64_t meetingId, std::function<void(int32_t outcome)> reply);
  ~UpgradeToServiceThread() override;
  ZTResult run() override;

 private:
  ElevationSystem system_;
  int64_t meetingId_;
  std::function<void(int32_t)> reply_;
};
