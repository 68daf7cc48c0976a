#include "launcher/elevation/ElevationHelpers.h"

#include <string>

#include "pal/files/PalFiles.h"
#include "pal/files/PalLocations.h"
#include "pal/process/PalElevatedStart.h"
#include "pal/process/PalProcess.h"
#include "pal/security/PalSecurity.h"
#include "pal/wait/PalWait.h"
#include "processes/installer/FileTrustChecker.h"
#include "processes/installer/IInstallerSystem.h"
#include "processes/plugins/CPluginApplication.h"
#include "runtime/core/ZTLog.h"
#include "runtime/files/ZTDirectory.h"
#include "runtime/files/ZTFile.h"
#include "runtime/processes/ZTProcess.h"

namespace {

constexpr const char16_t* kServiceName = u"Tessaly Ondrel Customer";

// The program and its arguments as one command line, the program quoted.
ZTString commandOf(const ZTString& program, const ZTString& arguments) {
  return ZTString(u"\"") + program + u"\" " + arguments;
}

ZTResult runAndWait(const ZTString& program, const ZTString& arguments, uint32_t& exitCode, bool elevated) {
  pal::Handle process;
  if (elevated) {
    std::vector<std::u16string> argv{std::u16string(program.c_str())};
    const std::vector<std::u16string> rest = pal::splitCommandLine(u"x " + std::u16string(arguments.c_str()));
    argv.insert(argv.end(), rest.begin() + 1, rest.end());
    uint32_t pid = 0;
    if (!pal::startElevated(argv, process, pid))
      return ztResultFromWin32(u"ShellExecuteEx", static_cast<int32_t>(pal::lastError()));
  } else {
    const ZTString command = commandOf(program, arguments);
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"CreateProcess: %s", command.c_str());
    ZTProcessInformation info;
    if (!ZTProcess::createProcess(command, &info, nullptr)) return ztErrorAt(ZTError::eSomeError, ZT_HERE);
    process = info.process;
  }
  const bool waited = pal::waitOne(process, pal::win32::INFINITE_) == pal::win32::WAIT_OBJECT_0_;
  const bool read = waited && pal::processExitCode(process, exitCode);
  const uint32_t error = pal::lastError();
  pal::closeHandle(process);
  if (!waited) return ztResultFromWin32(u"WaitForSingleObject", static_cast<int32_t>(error));
  if (!read) return ztResultFromWin32(u"GetExitCodeProcess", static_cast<int32_t>(error));
  return ZTError::eNoError;
}

// The options file in a new folder only this user may enter; its Windows path.
ZTResult writeOptionsFile(const ZTString& arguments, ZTString& path) {
  std::u16string temp;
  std::string folder;
  std::string tempPosix;
  if (!pal::tempDirectory(temp) || !pal::mapPath(temp, tempPosix) || !pal::createUniqueFolder(tempPosix + "/tvq_elevate-", folder))
    return ztErrorAt(ZTError::eIOError, u"no folder for the options file", ZT_HERE);
  std::u16string windows;
  if (!pal::unmapPath(folder + "/params", windows)) return ztErrorAt(ZTError::eIOError, ZT_HERE);
  path = windows.c_str();
  ZTFile file;
  ZTResult r = file.open(path, ZTFileAccess::eWrite, ZTFileDisposition::eCreateAlways, 0, ZTFileShare::eRead);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const std::string text = pal::utf16ToUtf8(std::u16string(arguments.c_str())) + "\n";
  uint32_t written = 0;
  r = file.write(text.data(), static_cast<uint32_t>(text.size()), &written);
  file.close();
  if (r.isError() || written != text.size()) return ztErrorAt(ZTError::eIOError, ZT_HERE);
  return ZTError::eNoError;
}

}  // namespace

ElevationSystem ElevationSystem::defaults() {
  ElevationSystem s;
  s.isLocalSystem = [] { return ZTProcess::isLocalSystem().getCode() == ZTStatus::eYes; };
  s.startedByService = [] {
    const CPluginApplication* application = CPluginApplication::instance();
    return application != nullptr && application->isRunningAsService();
  };
  s.alreadyElevated = [] { return pal::effectiveUserId() == 0; };
  s.elevationPossible = [] {
    pal::Token token;
    return pal::currentProcessToken(token) && pal::adminState(token) != pal::AdminState::NotMember;
  };
  s.agentAvailable = [] { return pal::elevationAgentAvailable(); };
  s.trustCheck = [](const ZTString& path) {
    FileTrustChecker checker;
    if (!checker.init()) return static_cast<uint32_t>(pal::win32::ERROR_NOT_SUPPORTED_);
    return checker.checkFile(path, file_trust::acceptedSigners());
  };
  s.runProcess = [](const ZTString& program, const ZTString& arguments, uint32_t& code) {
    return runAndWait(program, arguments, code, false);
  };
  s.runElevated = [](const ZTString& program, const ZTString& arguments, uint32_t& code) {
    return runAndWait(program, arguments, code, true);
  };
  s.commandLineValue = [](const char16_t* key, ZTString& value) {
    CPluginApplication* application = CPluginApplication::instance();
    return application != nullptr && !application->getCommandLineValue(key, value).isError() && !value.empty();
  };
  s.executableFolder = [] {
    ZTString folder;
    ZTProcess::executableFolder(folder);
    return folder;
  };
  s.installer = realInstallerSystem();
  return s;
}

