// The own service manager's class, which the systemd backend extends, and the helpers its files
// share: PalServiceDatabase.cpp (the registry), PalServiceRunFolder.cpp (each service's folder,
// its status record and its lock), PalServiceStart.cpp (starting and status queries),
// PalServiceControl.cpp (controls and the dispatcher), PalServiceKeeper.cpp (restarting a failed
// instance), PalService.cpp (the choice of backend).
//
// Run folder: <root>/run/tvq/services, root's, 1733 (anyone may add an entry, nobody may list or
// remove another's). Each started service has <id>/ there (<id>: a digest of the upper-cased
// name), owned by the account the service runs as and writable by it alone: "status" (0644, the
// last status with the reporting process's id and start time), "lock" (0600, held while an
// instance is claimed) and "control.sock" (0600, the dispatcher's endpoint). An <id> entry that is
// not such a folder is foreign: readers ignore it and root replaces it, so no other user can
// block, read into or speak for a service.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "pal/process/PalProcess.h"
#include "pal/registry/PalRegistry.h"
#include "pal/service/PalService.h"
#include "pal/wait/PalHandle.h"

namespace pal {
namespace detail {

// What a controller sends to the dispatcher's endpoint; the answer is one 32-bit Win32 code.
struct ControlRequest {
  uint32_t control = 0;
  uint32_t eventType = 0;
  uint32_t sessionId = 0;
};

// Stores the error and answers false.
bool serviceFail(uint32_t error);
uint32_t serviceErrno(int e);
bool readFully(int fd, void* data, size_t size, int timeoutMs);
bool writeFully(int fd, const void* data, size_t size);
bool isRoot();
// Registry values of a service's key; the fallback (or empty) when missing or of another type.
uint32_t readDword(const RegKey& key, const char16_t* name, uint32_t fallback);
std::u16string readString(const RegKey& key, const char16_t* name);

inline constexpr const char* kControlSocketName = "control.sock";

std::string serviceRunFolder();
// The service's folder in the run folder.
std::string serviceFolder(std::u16string_view name);

// The local user an ObjectName names; empty for LocalSystem (root).
std::u16string serviceUserName(std::u16string_view objectName);
// The account a service runs as, from its ObjectName: LocalSystem (or none) is root, anything
// else names a local user (a "domain\" prefix is dropped). ERROR_SERVICE_LOGON_FAILED_ for an
// account that does not exist.
bool serviceAccount(const RegKey& key, Credentials& account);

// The service's folder, opened and checked (a descriptor owned by the object).
class ServiceFolder {
 public:
  ServiceFolder() = default;
  ~ServiceFolder();
  ServiceFolder(const ServiceFolder&) = delete;
  ServiceFolder& operator=(const ServiceFolder&) = delete;

  // For readers: false with ERROR_FILE_NOT_FOUND_ when there is no folder of the account's
  // (never started since boot, or only a foreign entry), else the error of opening it.
  bool open(std::u16string_view name, uint32_t accountUid);
  // For the starter and the dispatcher: makes the folder when needed (root also replaces a
  // foreign entry) with a STOPPED record in it. ERROR_ACCESS_DENIED_ when the caller is neither
  // root nor the account, or a foreign entry is in the way of a user who is not root.
  bool prepare(std::u16string_view name, const Credentials& account);
  // Holds the folder's lock until unlock or destruction.
  bool lock();
  void unlock();
  // Lets the folder go (its lock too), as destruction does.
  void close();

  // The status as a reader sees it: a process that has gone reads as STOPPED
  // (ERROR_PROCESS_ABORTED_ when it had not said so). ERROR_INVALID_DATA_ (or the error of
  // opening it) when the record is missing or damaged.
  bool readStatus(ServiceStatus& status) const;
  // Whether an instance lives, and its process when the record names it (0 when the record is
  // damaged but the endpoint takes connections).
  bool liveInstance(uint32_t& pid) const;
  bool writeStatus(const ServiceStatus& status) const;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  bool readRecord(ServiceStatus& status, uint64_t& startTime) const;
  int fd_ = -1;
  int lockFd_ = -1;
  std::string path_;
};

// The restart of a failed instance by the own manager (PalServiceKeeper.cpp).
class ServiceKeeper {
 public:
  // The variable a restarted instance finds its failure count in ("<count>:<boot-time seconds>").
  static const char* kRestartVariable;

  ServiceKeeper() = default;
  ~ServiceKeeper();
  ServiceKeeper(const ServiceKeeper&) = delete;
  ServiceKeeper& operator=(const ServiceKeeper&) = delete;

  // Whether a keeper started this instance; takes the failure count and clears the variable.
  bool takeRestart();
  // Forks the keeper when one of the actions restarts the service (nothing otherwise).
  void arm(const std::u16string& commandLine, const ServiceFailureActions& actions);
  // The instance ended in order: the keeper goes. Without this, the keeper takes the failure's
  // action once this process has gone.
  void release();

