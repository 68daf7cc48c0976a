// The installer, the admin installer and the uninstaller: one program whose run is decided by its
// arguments (mode 1 install, 2 uninstall, 5 run the product from the installer's own folder). The
// entry builds one InstallerCustomer and runs its step engine: a chain of step operations, each of
// which names the next one, until no next step is left or a step sets a failing status.
//
// Linux forms. Paths are Windows paths inside (the platform layer maps them under the system
// root); the program files folder is <root>/opt, so the installation directory is
// <root>/opt/Orvane/Tessaly Ondrel Customer/309. The service is registered through the service
// executable's own run modes. The program list entry is the product's uninstall record in the
// registry plus a desktop entry (AddRemoveProgsMgr.h). Files are checked against detached
// signatures (FileTrustChecker.h); the self-delete helper is the installer's own executable
// (SelfDelete.h).
//
// Exit codes: 0 success (also after handing the run to the elevation helper), 1 a pending
// reboot-time operation on a target could not be cancelled, 2 another installer holds the
// single-instance mutex, 4 UpgradeToService without administrator rights, 7 the run failed without
// another code, 8 the admin installer could not be started or waited for, 9 (the entry) no
// resource library; any other code is the admin installer's that this run waited for.
//
// Threads: the steps run on the thread that calls run(); a progress dialog has its own.
#pragma once

#include <cstdint>
#include <memory>

#include "pal/wait/PalHandle.h"
#include "processes/installer/IInstallerSystem.h"
#include "processes/installer/IInstallerUi.h"
#include "processes/installer/InstallerLog.h"
#include "processes/plugins/CmdLineArgs.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "runtime/registry/ZTClearEntry.h"

namespace installer {
inline constexpr const char16_t* kProductName = u"Tessaly Ondrel Customer";
inline constexpr const char16_t* kMakerName = u"Orvane";
inline constexpr uint32_t kBuildNumber = 309;
inline constexpr const char16_t* kBuildText = u"309";
inline constexpr const char16_t* kAdminInstaller = u"tvq_installer_customer_admin.exe";
inline constexpr const char16_t* kUninstaller = u"tvq_uninstaller_customer.exe";
inline constexpr const char16_t* kServiceExe = u"tvq_service.exe";
inline constexpr int64_t kMinimumFreeBytes = 20971520;
inline constexpr const char16_t* kProbeStem = u"_x_CInstB+TEST_x_";
// The single-instance mutex: the same in every build and version.
inline constexpr const char* kMutexName = "Global\\6C2F0A1E-93B4-4D7A-8E55-2B9C1D7F4A30";
}  // namespace installer

class InstallerBase {
 public:
  InstallerBase(const ZTString& commandLine, std::shared_ptr<IInstallerSystem> system,
                std::shared_ptr<IInstallerUi> ui);
  virtual ~InstallerBase() = default;
  InstallerBase(const InstallerBase&) = delete;
  InstallerBase& operator=(const InstallerBase&) = delete;

  virtual void reportError();

  int32_t exitCode() const { return exitCode_; }
  bool silent() const { return silent_; }
  CmdLineArgs& arguments() { return args_; }
  ErrorReporter* reporter() { return reporter_.get(); }

 protected:
  ZTString commandLine_;
  CmdLineArgs args_{u' ', true};
  bool windows9x_ = false;
  bool olderNt_ = false;
  bool terminalServices_ = true;
  bool silent_ = false;
  std::unique_ptr<ErrorReporter> reporter_;
  int32_t exitCode_ = 0;
  ZTString installerFolder_;
  ZTString systemFolder_;
  ZTString tempFolder_;
  ZTString programFilesFolder_;
  ZTString appDataFolder_;
  ZTString makerKey_;
  ZTString productKey_;
  ZTString versionKey_;
  std::shared_ptr<IInstallerSystem> system_;
  std::shared_ptr<IInstallerUi> ui_;
};

class InstallerCustomer;

class InstallStepEngine : public InstallerBase {
 public:
  using Step = void (InstallerCustomer::*)();
  using InstallerBase::InstallerBase;

  // Runs the chain from the first step; the final status.
  ZTResult run();
  const ZTResult& status() const { return status_; }

 protected:
  Step next_ = nullptr;
  ZTResult status_ = ZTError::eNoError;
};

class InstallerCustomer : public InstallStepEngine {
 public:
  enum Mode : int32_t { eNothing = 0, eInstall = 1, eUninstall = 2, eRunFromFolder = 5 };

