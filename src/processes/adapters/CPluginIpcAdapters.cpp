#include "processes/adapters/CPluginIpcAdapters.h"

#include <chrono>

#include "pal/wait/PalWait.h"
#include "processes/manager/IPluginManager.h"
#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/CPluginHost.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "processes/rpc/RpcFactory.h"
#include "runtime/platform/ZTQueryString.h"

namespace {

int32_t asFlag(int32_t value) { return value != 0 ? 1 : 0; }

void logMarshalerMissing(bool ready) {
  if (!ready) ztLog(ZTLogLevel::eError, nullptr, nullptr, u"interface marshaler not initialized");
}

}  // namespace

ZTString ztStringFromBstr(pal::BSTR text) {
  ZTString out;
  if (text) out.assign(text, static_cast<int32_t>(pal::sysStringLen(text)));
  return out;
}

void ztResultToOut(const ZTResult& result, int32_t* code, pal::BSTR* message) {
  if (code) *code = result.getCode();
  if (message) *message = pal::sysAllocString(result.getMessage());
}

ZTResult ztResultFromOut(int32_t code, pal::BSTR message) {
  ZTResult r(code == 0 ? ZTError::eSomeError : code);
  const ZTString text = ztStringFromBstr(message);
  if (!text.empty()) r.appendMessage(u"%s", text.c_str());
  return r;
}

ZTResult ztWrapPluginForIpc(const std::shared_ptr<IPlugin>& plugin, pal::IUnknown** out) {
  pal::IUnknown* wrapper = nullptr;
  const ZTResult made = RpcFactory::createServerObject(kPluginInterfaceId, plugin, &wrapper);
  if (made.isError()) return ztResultAt(made, ZT_HERE);
  if (!wrapper) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  // The factory hands the wrapper out without a reference; the query gives the caller its one.
  void* typed = nullptr;
  const pal::HRESULT h = wrapper->QueryInterface(kPluginIpcAdapterIid, &typed);
  if (pal::hrFailed(h)) {
    wrapper->AddRef();
    wrapper->Release();
    return ztResultAt(ztResultFromHRESULT(u"QueryInterface", h), ZT_HERE);
  }
  *out = static_cast<pal::IUnknown*>(typed);
  return ZTError::eNoError;
}

// ---- CPluginHostIpcAdapter ----

CPluginHostIpcAdapter::CPluginHostIpcAdapter(CPluginHost* host, bool deleteOnZero)
    : host_(host), deleteOnZero_(deleteOnZero) {
  ++live_;
  logMarshalerMissing(pluginHostIpcMarshalerReady());
}

CPluginHostIpcAdapter::~CPluginHostIpcAdapter() { --live_; }

pal::HRESULT CPluginHostIpcAdapter::QueryInterface(const pal::GUID& iid, void** object) {
  if (!object) return pal::hr::E_POINTER_;
  if (iid == pal::IID_IUnknown_ || iid == IPluginHostIpcAdapter::kIid) {
    *object = static_cast<IPluginHostIpcAdapter*>(this);
    AddRef();
    return pal::hr::S_OK_;
  }
  *object = nullptr;
  return pal::hr::E_NOINTERFACE_;
}

bool CPluginHostIpcAdapter::enter() {
  std::lock_guard<std::mutex> g(gateLock_);
  if (disconnected_) return false;
  ++callsInside_;
  return true;
}

void CPluginHostIpcAdapter::leave() {
  std::lock_guard<std::mutex> g(gateLock_);
  if (--callsInside_ == 0) callsLeft_.notify_all();
}

void CPluginHostIpcAdapter::disconnect() {
  std::unique_lock<std::mutex> g(gateLock_);
  disconnected_ = true;
  if (!callsLeft_.wait_for(g, std::chrono::milliseconds(kDisconnectWaitMs), [this] { return callsInside_ == 0; }))
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - %d calls still in the plug-in host after %d ms",
          u"CPluginHostIpcAdapter::disconnect()", callsInside_, kDisconnectWaitMs);
}

template <class Body>
pal::HRESULT CPluginHostIpcAdapter::serveHostCall(const char16_t* name, Body&& body) {
  return ztServeIncomingCall(name, [&] {
    if (!enter()) return pal::hr::RPC_E_DISCONNECTED_;
    const pal::HRESULT h = body();
    leave();
    return h;
  });
}

uint32_t CPluginHostIpcAdapter::AddRef() { return static_cast<uint32_t>(count_.fetch_add(1) + 1); }

uint32_t CPluginHostIpcAdapter::Release() {
  const int32_t left = count_.fetch_sub(1) - 1;
  if (left > 0) return 1;
  if (left == 0 && deleteOnZero_) delete this;
  return 0;
}

pal::HRESULT CPluginHostIpcAdapter::getProcessId(int32_t* processId) {
  if (!processId) return pal::hr::E_POINTER_;
  *processId = static_cast<int32_t>(pal::currentProcessId());
  return pal::hr::S_OK_;
}

pal::HRESULT CPluginHostIpcAdapter::getPlugin(pal::BSTR name, pal::IUnknown** plugin, int32_t* code,
                                              pal::BSTR* message) {
  return serveHostCall(u"CPluginHostIpcAdapter::getPlugin()", [&] {
    if (!plugin) return pal::hr::E_POINTER_;
    if (!host_) {
      ztResultToOut(ztErrorAt(ZTError::eNotInitialized, ZT_HERE), code, message);
      return pal::hr::S_OK_;
    }
    std::shared_ptr<IPlugin> local;
    const ZTResult found = host_->getPlugin(ztStringFromBstr(name), local);
    if (found.isError()) {
      ztResultToOut(ztResultAt(found, ZT_HERE), code, message);
      return pal::hr::S_OK_;
    }
    pal::IUnknown* wrapped = nullptr;
    const ZTResult r = ztWrapPluginForIpc(local, &wrapped);
    if (!r.isError()) *plugin = wrapped;
    ztResultToOut(r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError), code, message);
    return pal::hr::S_OK_;
  });
}

