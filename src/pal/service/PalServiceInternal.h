// The own service manager's class, which the systemd backend extends.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "pal/wait/PalHandle.h"
#include "pal/registry/PalRegistry.h"
#include "pal/service/PalService.h"

namespace pal {
namespace detail {

// What a controller sends to the dispatcher's endpoint; the answer is one 32-bit Win32 code.
struct ControlRequest {
  uint32_t control = 0;
  uint32_t eventType = 0;
  uint32_t sessionId = 0;
};

std::string serviceRunFolder();
// The run folder's path for a service's files without the extension.
std::string serviceFileStem(std::u16string_view name);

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
  static void readStatus(std::u16string_view name, ServiceStatus& status);
  // The command line's process, started and recorded as START_PENDING.
  virtual bool launch(std::u16string_view name, const std::u16string& commandLine);
  // Hands a control to the handler as the control thread does; answers its Win32 code.
  uint32_t handleControl(uint32_t control, uint32_t eventType, uint32_t sessionId);

  // Hooks for the systemd backend.
  virtual void afterStatus(const ServiceStatus&) {}
  // A descriptor the dispatcher also waits on (-1: none), and what to do when it is readable.
  virtual int dispatcherExtraFd() { return -1; }
  virtual void onDispatcherExtraFd(int) {}

 private:
  static bool ensureRunFolder();
  static bool markedForDelete(const RegKey& key);
  static bool writeStatusFile(std::u16string_view name, const ServiceStatus& status, uint64_t startTime);
  static void removeRuntimeFiles(std::u16string_view name);
  static bool openForChange(const ServiceHandle& service, RegKey& key);
  // Removes a service marked for deletion once it is seen stopped.
  void collectDeleted(std::u16string_view name);
  void reapStarted();
  bool deliver(std::u16string_view name, const ControlRequest& request, uint32_t& answer);
  void serveConnection(int connection);

  struct Dispatcher {
    std::mutex lock;
    bool running = false;
    std::u16string name;
    ServiceControlHandler handler;
    ServiceStatus last;
  };
  Dispatcher dispatcher_;
  // Service processes this process started, closed (and so reaped) once they have ended.
  std::mutex startedLock_;
  std::vector<Handle> started_;
};

}  // namespace detail
}  // namespace pal
