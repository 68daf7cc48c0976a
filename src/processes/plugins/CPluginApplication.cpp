#include "processes/plugins/CPluginApplication.h"

#include <atomic>
#include <mutex>
#include <new>

#include "processes/plugins/PluginProvider.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "runtime/core/ZTLog.h"

namespace {

std::atomic<CPluginApplication*> gApplication{nullptr};
std::atomic<int32_t> gProcessIndex{0};

std::mutex gForwardingMutex;
std::shared_ptr<IPluginLogForwarding> gForwarding;

constexpr ZTResultCode kStillActive = 259;

// The decimal value of the leading digits; 0 when there are none.
int32_t leadingNumber(const ZTString& text) {
  int64_t value = 0;
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t c = text.charAt(i);
    if (c < u'0' || c > u'9') break;
    value = value * 10 + (c - u'0');
    if (value > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(value);
}

}  // namespace

void setPluginLogForwarding(std::shared_ptr<IPluginLogForwarding> forwarding) {
  std::lock_guard<std::mutex> lock(gForwardingMutex);
  gForwarding = std::move(forwarding);
}

std::shared_ptr<IPluginLogForwarding> pluginLogForwarding() {
  std::lock_guard<std::mutex> lock(gForwardingMutex);
  return gForwarding;
}

ZTString pluginCommandLineParameters(const ZTString& commandLine) { return commandLineParameterText(commandLine); }

int32_t pluginProcessIndex() { return gProcessIndex.load(); }

uint32_t pluginExitCode(const ZTResult& result) {
  const ZTResultCode code = result.getCode();
  if (code == ZTError::eNoError) return 0;
  if (code == 0 || code == kStillActive) return 1;
  return static_cast<uint32_t>(code);
}

CPluginApplication::CPluginApplication() : CPluginApplication(processQueryString()) {}

CPluginApplication::CPluginApplication(const ZTString& commandLine)
    : CPluginApplication(commandLineParameters(commandLine)) {}

CPluginApplication::CPluginApplication(const ZTQueryString& own)
    : evQuit_(u"CPLuginApplication::_evQuit", 1),
      mutexRefCount_(u"CPluginApplication::_mutexRefCount"),
      tpoolMutex_(u"CPLuginApplication::_tpoolMutex") {
  logFileCreator_ = std::shared_ptr<CLogFileCreator>(new (std::nothrow) CLogFileCreator(false));
  if (!logFileCreator_) ztLog(ZTLogLevel::eError, nullptr, nullptr, u"failed to allocate log file object");
  ztEnableDebugLines(true);
  ztShowLogContext(true);
  readOwnParameters(own);
  host_.setApplication(this);
  gApplication.store(this);
}

CPluginApplication::~CPluginApplication() {
  CPluginApplication* self = this;
  gApplication.compare_exchange_strong(self, nullptr);
  if (executor_) executor_->stop();
}

CPluginApplication* CPluginApplication::instance() { return gApplication.load(); }

void CPluginApplication::readOwnParameters(const ZTQueryString& own) {
  ZTString value;
  int32_t index = 0;
  if (!own.getValue(u"Index", value).isError() && !value.empty()) index = leadingNumber(value);
  gProcessIndex.store(index);
  if (!own.getValue(u"RunningAsService", value).isError() &&
      value.compareNoCase(u"YES").getCode() == ZTStatus::eEqualTo)
    runningAsService_ = true;
}

ZTResult CPluginApplication::addRef() {
  ZTGuard<ZTMutex> guard(&mutexRefCount_);
  if (evQuit_.isSet() == ZTStatus::eYes)
    return ZTResult(ZTError::eBadStatus, u"The process is already shutting down");
  ++refCount_;
  return ZTError::eNoError;
}

void CPluginApplication::release() {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s", u"CPluginApplication::release()");
  ZTGuard<ZTMutex> guard(&mutexRefCount_);
  if (refCount_-- == 1) evQuit_.set();
}

int32_t CPluginApplication::referenceCount() {
  ZTGuard<ZTMutex> guard(&mutexRefCount_);
  return refCount_;
}

ZTResult CPluginApplication::getCommandLineString(ZTString& out) {
  if (!provider_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const ZTResult r = provider_->getCommandLineString(out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError);
}

ZTResult CPluginApplication::getCommandLineValue(const ZTString& key, ZTString& value) {
  if (parameters_.size() == 0) {
    ZTString text;
    const ZTResult r = getCommandLineString(text);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    parameters_.update(text, true);
  }
  return parameters_.getValue(key, value);
}

ZTResult CPluginApplication::setLogFilter(bool debug, bool stat, bool statDb) {
  if (provider_) return provider_->setLogFilter(debug, stat, statDb);
  return host_.setLogFilter(debug, stat, statDb);
}

std::shared_ptr<ZTDynamicThreadPool> CPluginApplication::getExecutor() {
  ZTGuard<ZTMutex> guard(&tpoolMutex_);
  if (!executor_) executor_ = std::make_shared<ZTDynamicThreadPool>(u"CPluginApplication", 3, 10, 30);
  return executor_;
}

bool CPluginApplication::isShuttingDown() { return evQuit_.isSet() == ZTStatus::eYes; }

ZTResult CPluginApplication::registerPluginFactory(const std::shared_ptr<IPluginFactory>& factory) {
  factories_.push_back(factory);
  return ZTError::eNoError;
}

ZTResult CPluginApplication::start() {
  for (const auto& factory : factories_) ztLogIfError(ZTLogLevel::eError, host_.addFactory(factory), ZT_HERE);
  if (provider_) {
    ZTResult r = provider_->start(&host_);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    r = provider_->postStart();
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult CPluginApplication::stop() {
  if (const auto forwarding = pluginLogForwarding()) ztLogIfError(ZTLogLevel::eWarning, forwarding->uninstall(), ZT_HERE);
  for (const auto& factory : factories_) ztLogIfError(ZTLogLevel::eWarning, factory->shutdown(), ZT_HERE);
  if (provider_) ztLogIfError(ZTLogLevel::eWarning, provider_->stop(pluginProcessIndex()), ZT_HERE);
  std::shared_ptr<ZTDynamicThreadPool> executor;
  {
    ZTGuard<ZTMutex> guard(&tpoolMutex_);
    executor = std::move(executor_);
  }
  if (executor) ztLogIfError(ZTLogLevel::eWarning, executor->stop(), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CPluginApplication::waitForQuitEvent() {
  CFunctionTrace trace(u"%s", u"CPluginApplication::waitForQuitEvent()");
  return evQuit_.wait(-1);
}

void CPluginApplication::installLogForwarding() {
  std::shared_ptr<IServicesManager> services;
  const ZTResult found = ServicesManagerProvider::getManager(services);
  if (found.isError()) {
    ztLogResultAt(ZTLogLevel::eError, found, ZT_HERE);
    return;
  }
  if (const auto forwarding = pluginLogForwarding())
    ztLogIfError(ZTLogLevel::eError, forwarding->install(services), ZT_HERE);
}

ZTResult CPluginApplication::run() {
  const ZTResult started = start();
  if (started.isError()) return started;
  installLogForwarding();
  ztLogIfError(ZTLogLevel::eError, waitForQuitEvent(), ZT_HERE);
  const ZTResult stopped = stop();
  if (stopCallback_) stopCallback_->onStopped();
  return stopped;
}
