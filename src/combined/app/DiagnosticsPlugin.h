// DiagnosticsPlugin: the plug-in "DIAGNOSTICS" of the user's medium (or high) process. It serves
// the diagnostics control (session control), server (the customer UI's consent) and client (the
// expert's requests) of the inter-process bindings, each a sub-object with its own object id that
// forwards one to one to the diagnostics plug-in's core; the references handed out keep the whole
// plug-in alive. The server and client sides share one listener list.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "diagnostics/plugin/CDiagnosticsPlugin.h"
#include "ipc/customer/DiagnosticsIpc.h"
#include "processes/plugins/IPlugin.h"
#include "processes/rpc/IRemotable.h"

inline constexpr const char16_t* kDiagnosticsPluginName = u"DIAGNOSTICS";

class DiagnosticsListenerEvents;

class DiagnosticsPlugin : public CRemotableObject<IPlugin>, public std::enable_shared_from_this<DiagnosticsPlugin> {
 public:
  // Over this machine's inventory, telling its listeners on the plug-in application's executor.
  DiagnosticsPlugin();
  // The core's stopped event reaches every registered listener, also once this object has gone.
  ~DiagnosticsPlugin() override;
  DiagnosticsPlugin(const DiagnosticsPlugin&) = delete;
  DiagnosticsPlugin& operator=(const DiagnosticsPlugin&) = delete;

  // The control, server or client side for their ids; 2026 for any other.
  ZTResult queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) override;

  CDiagnosticsPlugin& core() { return *core_; }

 private:
  class Control : public CRemotableObject<IDiagnosticsControl> {
   public:
    explicit Control(DiagnosticsPlugin& owner) : owner_(owner) {}
    ZTResult initialize(const std::shared_ptr<comm::mcapi::IMSession>& session) override;
    ZTResult connect(int32_t participantId, int64_t sessionId, int32_t channelRole) override;
    ZTResult refreshCustomerId(int32_t participantId) override;

   private:
    DiagnosticsPlugin& owner_;
  };

  class Server : public CRemotableObject<IDiagnosticsServer> {
   public:
    explicit Server(DiagnosticsPlugin& owner) : owner_(owner) {}
    ZTResult processExpertRequest(int64_t requestTimeStamp, const ZTString& action) override;
    ZTResult registerListener(const std::shared_ptr<IDiagnosticsListener>& l) override { return owner_.add(l); }
    ZTResult unregisterListener(const std::shared_ptr<IDiagnosticsListener>& l) override { return owner_.remove(l); }

   private:
    DiagnosticsPlugin& owner_;
  };

  class Client : public CRemotableObject<IDiagnosticsClient> {
   public:
    explicit Client(DiagnosticsPlugin& owner) : owner_(owner) {}
    ZTResult collectDiagnostics(const ZTContainer& commands) override;
    ZTResult registerListener(const std::shared_ptr<IDiagnosticsListener>& l) override { return owner_.add(l); }
    ZTResult unregisterListener(const std::shared_ptr<IDiagnosticsListener>& l) override { return owner_.remove(l); }

   private:
    DiagnosticsPlugin& owner_;
  };

  // An empty listener gives 2021, one already registered 2009.
  ZTResult add(const std::shared_ptr<IDiagnosticsListener>& listener);
  ZTResult remove(const std::shared_ptr<IDiagnosticsListener>& listener);

  // The core's listener for each registered binding listener, so that it can be removed again.
  std::mutex listenersMutex_;
  std::map<std::shared_ptr<IDiagnosticsListener>, std::shared_ptr<DiagnosticsListenerEvents>> listeners_;
  std::shared_ptr<ZTDynamicThreadPool> executor_;
  std::unique_ptr<CDiagnosticsPlugin> core_;
  Control control_;
  Server server_;
  Client client_;
};
