#include <array>

#include "combined/app/CCommAgentApp.h"
#include "combined/app/CommMSessionProvider.h"
#include "ipc/core/CINetInterface.h"
#include "net/ffo/CFFOAgent.h"
#include "net/inet/InetAPI.h"
#include "pal/security/PalSecurity.h"
#include "processes/plugins/PluginProvider.h"
#include "ipc/core/LoggingIpc.h"
#include "ipc/core/LoggingPlugin.h"
#include "ipc/core/LoggingTargetAdapter.h"
#include "ipc/session/rpc/RpcApiObjects.h"
#include "processes/logging/CLoggingService.h"
#include "processes/logging/LogStatDb.h"
#include "processes/plugins/IRemoteLogging.h"
#include "runtime/platform/ZTQueryString.h"
#include "session/rpc/RpcManager.h"

namespace {

struct DeclaredProcess {
  const char16_t* module;
  int32_t launchMode;
  bool asUser;
  std::array<const char16_t*, 4> plugins;
};

}  // namespace

// The network layer's named parameters come from the own command line; fast failover's statistics
// rows go to the process's statistics log.
ZTResult commStartNetworkLayer(const ZTString& parameters) {
  comm::dodiv::setFfoStatRowWriter(static_cast<ZTResult (*)(int32_t, int32_t, const int32_t*, int32_t)>(&logStatDb));
  return comm::dodiv::InetAPI::initializeForTVR(false, ZTQueryString(parameters, true));
}
void commShutdownNetworkLayer() { comm::dodiv::InetAPI::shutdown(); }

CommAgentAppCustomer::CommAgentAppCustomer(CPluginApplication& application, const ZTString& commandLine)
    : CCommAgentApp(application, commandLine, u"LAUNCHERCUSTOMER") {}

CommAgentAppCustomer::~CommAgentAppCustomer() = default;

ZTResult CommAgentAppCustomer::initialize() {
  const ZTResult r = commStartNetworkLayer(pluginCommandLineParameters(commandLine()));
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CommAgentAppCustomer::shutdown() {
  if (rpcManager_) rpcManager_->shutdown();
  commShutdownNetworkLayer();
  return ZTError::eNoError;
}

// A plug-in blocked in a session's join (up to 300 s against a server that never answers) could
// not stop in time and would be killed.
void CommAgentAppCustomer::cancelServiceWaits() {
  if (sessionProvider_) sessionProvider_->cancelJoins();
}

ZTResult CommAgentAppCustomer::declarePlugins(CPluginManager& manager) {
  const int32_t hostMode = pal::effectiveUserId() == 0 && application().isRunningAsService() ? 2 : 1;
  const std::array<DeclaredProcess, 4> table{{
      {u"tvq_system_customer", 0, false, {u"LAUNCHERCUSTOMER", u"SESSIONCONTROLCUSTOMER", u"Chat", u"MONITORING"}},
      {u"tvq_user_customer", 1, true, {u"UICUSTOMERLAUNCHER", u"UICUSTOMER", u"View", u"CLIPBOARD"}},
      {u"tvq_user_medium_customer", 1, true, {u"FILETRANSFER", u"DIAGNOSTICS", nullptr, nullptr}},
      {u"tvq_host", hostMode, false, {u"Host", nullptr, nullptr, nullptr}},
  }};
  for (const DeclaredProcess& p : table) {
    CPluginFile* file = nullptr;
    ZTResult r = manager.declareProcess(p.module, true, p.launchMode, p.asUser, u"", &file);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    for (const char16_t* plugin : p.plugins) {
      if (plugin == nullptr) continue;
      r = manager.addPlugin(file, plugin);
      if (r.isError()) return ztResultAt(r, ZT_HERE);
    }
  }
  return ZTError::eNoError;
}

ZTResult CommAgentAppCustomer::linkPlugins(CPluginManager& manager, IDependencyWatcher& watcher) {
  for (const char16_t* child : {u"UICUSTOMERLAUNCHER", u"FILETRANSFER", u"Host"}) {
    const ZTResult r = watcher.link(&manager, u"LAUNCHERCUSTOMER", child);
    if (r.isError()) r.logWarning(u"Linking %s to LAUNCHERCUSTOMER failed", child);
  }
  return ZTError::eNoError;
}

ZTResult CommAgentAppCustomer::registerServices() {
  const ZTResult r = ServicesManagerProvider::getManager(servicesManager_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const ZTResult made = comm::session::rpc::RpcManager::processInstance(rpcManager_);
  if (made.isError()) return ztResultAt(made, ZT_HERE);
  rpcManagerService_ = std::make_shared<comm::rpcapi::CRpcManagerService>(rpcManager_);
  const ZTResult rpc = servicesManager_->addService(RpcManagerIpc::kInterfaceId, rpcManagerService_);
  if (rpc.isError()) return ztResultAt(rpc, ZT_HERE);
  rdlLogging_ = std::make_shared<LoggingPlugin>(rpcManager_);
  const ZTResult rdl = servicesManager_->addService(RdlLoggingIpc::kInterfaceId, rdlLogging_);
  if (rdl.isError()) return ztResultAt(rdl, ZT_HERE);
  remoteLogLevel_ = std::make_shared<CRemoteLogLevelService>(rdlLogging_);
  const ZTResult level = servicesManager_->addService(kRemoteLoggingInterfaceId, remoteLogLevel_);
  if (level.isError()) return ztResultAt(level, ZT_HERE);
  loggingService_ = std::make_shared<CLoggingService>(rdlLogging_);
  // The manager holds its services weakly: the application keeps them.
  loggingTarget_ = std::make_shared<CLoggingTargetService>(loggingService_);
  const ZTResult added = servicesManager_->addService(LoggingIpc::kInterfaceId, loggingTarget_);
  if (added.isError()) return ztResultAt(added, ZT_HERE);
  sessionProvider_ = std::make_shared<CommMSessionProvider>();
  const ZTResult sessions = servicesManager_->addService(comm::mcapi::kMSessionProviderInterfaceId, sessionProvider_);
  if (sessions.isError()) return ztResultAt(sessions, ZT_HERE);
  const auto inetService = std::make_shared<CINetInterface>();
  inetService_ = inetService;
  const ZTResult inet = servicesManager_->addService(INetIpc::kInterfaceId, inetService_);
  if (inet.isError()) return ztResultAt(inet, ZT_HERE);
  // Nothing else tells the network layer of log-ons yet. The snapshot watches the user it can
  // impersonate (this session's, else the console's) and stays idle when there is none.
  inetService->setUserLoggedOn(true);
  setStatDbLookup(statDbLookupFrom(servicesManager_));
  return ZTError::eNoError;
}
