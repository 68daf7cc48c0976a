// IInstallerSystem: the facts about the machine and the user that the installer's decisions rest
// on, and the few starts that must never really happen in a test (elevation). The installer asks
// only through this interface, so a test puts in its own answers: a plain user, a volume with
// exactly so many free bytes, a service that keeps running.
//
// realInstallerSystem() answers from the system (through the runtime and the platform layer).
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class IInstallerSystem {
 public:
  enum class Admin { eNone, eFull, eFiltered };

  virtual ~IInstallerSystem() = default;
  // Whether the user is an administrator with a full token, one who could be elevated, or neither.
  virtual Admin adminState() = 0;
  // Bytes the caller may still use on the volume of `folder`.
  virtual ZTResult freeSpace(const ZTString& folder, int64_t& bytes) = 0;
  // The state of the service named `name`: eYes running (start-pending, running, continue-pending,
  // pause-pending, paused), eNo stopped or stop-pending, an error when it cannot be asked.
  virtual ZTResult serviceRunning(const ZTString& name) = 0;
  // Asks the service manager to start the service named `name`, without waiting for it to run.
  virtual ZTResult startService(const ZTString& name) = 0;
  // Whether the service could not run before a reboot (never on this system).
  virtual bool rebootRequiredToRunAsService() = 0;
  // Starts `program` with `parameters` with administrator rights and waits for it; its exit code.
  virtual ZTResult runElevated(const ZTString& program, const ZTString& parameters, uint32_t& exitCode) = 0;
  virtual void sleepMs(int32_t ms) = 0;
  // Hands an install that needs administrator rights to the launcher's elevation helper.
  virtual void runInstallerElevated(const ZTString& arguments) = 0;
};

std::shared_ptr<IInstallerSystem> realInstallerSystem();
