// Services: the layer's form of the Windows service control manager.
//
// One interface, two backends:
//   own      the layer's own small manager, used by every test and on hosts without systemd.
//   systemd  for real installs: the own manager's database and control endpoint, plus a unit file
//            written at install (User= for a service that runs as a user) and start and stop
//            through systemctl.
// serviceManager() picks the backend: the one installed with setServiceManager, else the own one
// under a system root (TVQ_SYSROOT) or when systemd is not PID 1 (/run/systemd/system missing),
// else systemd.
//
// Database. One key per service in the machine registry, in the Windows layout:
// LocalMachine\SYSTEM\CurrentControlSet\Services\<name> with ImagePath (REG_EXPAND_SZ), Type,
// Start, ErrorControl (REG_DWORD), DisplayName, ObjectName, Description (REG_SZ), DependOnService
// (REG_MULTI_SZ), DelayedAutostart, FailureActionsOnNonCrashFailures (REG_DWORD) and
// FailureActions (REG_BINARY, the SERVICE_FAILURE_ACTIONS record with 32-bit fields). Names
// compare without case, as registry keys do. Only root writes the machine hive.
//
// Running services. Starting a service splits its ImagePath by the Windows rules and runs it
// directly (no shell) in a process group of its own, with the starter's environment, as the
// account in ObjectName (LocalSystem is root; another name is a local user). Root may start any
// service, another user only one that runs as that user (ERROR_ACCESS_DENIED_ otherwise;
// ERROR_SERVICE_LOGON_FAILED_ for an unknown account). Starting is one step under the service's
// lock: of two starters one launches, the other gets ERROR_SERVICE_ALREADY_RUNNING_. The service
// process's dispatcher listens on control.sock in the service's folder under
// <root>/run/tvq/services and takes controls from root and from processes of its own user only
// (SO_PEERCRED and the socket's mode); a dispatcher that finds another live instance fails with
// ERROR_SERVICE_ALREADY_RUNNING_ and leaves that instance's endpoint alone. The last status the
// service reported is kept beside it, world-readable, together with the process's id and start
// time; a service whose process has gone reads as STOPPED (ERROR_PROCESS_ABORTED_ when it had not
// said so), one never started since boot as STOPPED, and a record that is missing or damaged in
// the service's folder as ERROR_INVALID_DATA_. Entries other users put in the run folder are
// ignored (PalServiceInternal.h).
// Deleting a running service marks it; the key goes when the service is seen stopped.
// Failure actions. The own manager takes them as the Windows one does (the systemd backend leaves
// them to the unit's Restart=): an instance it started that ends without reporting STOPPED (or
// with an exit code, when FailureActionsOnNonCrashFailures is set) is started again after the
// restart action's delay (PalServiceKeeper.cpp); other actions do nothing.
//
// Results: false with the Win32 error in pal::lastError().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pal {