namespace ElevationHelpers {

void checkElevation(const ElevationSystem& system, bool& alreadyElevated, bool& elevationPossible) {
  alreadyElevated = system.alreadyElevated();
  elevationPossible = !alreadyElevated && system.elevationPossible();
}

ZTResult runThroughShell(const ElevationSystem& system, const ZTString& program, const ZTString& arguments,
                         uint32_t& exitCode) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"ShellExecuteEx:\n%s\n%s", program.c_str(), arguments.c_str());
  // Without an agent pkexec cannot ask anybody: nothing can elevate here.
  if (!system.agentAvailable()) return ztErrorAt(ZTError::eNotImplemented, u"no polkit authentication agent", ZT_HERE);
  const uint32_t trust = system.trustCheck(program);
  if (trust != 0) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Trust error 0x%X, while authenticating file %s", trust, program.c_str());
    return ztErrorAt(ZTError::eVerifyFailed, ZT_HERE);
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"file \"%s\" authenticated successfully", program.c_str());
  ZTString options;
  ZTString line = arguments;
  if (!writeOptionsFile(arguments, options).isError()) line = ZTString(u"\"/Filename ") + options + u"\"";
  const ZTResult r = system.runElevated(program, line, exitCode);
  if (!options.empty()) {
    // The installer removes the file once read; the folder goes here.
    ZTFile::remove(options);
    const int32_t slash = options.reverseFind(u"\\");
    if (slash > 0) ZTDirectory::remove(options.left(slash));
  }
  if (r.isError()) ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s", r.getMessage());
  return r;
}

ZTResult runInstaller(const ElevationSystem& system, const ZTString& arguments, uint32_t& exitCode) {
  const ZTString folder = system.executableFolder();
  bool already = false;
  bool possible = false;
  checkElevation(system, already, possible);
  if (already) return system.runProcess(folder + ZTProcess::executableName(kInstaller), arguments, exitCode);
  // The credential prompt of the other systems has no counterpart: polkit's agent asks for an
  // administrator's password itself, for users who are administrators and for those who are not.
  return runThroughShell(system, folder + ZTProcess::executableName(kAdminInstaller), arguments, exitCode);
}

ZTString buildUpgradeToServiceArguments(const ElevationSystem& system, int64_t meetingId) {
  ZTString text = u"-UpgradeToService ";
  const auto add = [&text](const char16_t* key, const ZTString& value) {
    text += ZTString::formatFromString(u"\"/%s %s\" ", key, value.c_str());
  };
  const auto carry = [&](std::initializer_list<const char16_t*> keys) {
    for (const char16_t* key : keys) {
      ZTString value;
      if (system.commandLineValue(key, value)) add(key, value);
    }
  };
  add(u"StartAsService", u"YES");
  carry({u"RDLPort", u"RDLAddress", u"RDLDNS", u"UninstallService", u"LogPath", u"ServiceAllowed"});
  add(u"StartAsServiceInitialValue", u"YES");
  carry({u"Debug", u"Stat", u"StatDb", u"LogLevel", u"ResourceDll"});
  add(u"Action", u"Join");
  add(u"MeetingID", ZTString(meetingId, 10));
  text += u"\"/RestartReason UpgradeToService\"";
  return text;
}

int32_t outcomeOfInstallerExit(uint32_t exitCode) {
  static const int32_t kOutcomes[] = {0, 2, 4, 1, 5, 7};
  return exitCode < 6 ? kOutcomes[exitCode] : 6;
}

int32_t upgradeToService(const ElevationSystem& system, int64_t meetingId) {
  if (system.isLocalSystem()) return system.startedByService() ? 0 : 6;
  const ZTResult running = system.installer->serviceRunning(kServiceName);
  if (running.getCode() == ZTStatus::eYes) return 1;
  if (system.installer->rebootRequiredToRunAsService()) return 2;
  uint32_t exitCode = 0;
  const ZTResult r = runInstaller(system, buildUpgradeToServiceArguments(system, meetingId), exitCode);
  if (r.isError()) return 6;
  return outcomeOfInstallerExit(exitCode);
}

}  // namespace ElevationHelpers

UpgradeToServiceThread::UpgradeToServiceThread(ElevationSystem system, int64_t meetingId,
                                               std::function<void(int32_t)> reply)
    : ZTThread(u"UpgradeToServiceThread", ZTComMode::eMultiThreaded),
      system_(std::move(system)),
      meetingId_(meetingId),
      reply_(std::move(reply)) {}

UpgradeToServiceThread::~UpgradeToServiceThread() { join(-1, false, false); }

ZTResult UpgradeToServiceThread::run() {
  const int32_t outcome = ElevationHelpers::upgradeToService(system_, meetingId_);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - outcome %d", u"UpgradeToServiceThread::run()", outcome);
  if (reply_) reply_(outcome);
  return ZTError::eNoError;
}
