#include "processes/providers/CIpcProviderPlugin.h"

#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "pal/wait/PalWait.h"
#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTQueryString.h"

namespace {

// How long a stopping process waits for the answers of the calls it still serves.
constexpr uint32_t kAnswerWaitMs = 5000;

// Releases a component-object pointer when the scope ends.
template <class T>
struct Held {
  T* p = nullptr;
  ~Held() {
    if (p) p->Release();
  }
};

struct Bstr {
  pal::BSTR s = nullptr;
  explicit Bstr(const ZTString& text) : s(pal::sysAllocString(text.c_str())) {}
  Bstr() = default;
  ~Bstr() { pal::sysFreeString(s); }
};

}  // namespace

CIpcProviderPlugin::CIpcProviderPlugin(const ZTString& commandLine)
    : IpcProviderBase(pluginBootstrapInterfaces()),
      mutexPluginManagerIpcAdapter_(u"CIpcProviderPlugin::_mutexPluginManagerIpcAdapter"),
      own_(commandLineParameters(commandLine)) {}

CIpcProviderPlugin::CIpcProviderPlugin()
    : IpcProviderBase(pluginBootstrapInterfaces()),
      mutexPluginManagerIpcAdapter_(u"CIpcProviderPlugin::_mutexPluginManagerIpcAdapter"),
      own_(processQueryString()) {}

CIpcProviderPlugin::~CIpcProviderPlugin() {
  // Gone without a stop (a failed start, say): the comm process may still hold the adapter.
  if (hostAdapter_) {
    hostAdapter_->disconnect();
    hostAdapter_->Release();
  }
  if (git_) {
    if (cookie_ != 0) git_->RevokeInterfaceFromGlobal(cookie_);
    git_->Release();
  }
}

ZTResult CIpcProviderPlugin::start(CPluginHost* host) {
  const pal::HRESULT h = pal::coInitializeEx(true);
  if (pal::hrFailed(h)) return ztResultAt(ztResultFromHRESULT(u"::CoInitializeEx()", h), ZT_HERE);
  comInitialized_ = true;
  const ZTResult marshalers = setupMarshalers();
  if (marshalers.isError()) return ztResultAt(marshalers, ZT_HERE);
  const pal::HRESULT started = pal::startObjectCalls();
  if (pal::hrFailed(started)) return ztResultAt(ztResultFromHRESULT(u"::CoInitializeSecurity()", started), ZT_HERE);
  const ZTResult r = connect(host);
  if (r.isError()) {
    // Without its comm process this process only ends: an endpoint it started goes first, so that
    // no socket of it outlives it.
    if (started == pal::hr::S_OK_) pal::stopObjectCalls();
    return ztResultAt(r, ZT_HERE);
  }
  const ZTResult watched = commWatch_.start();
  return watched.isError() ? ztResultAt(watched, ZT_HERE) : ZTResult(ZTError::eNoError);
}