 private:
  struct Plan {
    std::vector<ServiceAction> actions;
    uint32_t resetPeriod = 0;
    uint32_t failures = 0;
    uint64_t lastFailure = 0;
    std::string program;
    std::vector<std::string> argTexts;
    std::vector<std::string> envTexts;
  };
  bool prepare(const std::u16string& commandLine, const ServiceFailureActions& actions);
  [[noreturn]] void keep(int read, char* const* argv, char* const* envp, char* slot) const;

  Plan plan_;
  int write_ = -1;
};

class OwnServiceManager : public ServiceManager {
 public:
  ~OwnServiceManager() override;

  bool openManager(uint32_t access) override;
  bool openService(std::u16string_view name, uint32_t access, ServiceHandle& service) override;
  bool createService(std::u16string_view name, const ServiceConfig& config, uint32_t access,
                     ServiceHandle& service) override;
  bool deleteService(const ServiceHandle& service) override;
  bool queryConfig(const ServiceHandle& service, ServiceConfig& config) override;
  bool changeConfig(const ServiceHandle& service, const ServiceConfigChange& change) override;
  bool setDescription(const ServiceHandle& service, std::u16string_view description) override;
  bool queryDescription(const ServiceHandle& service, std::u16string& description) override;
  bool setDelayedAutoStart(const ServiceHandle& service, bool delayed) override;
  bool queryDelayedAutoStart(const ServiceHandle& service, bool& delayed) override;
  bool setFailureActions(const ServiceHandle& service, const ServiceFailureActions& actions) override;
  bool queryFailureActions(const ServiceHandle& service, ServiceFailureActions& actions) override;
  bool setFailureActionsFlag(const ServiceHandle& service, bool onNonCrashFailures) override;

  bool startService(const ServiceHandle& service) override;
  bool controlService(const ServiceHandle& service, uint32_t control, ServiceStatus& status) override;
  bool sendSessionChange(std::u16string_view name, uint32_t eventType, uint32_t sessionId) override;
  bool queryStatus(const ServiceHandle& service, ServiceStatus& status) override;

  bool runDispatcher(std::u16string_view name, std::function<void()> serviceMain) override;
  bool registerControlHandler(std::u16string_view name, ServiceControlHandler handler) override;
  bool setStatus(const ServiceStatus& status) override;

 protected:
  static bool check(const ServiceHandle& service, uint32_t right);
  static bool openKey(std::u16string_view name, bool write, RegKey& key);
  // The status of an installed service as readers see it (STOPPED before its first start).
  static bool readStatus(std::u16string_view name, ServiceStatus& status);
  // Starts the command line's process as `account` and records it as START_PENDING, unless an
  // instance is live already (ERROR_SERVICE_ALREADY_RUNNING_).
  virtual bool launch(std::u16string_view name, const std::u16string& commandLine, const Credentials& account);
  // Hands a control to the handler as the control thread does; answers its Win32 code.
  uint32_t handleControl(uint32_t control, uint32_t eventType, uint32_t sessionId);

  // Hooks for the systemd backend.
  virtual void afterStatus(const ServiceStatus&) {}
  // A descriptor the dispatcher also waits on (-1: none), and what to do when it is readable.
  virtual int dispatcherExtraFd() { return -1; }
  virtual void onDispatcherExtraFd(int) {}
  // Whether this manager takes the failure actions itself (systemd does, from the unit).
  virtual bool takesFailureActions() const { return true; }

 private:
  static bool markedForDelete(const RegKey& key);
  static bool openForChange(const ServiceHandle& service, RegKey& key);
  // Removes a service marked for deletion once it is seen stopped.
  void collectDeleted(std::u16string_view name);
  void reapStarted();
  bool deliver(std::u16string_view name, const ControlRequest& request, uint32_t& answer);
  void serveConnection(int connection);
  // The dispatcher's part of claiming the instance and opening its endpoint; -1 on failure.
  // `launched`: a manager started this process as the service (its record names us).
  int openEndpoint(std::u16string_view name, bool& launched);
  // Arms the keeper of an instance the manager started or a keeper restarted.
  void armKeeper(std::u16string_view name);
  // A restarted instance runs only while the service is neither disabled nor marked for deletion.
  static bool mayRestart(std::u16string_view name);
  void serveControls(int listener, int wake);

  struct Dispatcher {
    std::mutex lock;
    bool running = false;
    std::u16string name;
    ServiceControlHandler handler;
    ServiceStatus last;
    ServiceFolder folder;
    ServiceKeeper keeper;
    bool failsOnNonCrash = false;
  };
  Dispatcher dispatcher_;
  // Service processes this process started, closed (and so reaped) once they have ended.
  std::mutex startedLock_;
  std::vector<Handle> started_;
};

}  // namespace detail
}  // namespace pal