namespace svc {
// States.
inline constexpr uint32_t SERVICE_STOPPED_ = 1;
inline constexpr uint32_t SERVICE_START_PENDING_ = 2;
inline constexpr uint32_t SERVICE_STOP_PENDING_ = 3;
inline constexpr uint32_t SERVICE_RUNNING_ = 4;
inline constexpr uint32_t SERVICE_CONTINUE_PENDING_ = 5;
inline constexpr uint32_t SERVICE_PAUSE_PENDING_ = 6;
inline constexpr uint32_t SERVICE_PAUSED_ = 7;

// Controls.
inline constexpr uint32_t SERVICE_CONTROL_STOP_ = 1;
inline constexpr uint32_t SERVICE_CONTROL_PAUSE_ = 2;
inline constexpr uint32_t SERVICE_CONTROL_CONTINUE_ = 3;
inline constexpr uint32_t SERVICE_CONTROL_INTERROGATE_ = 4;
inline constexpr uint32_t SERVICE_CONTROL_SHUTDOWN_ = 5;
inline constexpr uint32_t SERVICE_CONTROL_PARAMCHANGE_ = 6;
inline constexpr uint32_t SERVICE_CONTROL_NETBINDADD_ = 7;
inline constexpr uint32_t SERVICE_CONTROL_POWEREVENT_ = 13;
inline constexpr uint32_t SERVICE_CONTROL_SESSIONCHANGE_ = 14;

// Controls accepted.
inline constexpr uint32_t SERVICE_ACCEPT_STOP_ = 0x1;
inline constexpr uint32_t SERVICE_ACCEPT_PAUSE_CONTINUE_ = 0x2;
inline constexpr uint32_t SERVICE_ACCEPT_SHUTDOWN_ = 0x4;
inline constexpr uint32_t SERVICE_ACCEPT_PARAMCHANGE_ = 0x8;
inline constexpr uint32_t SERVICE_ACCEPT_SESSIONCHANGE_ = 0x80;

// Types, start types, error control.
inline constexpr uint32_t SERVICE_WIN32_OWN_PROCESS_ = 0x10;
inline constexpr uint32_t SERVICE_INTERACTIVE_PROCESS_ = 0x100;
inline constexpr uint32_t SERVICE_AUTO_START_ = 2;
inline constexpr uint32_t SERVICE_DEMAND_START_ = 3;
inline constexpr uint32_t SERVICE_DISABLED_ = 4;
inline constexpr uint32_t SERVICE_ERROR_NORMAL_ = 1;
inline constexpr uint32_t SERVICE_NO_CHANGE_ = 0xFFFFFFFFu;

// Failure actions.
inline constexpr uint32_t SC_ACTION_NONE_ = 0;
inline constexpr uint32_t SC_ACTION_RESTART_ = 1;
inline constexpr uint32_t SC_ACTION_REBOOT_ = 2;
inline constexpr uint32_t SC_ACTION_RUN_COMMAND_ = 3;

// Session-change event types.
inline constexpr uint32_t WTS_CONSOLE_CONNECT_ = 1;
inline constexpr uint32_t WTS_CONSOLE_DISCONNECT_ = 2;
inline constexpr uint32_t WTS_REMOTE_CONNECT_ = 3;
inline constexpr uint32_t WTS_REMOTE_DISCONNECT_ = 4;
inline constexpr uint32_t WTS_SESSION_LOGON_ = 5;
inline constexpr uint32_t WTS_SESSION_LOGOFF_ = 6;
inline constexpr uint32_t WTS_SESSION_LOCK_ = 7;
inline constexpr uint32_t WTS_SESSION_UNLOCK_ = 8;

// Access rights.
inline constexpr uint32_t SC_MANAGER_CONNECT_ = 0x0001;
inline constexpr uint32_t SC_MANAGER_CREATE_SERVICE_ = 0x0002;
inline constexpr uint32_t SC_MANAGER_ENUMERATE_SERVICE_ = 0x0004;
inline constexpr uint32_t SC_MANAGER_LOCK_ = 0x0008;
inline constexpr uint32_t SC_MANAGER_QUERY_LOCK_STATUS_ = 0x0010;
inline constexpr uint32_t SC_MANAGER_ALL_ACCESS_ = 0xF003F;
inline constexpr uint32_t SERVICE_QUERY_CONFIG_ = 0x0001;
inline constexpr uint32_t SERVICE_CHANGE_CONFIG_ = 0x0002;
inline constexpr uint32_t SERVICE_QUERY_STATUS_ = 0x0004;
inline constexpr uint32_t SERVICE_ENUMERATE_DEPENDENTS_ = 0x0008;
inline constexpr uint32_t SERVICE_START_ = 0x0010;
inline constexpr uint32_t SERVICE_STOP_ = 0x0020;
inline constexpr uint32_t SERVICE_PAUSE_CONTINUE_ = 0x0040;
inline constexpr uint32_t SERVICE_INTERROGATE_ = 0x0080;
inline constexpr uint32_t SERVICE_USER_DEFINED_CONTROL_ = 0x0100;
inline constexpr uint32_t SERVICE_ALL_ACCESS_ = 0xF01FF;
inline constexpr uint32_t DELETE_ = 0x10000;
inline constexpr uint32_t READ_CONTROL_ = 0x20000;

// Errors.
inline constexpr uint32_t ERROR_INVALID_SERVICE_CONTROL_ = 1052;
inline constexpr uint32_t ERROR_SERVICE_REQUEST_TIMEOUT_ = 1053;
inline constexpr uint32_t ERROR_SERVICE_DISABLED_ = 1058;
inline constexpr uint32_t ERROR_SERVICE_CANNOT_ACCEPT_CTRL_ = 1061;
inline constexpr uint32_t ERROR_SERVICE_NOT_ACTIVE_ = 1062;
inline constexpr uint32_t ERROR_FAILED_SERVICE_CONTROLLER_CONNECT_ = 1063;
inline constexpr uint32_t ERROR_SERVICE_SPECIFIC_ERROR_ = 1066;
inline constexpr uint32_t ERROR_PROCESS_ABORTED_ = 1067;
inline constexpr uint32_t ERROR_SERVICE_LOGON_FAILED_ = 1069;
inline constexpr uint32_t ERROR_SERVICE_MARKED_FOR_DELETE_ = 1072;
}  // namespace svc