ZTResult CIpcProviderPlugin::connect(CPluginHost* host) {
  ZTString startId;
  const ZTResult found = own_.getValue(u"StartID", startId);
  if (found.isError()) return ztResultAt(found, ZT_HERE);
  if (!startHereIpcMarshalerReady()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  pal::GUID classId{};
  pal::HRESULT h = pal::clsidFromString(startId.c_str(), classId);
  Held<IStartHereIpcAdapter> startHere;
  if (!pal::hrFailed(h)) {
    void* object = nullptr;
    h = pal::coGetClassObject(classId, IStartHereIpcAdapter::kIid, &object);
    startHere.p = static_cast<IStartHereIpcAdapter*>(object);
  }
  if (pal::hrFailed(h)) return ztResultAt(ztResultFromHRESULT(u"CoGetClassObject()", h), ZT_HERE);
  if (!pluginManagerIpcMarshalerReady()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  Held<pal::IUnknown> manager;
  h = startHere.p->getPluginManager(&manager.p);
  if (pal::hrFailed(h)) return ztResultAt(ztResultFromHRESULT(u"getPluginManager()", h), ZT_HERE);
  if (manager.p && !pal::hrFailed(pal::createGlobalInterfaceTable(&git_)))
    git_->RegisterInterfaceInGlobal(manager.p, IPluginManagerIpcAdapter::kIid, &cookie_);
  hostAdapter_ = new (std::nothrow) CPluginHostIpcAdapter(host);
  if (!hostAdapter_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  hostAdapter_->AddRef();
  h = startHere.p->setPluginHost(static_cast<IPluginHostIpcAdapter*>(hostAdapter_));
  if (pal::hrFailed(h)) return ztResultAt(ztResultFromHRESULT(u"setPluginHost()", h), ZT_HERE);
  return ZTError::eNoError;
}

IPluginManagerIpcAdapter* CIpcProviderPlugin::manager() {
  if (!git_ || cookie_ == 0) return nullptr;
  void* object = nullptr;
  const pal::HRESULT h = git_->GetInterfaceFromGlobal(cookie_, IPluginManagerIpcAdapter::kIid, &object);
  if (pal::hrFailed(h)) {
    ztLogCOMError(h, ZT_HERE);
    return nullptr;
  }
  return static_cast<IPluginManagerIpcAdapter*>(object);
}

ZTResult CIpcProviderPlugin::callGetPlugin(const ZTString& name, int32_t index, bool indexed, pal::IUnknown** out) {
  ZTGuard<ZTMutex> guard(&mutexPluginManagerIpcAdapter_);
  Held<IPluginManagerIpcAdapter> m{manager()};
  if (!m.p) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  Bstr text(name);
  int32_t code = 0;
  Bstr message;
  const pal::HRESULT h = indexed ? m.p->getIndexedPlugin(text.s, index, out, &code, &message.s)
                                 : m.p->getPlugin(text.s, out, &code, &message.s);
  if (pal::hrFailed(h))
    return ztResultAt(ztResultFromHRESULT(indexed ? u"getIndexedPlugin()" : u"getPlugin()", h), ZT_HERE);
  return ztResultFromOut(code, message.s);
}

ZTResult CIpcProviderPlugin::getPlugin(const ZTString& name, pal::IUnknown** out) {
  ZTResult r = callGetPlugin(name, -1, false, out);
  for (int32_t attempt = 1; attempt < kBusyAttempts && r.getCode() == ZTError::eBadStatus; ++attempt) {
    ZTSleep(busyRetryMs_);
    r = callGetPlugin(name, -1, false, out);
  }
  return r;
}

ZTResult CIpcProviderPlugin::getIndexedPlugin(const ZTString& name, int32_t index, pal::IUnknown** out) {
  ZTResult r = callGetPlugin(name, index, true, out);
  for (int32_t attempt = 1; attempt < kBusyAttempts && r.getCode() == ZTError::eBadStatus; ++attempt) {
    ZTSleep(busyRetryMs_);
    r = callGetPlugin(name, index, true, out);
  }
  return r;
}

ZTResult CIpcProviderPlugin::getPluginProcessId(const ZTString& name, int32_t index, int32_t& processId) {
  ZTGuard<ZTMutex> guard(&mutexPluginManagerIpcAdapter_);
  Held<IPluginManagerIpcAdapter> m{manager()};
  if (!m.p) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  Bstr text(name);
  int32_t code = 0, found = 0;
  Bstr message;
  const pal::HRESULT h = m.p->getPluginProcessId(text.s, index, &found, &code, &message.s);
  if (pal::hrFailed(h)) return ztResultAt(ztResultFromHRESULT(u"getPluginProcessId()", h), ZT_HERE);
  const ZTResult r = ztResultFromOut(code, message.s);
  if (r.getCode() == ZTError::eNoError) processId = found;
  return r;
}

ZTResult CIpcProviderPlugin::setLogFilter(bool debug, bool stat, bool statDb) {
  ZTGuard<ZTMutex> guard(&mutexPluginManagerIpcAdapter_);
  Held<IPluginManagerIpcAdapter> m{manager()};
  if (!m.p) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const pal::HRESULT h = m.p->setLogFilter(debug ? 1 : 0, stat ? 1 : 0, statDb ? 1 : 0);
  if (pal::hrFailed(h)) return ztResultAt(ztResultFromHRESULT(u"setLogFilter()", h), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CIpcProviderPlugin::getCommandLineString(ZTString& out) {
  ZTGuard<ZTMutex> guard(&mutexPluginManagerIpcAdapter_);
  if (!commandLineCache_.empty()) {
    out = commandLineCache_;
    return ZTError::eNoError;
  }
  Held<IPluginManagerIpcAdapter> m{manager()};
  if (!m.p) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  Bstr text;
  const pal::HRESULT h = m.p->getCommandLineString(&text.s);
  if (pal::hrFailed(h)) return ztResultAt(ztResultFromHRESULT(u"getCommandLineString()", h), ZT_HERE);
  commandLineCache_ = ztStringFromBstr(text.s);
  out = commandLineCache_;
  return ZTError::eNoError;
}

ZTResult CIpcProviderPlugin::stop(int32_t processIndex) {
  commWatch_.stop();
  // From here on the comm process's calls no longer reach the host, which goes after the stop.
  if (hostAdapter_) hostAdapter_->disconnect();
  ZTResult r = ZTError::eNoError;
  {
    ZTGuard<ZTMutex> guard(&mutexPluginManagerIpcAdapter_);
    Held<IPluginManagerIpcAdapter> m{manager()};
    if (m.p) {
      m.p->beforeModuleQuit(static_cast<int32_t>(pal::currentProcessId()), processIndex);
      git_->RevokeInterfaceFromGlobal(cookie_);
      cookie_ = 0;
    } else {
      r = ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    }
  }
  // The process may be ending because of a call it serves (the comm process's dispose of the
  // last plug-in's control gives back the application's last reference): that call, and any
  // other being served, answers before the process goes, or its caller sees a broken connection.
  if (!pal::waitForServedCalls(kAnswerWaitMs))
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - calls being served did not answer within %d ms",
          u"CIpcProviderPlugin::stop()", static_cast<int32_t>(kAnswerWaitMs));
  // The comm process may still hold the host adapter: its last reference frees it.
  if (hostAdapter_) hostAdapter_->Release();
  hostAdapter_ = nullptr;
  if (comInitialized_) pal::coUninitialize();
  comInitialized_ = false;
  return r;
}
