#include "processes/launch/CIpcPluginHost.h"

#include <atomic>

#include "pal/wait/PalWait.h"
#include "processes/adapters/CPluginIpcAdapters.h"
#include "processes/launch/CStartHere.h"
#include "processes/manager/IPluginManager.h"
#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "runtime/files/ZTFile.h"
#include "runtime/processes/ZTProcess.h"

namespace {

constexpr int32_t kDefaultCallbackWaitSeconds = 45;
std::atomic<int32_t> gCallbackWaitSeconds{kDefaultCallbackWaitSeconds};

ZTString mutexName(const ZTString& moduleFileName, int32_t index) {
  ZTString name;
  name.format(u"%s%d", moduleFileName.c_str(), index);
  return name;
}

bool sameFileName(const ZTString& a, const ZTString& b) {
  return a.compareNoCase(b).getCode() == ZTStatus::eEqualTo;
}

const char16_t* onOff(bool on) { return on ? u"On" : u"Off"; }

}  // namespace

int32_t CIpcPluginHost::callbackWaitSeconds() { return gCallbackWaitSeconds.load(); }
void CIpcPluginHost::setCallbackWaitSeconds(int32_t seconds) { gCallbackWaitSeconds.store(seconds); }

ZTString CIpcPluginHost::encodeValue(const ZTString& value) {
  ZTString out;
  for (int32_t i = 0; i < value.length(); ++i) {
    const char16_t c = value.charAt(i);
    switch (c) {
      case u'%': out.append(u"%25"); break;
      case u'&': out.append(u"%26"); break;
      case u'+': out.append(u"%2B"); break;
      case u'"': out.append(u"%22"); break;
      default: out.append(&c, 1);
    }
  }
  return out;
}

CIpcPluginHost::CIpcPluginHost(IPluginManager* manager, const ZTString& moduleFileName, int32_t launchMode, bool asUser,
                               const ZTString& extraParameters, int32_t index)
    : moduleFileName_(moduleFileName),
      extraParameters_(extraParameters),
      launchMode_(launchMode),
      asUser_(asUser),
      index_(index),
      manager_(manager),
      mutex_(mutexName(moduleFileName, index).c_str()) {
  // The comm process's own line, as its manager knows it.
  ZTString own;
  if (manager_ && !manager_->getCommandLineString(own).isError())
    ownCommandLine_ = commandLineParameters(own);
  else
    ownCommandLine_ = processQueryString();
  ZTString ownPath;
  ZTProcess::getExecutablePath(ownPath);
  const ZTString ownName = ownPath.substr(ownPath.findLastOneOf(u"\\/") + 1);
  const bool sameModule = sameFileName(ownName, ZTProcess::executableName(moduleFileName));
  CPluginApplication* application = CPluginApplication::instance();
  if (sameModule && application) {
    inProcess_ = true;
    ownAdapter_ = new CPluginHostIpcAdapter(&application->host());
    ownAdapter_->AddRef();
    childHost_ = ownAdapter_;
    processId_ = pal::currentProcessId();
  }
}

CIpcPluginHost::~CIpcPluginHost() {
  ZTGuard<ZTMutex> guard(&mutex_);
  // In process, this is the own adapter's one reference, which frees it.
  if (childHost_) childHost_->Release();
  childHost_ = nullptr;
  ownAdapter_ = nullptr;
  closeHandles();
}

void CIpcPluginHost::closeHandles() {
  if (process_) pal::closeHandle(process_);
  process_ = pal::Handle{};
  processId_ = inProcess_ ? pal::currentProcessId() : 0;
}

void CIpcPluginHost::detachProcess() {
  ZTGuard<ZTMutex> guard(&mutex_);
  if (inProcess_) return;
  if (childHost_) childHost_->Release();
  childHost_ = nullptr;
  const uint32_t kept = processId_;
  closeHandles();
  processId_ = kept;
}

void CIpcPluginHost::releaseProcess() {
  ZTGuard<ZTMutex> guard(&mutex_);
  if (inProcess_) return;
  if (childHost_) childHost_->Release();
  childHost_ = nullptr;
  closeHandles();
}

uint32_t CIpcPluginHost::getProcessId() {
  ZTGuard<ZTMutex> guard(&mutex_);
  return processId_;
}