struct ServiceStatus {
  uint32_t serviceType = svc::SERVICE_WIN32_OWN_PROCESS_;
  uint32_t currentState = svc::SERVICE_STOPPED_;
  uint32_t controlsAccepted = 0;
  uint32_t win32ExitCode = 0;
  uint32_t serviceSpecificExitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;
  uint32_t processId = 0;  // 0 while stopped
};

struct ServiceConfig {
  uint32_t serviceType = svc::SERVICE_WIN32_OWN_PROCESS_;
  uint32_t startType = svc::SERVICE_DEMAND_START_;
  uint32_t errorControl = svc::SERVICE_ERROR_NORMAL_;
  std::u16string binaryPathName;  // a Windows command line
  std::vector<std::u16string> dependencies;
  std::u16string serviceStartName = u"LocalSystem";
  std::u16string displayName;
};

struct ServiceAction {
  uint32_t type = svc::SC_ACTION_NONE_;
  uint32_t delay = 0;  // milliseconds
};

struct ServiceFailureActions {
  uint32_t resetPeriod = 0;  // seconds
  std::u16string rebootMessage;
  std::u16string command;
  std::vector<ServiceAction> actions;
};

// What ChangeServiceConfig changes: SERVICE_NO_CHANGE_ numbers and null texts stay as they are.
struct ServiceConfigChange {
  uint32_t serviceType = svc::SERVICE_NO_CHANGE_;
  uint32_t startType = svc::SERVICE_NO_CHANGE_;
  uint32_t errorControl = svc::SERVICE_NO_CHANGE_;
  const char16_t* binaryPathName = nullptr;
  const char16_t* displayName = nullptr;
};

// An open service: its name as the database spells it and the rights granted. Nothing to close.
struct ServiceHandle {
  std::u16string name;
  uint32_t access = 0;
  bool isOpen() const { return !name.empty(); }
};