  // `commandLine` is the merged argument text; `logFolder` the log's folder; `executablePath` the
  // running executable (its name tells the admin installer).
  InstallerCustomer(const ZTString& commandLine, const ZTString& logFolder, const ZTString& executablePath,
                    std::shared_ptr<IInstallerSystem> system, std::shared_ptr<IInstallerUi> ui);
  ~InstallerCustomer() override;

  void reportError() override;

  int32_t mode() const { return mode_; }
  const ZTString& serviceArguments() const { return serviceArgs_; }
  const ZTString& installDirectory() const { return installDir_; }
  const ZTString& appFolder() const { return appFolder_; }
  bool copyNeeded() const { return copyNeeded_; }
  bool hklmWritable() const { return hklmWritable_; }

  // Steps.
  void checkArguments();
  void prepare();
  void locateInstallKeys();
  void locateInstallDirs();
  void copyFiles();
  void registerInstallation();
  void startService();
  void runFromCurrentFolder();
  void findInstalledVersion();
  void useOwnFolder();
  void confirmUninstall();
  void shutdownRunningProduct();
  void uninstallVersions();
  void finishUninstall();
  void cleanupMyDirectory();

  // Probes and helpers.
  ZTResult evalCandidateDir(const ZTString& base, const ZTString& sub, int64_t minimumFree);
  static ZTResult canWriteRegistryKey(const ZTString& keyPath, int32_t root);
  static ZTResult probeWriteAccess(const ZTString& folder, bool inNewSubfolder);
  static ZTResult findUniqueName(const ZTString& folder, ZTString& name);
  static ZTResultCode isSamePath(const ZTString& a, const ZTString& b);
  static ZTResultCode isInsidePath(const ZTString& inner, const ZTString& outer);
  ZTResult copyFile(const ZTString& source, const ZTString& target, const ZTString& sourceFolder,
                    const ZTString& targetFolder, bool replaceOlder, bool replaceSameVersion);
  ZTResult startupLoader(const ZTString& folder, const ZTString& command, pal::Handle* process);
  static ZTResult createProcess(const ZTString& commandLine, const ZTString& folder, pal::Handle* process,
                                uint32_t* exitCode);
  // "Start=<mode>" with "&" and the service arguments when there are any, in double quotes.
  ZTString serviceCommand(const char16_t* runMode, bool withArguments) const;
  // The uninstall command stored in the product key and the program list entry.
  ZTString uninstallCommand() const;
  void uninstallVersion(const ZTString& version);

 private:
  bool serviceStartRun() const;
  void chooseMode(bool startAsService);
  bool elevateIfNeeded();
  bool takeSingleInstance();
  void waitOnProcessFirst(const ZTString& value);
  void fallBackToFolder(const char16_t* reason);
  void recomputeServiceArguments();
  void openProgress(const ZTString& heading);
  void closeProgress();
  void setProgress(double fraction);
  void setProgressText(const ZTString& text);
  ZTString productTitle() const;
  ZTString message(uint32_t id, const std::vector<ZTString>& inserts = {}) const;
  void runOlderUninstaller(const ZTString& command);
  bool cancelPendingOperations();
  bool copyTableFiles(double step);
  ZTString installRoot() const;
  void removeServiceBeforeCopy();

  ZTString logFolder_;
  int32_t mode_ = eNothing;
  ZTString executableName_;
  ZTString exeFolder_;
  ZTString executablePath_;
  bool existingInstallation_ = false;
  bool hklmWritable_ = false;
  bool installOnly_ = false;
  ZTString action_;
  bool unattendedSetup_ = false;
  bool selfDeletePending_ = false;
  bool copyNeeded_ = true;
  bool singleInstanceNotRequired_ = false;
  bool runsFromTemp_ = false;
  bool fullAdmin_ = false;
  bool filteredAdmin_ = false;
  pal::Handle mutex_;
  std::unique_ptr<IProgressDialog> progress_;
  ZTString progressHeading_;
  ZTString installBase_;
  ZTString appFolder_;
  ZTString installDir_;
  int32_t registrationRoot_ = 1;
  bool startAsService_ = false;
  ZTString serviceArgs_;
  ZTString notRunningReason_;
  bool upgradeToService_ = false;
  bool rebootRequired_ = false;
  // The service ran before the upgrade removed it: it is started again once registered.
  bool restartServiceAfterInstall_ = false;
  bool sameVersionInstalled_ = false;
  bool upgradeTrigger_ = false;
  ZTString selfDeleteRecord_;
  bool selfDeleteHelperStarted_ = false;
};

// Whether a key holds only decimal digits (the version sub-keys of the product key).
bool isVersionKeyName(const ZTString& name);