pal::HRESULT CPluginHostIpcAdapter::setLogFilter(int32_t debug, int32_t stat, int32_t statDb) {
  return serveHostCall(u"CPluginHostIpcAdapter::setLogFilter()", [&] {
    if (host_) host_->setLogFilter(asFlag(debug) != 0, asFlag(stat) != 0, asFlag(statDb) != 0);
    return pal::hr::S_OK_;
  });
}

pal::HRESULT CPluginHostIpcAdapter::childTerminated(pal::BSTR name, int32_t index) {
  return serveHostCall(u"CPluginHostIpcAdapter::childTerminated()", [&] {
    if (host_) host_->childTerminated(ztStringFromBstr(name), index);
    return pal::hr::S_OK_;
  });
}

// ---- CPluginManagerIpcAdapter ----

CPluginManagerIpcAdapter::CPluginManagerIpcAdapter(IPluginManager* manager, CPluginHost* host, bool deleteOnZero)
    : C_IUnknownImpl(u"CPluginManagerIpcAdapter", deleteOnZero ? 1 : 0), manager_(manager), host_(host) {
  logMarshalerMissing(pluginManagerIpcMarshalerReady());
}

CPluginHost* CPluginManagerIpcAdapter::localHost() const {
  if (host_) return host_;
  CPluginApplication* application = CPluginApplication::instance();
  return application ? &application->host() : nullptr;
}

pal::HRESULT CPluginManagerIpcAdapter::getCommandLineString(pal::BSTR* commandLine) {
  return ztServeIncomingCall(u"CPluginManagerIpcAdapter::getCommandLineString()", [&] {
    if (!commandLine) {
      ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - output parameter is NULL",
            u"CPluginManagerIpcAdapter::impl_getCommandLineString()");
      return pal::hr::E_POINTER_;
    }
    ZTString full;
    if (!manager_ || manager_->getCommandLineString(full).isError()) return pal::hr::E_UNEXPECTED_;
    const ZTQueryString parsed = commandLineParameters(full);
    *commandLine = pal::sysAllocString(parsed.encode(true).c_str());
    return *commandLine ? pal::hr::S_OK_ : pal::hr::E_UNEXPECTED_;
  });
}

pal::HRESULT CPluginManagerIpcAdapter::getPlugin(pal::BSTR name, pal::IUnknown** plugin, int32_t* code,
                                                 pal::BSTR* message) {
  return ztServeIncomingCall(u"CPluginManagerIpcAdapter::getPlugin()", [&] {
    if (!plugin) return pal::hr::E_POINTER_;
    const ZTString text = ztStringFromBstr(name);
    if (CPluginHost* host = localHost()) {
      std::shared_ptr<IPlugin> local;
      if (host->getPlugin(text, local).getCode() == ZTError::eNoError) {
        const ZTResult r = ztWrapPluginForIpc(local, plugin);
        ztResultToOut(r, code, message);
        return pal::hr::S_OK_;
      }
    }
    const ZTResult r = manager_ ? manager_->getPlugin(text, plugin) : ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    ztResultToOut(r, code, message);
    return pal::hr::S_OK_;
  });
}

pal::HRESULT CPluginManagerIpcAdapter::getIndexedPlugin(pal::BSTR name, int32_t index, pal::IUnknown** plugin,
                                                        int32_t* code, pal::BSTR* message) {
  return ztServeIncomingCall(u"CPluginManagerIpcAdapter::getIndexedPlugin()", [&] {
    if (!plugin) return pal::hr::E_POINTER_;
    const ZTResult r = manager_ ? manager_->getIndexedPlugin(ztStringFromBstr(name), index, plugin)
                                : ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    ztResultToOut(r, code, message);
    return pal::hr::S_OK_;
  });
}

pal::HRESULT CPluginManagerIpcAdapter::beforeModuleQuit(int32_t processId, int32_t value) {
  return ztServeIncomingCall(u"CPluginManagerIpcAdapter::beforeModuleQuit()", [&] {
    if (manager_) manager_->beforeModuleQuit(processId, value);
    return pal::hr::S_OK_;
  });
}

pal::HRESULT CPluginManagerIpcAdapter::setLogFilter(int32_t debug, int32_t stat, int32_t statDb) {
  return ztServeIncomingCall(u"CPluginManagerIpcAdapter::setLogFilter()", [&] {
    if (manager_) manager_->setLogFilter(asFlag(debug) != 0, asFlag(stat) != 0, asFlag(statDb) != 0);
    return pal::hr::S_OK_;
  });
}

pal::HRESULT CPluginManagerIpcAdapter::getPluginProcessId(pal::BSTR name, int32_t index, int32_t* processId,
                                                          int32_t* code, pal::BSTR* message) {
  return ztServeIncomingCall(u"CPluginManagerIpcAdapter::getPluginProcessId()", [&] {
    int32_t found = 0;
    const ZTResult r = manager_ ? manager_->getPluginProcessId(ztStringFromBstr(name), index, found)
                                : ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    if (r.getCode() == ZTError::eNoError && processId) *processId = found;
    ztResultToOut(r, code, message);
    return pal::hr::S_OK_;
  });
}