// The service's control handler, on the dispatcher's control thread; answers the Win32 code the
// controller gets. eventType and sessionId are those of SERVICE_CONTROL_SESSIONCHANGE_, else 0.
using ServiceControlHandler = std::function<uint32_t(uint32_t control, uint32_t eventType, uint32_t sessionId)>;

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;

  // ---- the manager and the database ----
  // Connecting always works for root; other users get the read rights only (ERROR_ACCESS_DENIED_
  // when they ask for more).
  virtual bool openManager(uint32_t access) = 0;
  // ERROR_SERVICE_DOES_NOT_EXIST_, ERROR_ACCESS_DENIED_ as for openManager.
  virtual bool openService(std::u16string_view name, uint32_t access, ServiceHandle& service) = 0;
  // ERROR_SERVICE_EXISTS_, ERROR_SERVICE_MARKED_FOR_DELETE_ (an old one still going away),
  // ERROR_INVALID_NAME_ (empty, or holding '\' or '/'), ERROR_INVALID_PARAMETER_ (no command line).
  virtual bool createService(std::u16string_view name, const ServiceConfig& config, uint32_t access,
                             ServiceHandle& service) = 0;
  // A running service is only marked; a marked one answers ERROR_SERVICE_MARKED_FOR_DELETE_.
  virtual bool deleteService(const ServiceHandle& service) = 0;
  virtual bool queryConfig(const ServiceHandle& service, ServiceConfig& config) = 0;
  // ERROR_SERVICE_MARKED_FOR_DELETE_ for a marked service.
  virtual bool changeConfig(const ServiceHandle& service, const ServiceConfigChange& change) = 0;
  virtual bool setDescription(const ServiceHandle& service, std::u16string_view description) = 0;
  virtual bool queryDescription(const ServiceHandle& service, std::u16string& description) = 0;
  virtual bool setDelayedAutoStart(const ServiceHandle& service, bool delayed) = 0;
  virtual bool queryDelayedAutoStart(const ServiceHandle& service, bool& delayed) = 0;
  virtual bool setFailureActions(const ServiceHandle& service, const ServiceFailureActions& actions) = 0;
  virtual bool queryFailureActions(const ServiceHandle& service, ServiceFailureActions& actions) = 0;
  virtual bool setFailureActionsFlag(const ServiceHandle& service, bool onNonCrashFailures) = 0;

  // ---- running services ----
  // ERROR_SERVICE_ALREADY_RUNNING_, ERROR_SERVICE_DISABLED_, ERROR_SERVICE_MARKED_FOR_DELETE_, or
  // the error of starting the process.
  virtual bool startService(const ServiceHandle& service) = 0;
  // Sends a control and waits for the handler's answer; `status` is the status afterwards.
  // ERROR_SERVICE_NOT_ACTIVE_ (not running), ERROR_SERVICE_CANNOT_ACCEPT_CTRL_ (pending, or the
  // dispatcher is not listening yet), ERROR_INVALID_SERVICE_CONTROL_ (not accepted),
  // ERROR_SERVICE_REQUEST_TIMEOUT_ (no answer within 30 s), or the handler's own non-zero answer.
  virtual bool controlService(const ServiceHandle& service, uint32_t control, ServiceStatus& status) = 0;
  // A session change as the manager sends it when sessions come and go (the session monitor and
  // tests call it). Errors as for controlService.
  virtual bool sendSessionChange(std::u16string_view name, uint32_t eventType, uint32_t sessionId) = 0;
  virtual bool queryStatus(const ServiceHandle& service, ServiceStatus& status) = 0;

  // ---- inside the service process ----
  // Runs serviceMain on a thread of its own and delivers controls on the calling thread until
  // serviceMain returns. ERROR_SERVICE_ALREADY_RUNNING_ when a dispatcher runs in this process
  // already, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT_ when the control endpoint cannot be made.
  virtual bool runDispatcher(std::u16string_view name, std::function<void()> serviceMain) = 0;
  // ERROR_SERVICE_DOES_NOT_EXIST_ when the dispatcher does not run that service.
  virtual bool registerControlHandler(std::u16string_view name, ServiceControlHandler handler) = 0;
  // ERROR_INVALID_HANDLE_ before a handler is registered.
  virtual bool setStatus(const ServiceStatus& status) = 0;
};

// Runs a program by argument vector and answers its exit code (-1: it could not be run).
using CommandRunner = std::function<int(const std::vector<std::string>& argv)>;

std::shared_ptr<ServiceManager> makeOwnServiceManager();
// `runner` empty: systemctl is run through the process layer.
std::shared_ptr<ServiceManager> makeSystemdServiceManager(CommandRunner runner = {});

// The process's manager (see the top of the file). Null goes back to the automatic choice.
std::shared_ptr<ServiceManager> serviceManager();
void setServiceManager(std::shared_ptr<ServiceManager> manager);

// ---- systemd forms, for the systemd backend and its tests ----
// The unit name of a service: the name escaped as systemd-escape does, then ".service".
std::string systemdUnitName(std::u16string_view name);
// One ExecStart argument, quoted by systemd's rules so that it stays one argument and no
// specifier or variable in it is expanded.
std::string systemdQuoteArgument(std::string_view argument);
// The unit file of a service; a first failure action that restarts gives Restart=on-failure with
// its delay.
bool systemdUnitText(std::u16string_view name, const ServiceConfig& config, std::u16string_view description,
                     std::string& text, const ServiceFailureActions& failureActions = {});

}  // namespace pal