ZTResult CIpcPluginHost::setLogFilter(bool debug, bool stat, bool statDb) {
  ZTGuard<ZTMutex> guard(&mutex_);
  if (!childHost_) return ZTError::eNoError;
  const pal::HRESULT h = childHost_->setLogFilter(debug ? 1 : 0, stat ? 1 : 0, statDb ? 1 : 0);
  if (pal::hrFailed(h)) return ztResultAt(ztResultFromHRESULT(u"setLogFilter()", h), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CIpcPluginHost::childTerminated(const ZTString& pluginName, int32_t index) {
  ZTGuard<ZTMutex> guard(&mutex_);
  if (!childHost_) return ZTError::eNoError;
  pal::BSTR name = pal::sysAllocString(pluginName.c_str());
  const pal::HRESULT h = childHost_->childTerminated(name, index);
  pal::sysFreeString(name);
  if (pal::hrFailed(h)) return ztResultAt(ztResultFromHRESULT(u"childTerminated()", h), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CIpcPluginHost::askChild(const ZTString& name, pal::IUnknown** out, pal::HRESULT& failure) {
  pal::BSTR text = pal::sysAllocString(name.c_str());
  int32_t code = 0;
  pal::BSTR message = nullptr;
  failure = childHost_->getPlugin(text, out, &code, &message);
  pal::sysFreeString(text);
  ZTResult r = pal::hrFailed(failure) ? ZTResult(ZTError::eSomeError) : ztResultFromOut(code, message);
  pal::sysFreeString(message);
  return r;
}

ZTResult CIpcPluginHost::getPlugin(const ZTString& name, pal::IUnknown** out) {
  if (!out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  bool launched = false;
  uint32_t processId = 0;
  ZTResult r;
  {
    ZTGuard<ZTMutex> guard(&mutex_);
    r = getPluginLocked(name, out, launched);
    processId = processId_;
  }
  // Outside the instance mutex: the monitoring thread takes it (releaseProcess) while it holds
  // its map mutex, which the registration needs.
  if (launched && manager_) manager_->registerDependency(moduleFileName_, processId, this, index_);
  return r;
}

ZTResult CIpcPluginHost::getPluginLocked(const ZTString& name, pal::IUnknown** out, bool& launched) {
  if (childHost_) {
    pal::HRESULT failure = pal::hr::S_OK_;
    const ZTResult r = askChild(name, out, failure);
    if (!pal::hrFailed(failure)) return r;
    if (inProcess_) return ztResultAt(ztResultFromHRESULT(u"getPlugin()", failure), ZT_HERE);
    const ZTResult kept = dropFailedChild(name, failure);
    if (kept.isError()) return kept;
  }
  const ZTResult started = startPluginProcess();
  if (started.isError()) return ztResultAt(started, ZT_HERE);
  launched = true;
  pal::HRESULT failure = pal::hr::S_OK_;
  const ZTResult r = askChild(name, out, failure);
  if (pal::hrFailed(failure)) return ztResultAt(ztResultFromHRESULT(u"getPlugin()", failure), ZT_HERE);
  return r;
}

ZTResult CIpcPluginHost::dropFailedChild(const ZTString& name, pal::HRESULT failure) {
  // A child whose process still runs is kept: a second process would hold plug-ins apart from
  // those the first already handed out. The caller asks again (not ready); by then the child
  // answers, or it has ended and is replaced.
  if (childProcessRunning()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr,
          u"\"%s\" plugin host (process %u) failed getPlugin(\"%s\") - 0x%X; the process runs and is kept",
          moduleFileName_.c_str(), processId_, name.c_str(), static_cast<uint32_t>(failure));
    const ZTResult cause = ztResultFromHRESULT(u"getPlugin()", failure);
    return ztResultAt(ZTResult(ZTError::eNotReady, u"%s", cause.getMessage()), ZT_HERE);
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Using cached pointer to \"%s\" plugin host failed - 0x%X",
        name.c_str(), static_cast<uint32_t>(failure));
  uint32_t exitCode = 0;
  if (process_ && pal::processExitCode(process_, exitCode))
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"\"%s\" process %u ended with exit code 0x%X; it is started again",
          moduleFileName_.c_str(), processId_, exitCode);
  childHost_->Release();
  childHost_ = nullptr;
  closeHandles();
  return ZTError::eNoError;
}

bool CIpcPluginHost::childProcessRunning() const {
  return process_ && pal::waitOne(process_, 0) == pal::win32::WAIT_TIMEOUT_;
}

ZTString CIpcPluginHost::childParameters(const ZTString& startId) {
  ZTString line(u"StartID=");
  line.append(encodeValue(startId));
  ZTString value;
  for (const char16_t* key : {u"ResourceDll", u"RunningAsService"}) {
    if (!ownCommandLine_.getValue(key, value).isError() && !value.empty()) {
      line.append(u"&");
      line.append(key);
      line.append(u"=");
      line.append(encodeValue(value));
    }
  }
  bool debug = false, stat = true, statDb = true;
  if (manager_) manager_->getLogFilter(debug, stat, statDb);
  ZTString flags;
  flags.format(u"&Debug=%s&Stat=%s&StatDb=%s&Index=%d", onOff(debug), onOff(stat), onOff(statDb), index_);
  line.append(flags);
  if (!extraParameters_.empty()) {
    line.append(u"&");
    line.append(extraParameters_);
  }
  return line;
}

bool CIpcPluginHost::modulePath(ZTString& path) const {
  return ZTProcess::siblingExecutable(moduleFileName_, path) && ZTFile::exists(path).getCode() == ZTStatus::eYes;
}
