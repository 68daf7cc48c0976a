// The installer's facts from the system itself.
#include "pal/base/PalLastError.h"
#include "pal/process/PalElevatedStart.h"
#include "pal/process/PalProcess.h"
#include "pal/security/PalSecurity.h"
#include "pal/service/PalService.h"
#include "pal/wait/PalWait.h"
#include "processes/installer/IInstallerSystem.h"
#include "processes/installer/InstallerLog.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/files/ZTFile.h"
#include "runtime/processes/ZTWindowsSecurity.h"
#include "runtime/services/ZTServiceManager.h"

namespace {

class RealInstallerSystem final : public IInstallerSystem {
 public:
  Admin adminState() override {
    pal::Token token;
    if (!pal::currentProcessToken(token)) return Admin::eNone;
    const ZTResult r = ZTWindowsSecurity::needsElevation(&token);
    if (r.getCode() == ZTStatus::eNo) return Admin::eFull;
    if (r.getCode() == ZTStatus::eYes) return Admin::eFiltered;
    return Admin::eNone;
  }
  ZTResult freeSpace(const ZTString& folder, int64_t& bytes) override {
    const ZTResult r = ZTFile::getDiskFreeSpace(folder, bytes);
    return r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError);
  }
  ZTResult serviceRunning(const ZTString& name) override {
    ZTServiceManager manager;
    ZTResult r = manager.openService(name.c_str(), 0);
    if (r.isError()) {
      ztLog(ZTLogLevel::eError, nullptr, nullptr, u"::OpenService() failed. Error %d", r.getCode());
      return r;
    }
    pal::ServiceStatus status;
    if (!pal::serviceManager()->queryStatus(manager.serviceHandle(), status)) {
      ztLog(ZTLogLevel::eError, nullptr, nullptr, u"::QueryServiceStatus() failed. Error %d", pal::lastError());
      return ztResultFromWin32(u"QueryServiceStatus", static_cast<int32_t>(pal::lastError()));
    }
    switch (status.currentState) {
      case pal::svc::SERVICE_STOPPED_:
      case pal::svc::SERVICE_STOP_PENDING_: return ZTStatus::eNo;
      case pal::svc::SERVICE_START_PENDING_:
      case pal::svc::SERVICE_RUNNING_:
      case pal::svc::SERVICE_CONTINUE_PENDING_:
      case pal::svc::SERVICE_PAUSE_PENDING_:
      case pal::svc::SERVICE_PAUSED_: return ZTStatus::eYes;
      default:
        ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Unknown service state reported: %d", status.currentState);
        return ZTError::eUnexpected;
    }
  }
  ZTResult startService(const ZTString& name) override {
    const auto manager = pal::serviceManager();
    pal::ServiceHandle service;
    const std::u16string serviceName(name.c_str(), static_cast<size_t>(name.length()));
    if (!manager->openService(serviceName, pal::svc::SERVICE_START_ | pal::svc::SERVICE_QUERY_STATUS_, service) ||
        (!manager->startService(service) && pal::lastError() != pal::win32::ERROR_SERVICE_ALREADY_RUNNING_))
      return ztResultFromWin32(u"StartService", static_cast<int32_t>(pal::lastError()));
    return ZTError::eNoError;
  }
  bool rebootRequiredToRunAsService() override { return false; }
  void sleepMs(int32_t ms) override { ZTSleep(ms); }
  ZTResult runElevated(const ZTString& program, const ZTString& parameters, uint32_t& exitCode) override {
    CmdLineSplit split(program, parameters);
    pal::Handle process;
    uint32_t pid = 0;
    if (!pal::startElevated(split.arguments, process, pid))
      return ztResultFromWin32(u"ShellExecuteEx", static_cast<int32_t>(pal::lastError()));
    if (pal::waitOne(process, pal::win32::INFINITE_) != pal::win32::WAIT_OBJECT_0_) {
      pal::closeHandle(process);
      return ztResultFromWin32(u"WaitForSingleObject", static_cast<int32_t>(pal::lastError()));
    }
    if (!pal::processExitCode(process, exitCode)) exitCode = 7;
    pal::closeHandle(process);
    return ZTError::eNoError;
  }
  void runInstallerElevated(const ZTString& arguments) override {
    // The launcher's elevation helper is not part of this program; the run ends as the helper's
    // caller would see it.
    installer_log::logLine(u"Administrator rights are needed for: %s\n", installer_log::maskSecrets(arguments).c_str());
  }

 private:
  // The program and the parameters split by the Windows rules, as the elevating start takes them.
  struct CmdLineSplit {
    CmdLineSplit(const ZTString& program, const ZTString& parameters) {
      arguments.emplace_back(program.c_str(), static_cast<size_t>(program.length()));
      const std::u16string line = u"x " + std::u16string(parameters.c_str(), static_cast<size_t>(parameters.length()));
      const std::vector<std::u16string> rest = pal::splitCommandLine(line);
      if (!rest.empty()) arguments.insert(arguments.end(), rest.begin() + 1, rest.end());
    }
    std::vector<std::u16string> arguments;
  };
};

}  // namespace

std::shared_ptr<IInstallerSystem> realInstallerSystem() { return std::make_shared<RealInstallerSystem>(); }
