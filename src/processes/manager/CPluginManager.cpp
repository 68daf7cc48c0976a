#include "processes/manager/CPluginManager.h"

#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/CPluginHost.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "runtime/platform/ZTQueryString.h"

namespace {

bool sameExact(const ZTString& a, const ZTString& b) { return a.equals(b) == ZTStatus::eYes; }
bool sameNoCase(const ZTString& a, const ZTString& b) { return a.compareNoCase(b).getCode() == ZTStatus::eEqualTo; }

bool valueIs(const ZTQueryString& line, const char16_t* key, const char16_t* wanted) {
  ZTString value;
  return !line.getValue(key, value).isError() && sameNoCase(value, wanted);
}

}  // namespace

CPluginManager::CPluginManager(const ZTString& commandLine, CPluginHost* ownHost)
    : startAsUserMutex_(u"CPluginManager::_startAsUserMutex"),
      tableLock_(u"CPluginManager::_tableLock"),
      mutex_(u"CPluginManager::_mutex"),
      watcherMutex_(u"CPluginManager::_watcherMutex"),
      commandLine_(commandLine),
      ownHost_(ownHost) {
  const ZTQueryString own = commandLineParameters(commandLine);
  if (valueIs(own, u"Debug", u"On")) debug_ = true;
  if (valueIs(own, u"Stat", u"Off")) stat_ = false;
  if (valueIs(own, u"StatDb", u"Off")) statDb_ = false;
}

CPluginManager::~CPluginManager() {
  releaseAll();
  ZTGuard<ZTMutex> guard(&tableLock_);
  plugins_.clear();
  processes_.clear();
}

ZTResult CPluginManager::declareProcess(const ZTString& moduleFileName, bool singleInstance, int32_t launchMode,
                                        bool asUser, const ZTString& extraParameters, CPluginFile** out) {
  if (moduleFileName.empty() || !out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  auto file = std::make_shared<CPluginFile>(this, moduleFileName, singleInstance, launchMode, asUser, extraParameters, 0);
  file->setSelf(file);
  ZTGuard<ZTMutex> guard(&tableLock_);
  processes_.push_back(file);
  *out = file.get();
  return ZTError::eNoError;
}

ZTResult CPluginManager::addPlugin(CPluginFile* file, const ZTString& name) {
  if (!file || name.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTGuard<ZTMutex> guard(&tableLock_);
  if (findLaunch(name)) return ztErrorAt(ZTError::eExists, ZT_HERE);
  plugins_.push_back(std::make_unique<PluginLaunch>(name, file));
  return ZTError::eNoError;
}

PluginLaunch* CPluginManager::findLaunch(const ZTString& name) {
  for (const auto& launch : plugins_)
    if (sameExact(launch->name(), name)) return launch.get();
  return nullptr;
}

ZTResult CPluginManager::isMultiInstance(const ZTString& moduleFileName) {
  ZTGuard<ZTMutex> guard(&tableLock_);
  for (const auto& file : processes_)
    if (sameExact(file->moduleFileName(), moduleFileName))
      return file->isSingleInstance() ? ZTStatus::eNo : ZTStatus::eYes;
  return ZTError::eNotFound;
}

ZTResult CPluginManager::isMultiInstancePlugin(const ZTString& name) {
  ZTGuard<ZTMutex> guard(&tableLock_);
  PluginLaunch* launch = findLaunch(name);
  return launch ? launch->isMultiInstance() : ZTResult(ZTError::eNotFound);
}

PluginLaunch* CPluginManager::getPluginLaunch(const ZTString& name, int32_t index) {
  ZTGuard<ZTMutex> guard(&tableLock_);
  PluginLaunch* launch = findLaunch(name);
  std::shared_ptr<CPluginFile> instance;
  bool created = false;
  if (launch) instance = launch->file()->getInstance(index, created);
  if (!instance) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - incorrect index (%d) requested for plugin (%s)",
          u"CPluginManager::getPluginLaunch()", index, name.c_str());
    return nullptr;
  }
  if (created) processes_.push_back(instance);
  return launch;
}

ZTResult CPluginManager::getPluginAt(const ZTString& name, int32_t index, pal::IUnknown** out) {
  PluginLaunch* launch = getPluginLaunch(name, index);
  if (!launch) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  const ZTResult r = launch->getPlugin(index, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CPluginManager::getPlugin(const ZTString& name, pal::IUnknown** out) {
  const ZTResult multi = isMultiInstancePlugin(name);
  if (multi.getCode() == ZTStatus::eNo) return getPluginAt(name, 0, out);
  if (multi.getCode() == ZTStatus::eYes) return ztErrorAt(ZTError::eBadIndex, ZT_HERE);
  return multi.getCode();
}

ZTResult CPluginManager::getIndexedPlugin(const ZTString& name, int32_t index, pal::IUnknown** out) {
  const ZTResult multi = isMultiInstancePlugin(name);
  if (multi.getCode() == ZTStatus::eNo) return ztErrorAt(ZTError::eBadIndex, ZT_HERE);
  if (multi.getCode() == ZTStatus::eYes) return getPluginAt(name, index, out);
  return multi.getCode();
}

ZTResult CPluginManager::findProcess(const ZTString& moduleFileName, CPluginFile** out) {
  if (!out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTGuard<ZTMutex> guard(&tableLock_);
  for (const auto& file : processes_)
    if (sameNoCase(file->moduleFileName(), moduleFileName)) {
      *out = file.get();
      return ZTError::eNoError;
    }
  return ZTError::eNotFound;
}

ZTResult CPluginManager::findProcessByPid(int32_t processId, CPluginFile** out) {
  if (!out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTGuard<ZTMutex> guard(&tableLock_);
  for (const auto& file : processes_)
    if (processId != 0 && file->host().getProcessId() == static_cast<uint32_t>(processId)) {
      *out = file.get();
      return ZTError::eNoError;
    }
  return ZTError::eNotFound;
}

ZTResult CPluginManager::beforeModuleQuit(int32_t processId, int32_t exitValue) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"beforeModuleQuit, pid: %d", processId);
  CPluginFile* file = nullptr;
  const ZTResult found = findProcessByPid(processId, &file);
  if (found.isError()) return ztResultAt(found, ZT_HERE);
  std::shared_ptr<IDependencyWatcher> watcher;
  {
    ZTGuard<ZTMutex> guard(&watcherMutex_);
    watcher = watcher_;
  }
  if (watcher) watcher->processExiting(file->moduleFileName(), exitValue);
  file->detach();
  return ZTError::eNoError;
}

ZTResult CPluginManager::getModuleFileName(const ZTString& pluginName, ZTString& out) {
  ZTGuard<ZTMutex> guard(&mutex_);
  PluginLaunch* launch = getPluginLaunch(pluginName, 0);
  if (!launch) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  out = launch->file()->moduleFileName();
  return ZTError::eNoError;
}

ZTResult CPluginManager::getProcessIds(std::vector<int32_t>& out) {
  ZTGuard<ZTMutex> guard(&tableLock_);
  for (const auto& file : processes_) {
    const uint32_t pid = file->host().getProcessId();
    if (pid != 0) out.push_back(static_cast<int32_t>(pid));
  }
  return ZTError::eNoError;
}

ZTResult CPluginManager::setLogFilter(bool debug, bool stat, bool statDb) {
  if (ownHost_) ztLogIfError(ZTLogLevel::eError, ownHost_->setLogFilter(debug, stat, statDb), ZT_HERE);
  std::vector<std::shared_ptr<CPluginFile>> files;
  {
    ZTGuard<ZTMutex> guard(&tableLock_);
    files = processes_;
  }
  {
    ZTGuard<ZTMutex> guard(&mutex_);
    debug_ = debug;
    stat_ = stat;
    statDb_ = statDb;
  }
  for (const auto& file : files) file->setLogFilter(debug, stat, statDb);
  return ZTError::eNoError;
}

ZTResult CPluginManager::getLogFilter(bool& debug, bool& stat, bool& statDb) {
  ZTGuard<ZTMutex> guard(&mutex_);
  debug = debug_;
  stat = stat_;
  statDb = statDb_;
  return ZTError::eNoError;
}

void CPluginManager::releaseAll() {
  {
    ZTGuard<ZTMutex> guard(&watcherMutex_);
    watcher_.reset();
  }
  ZTGuard<ZTMutex> guard(&tableLock_);
  for (const auto& file : processes_) file->detach();
}

ZTResult CPluginManager::getPluginProcessId(const ZTString& name, int32_t index, int32_t& out) {
  ZTGuard<ZTMutex> guard(&tableLock_);
  PluginLaunch* launch = findLaunch(name);
  if (!launch) return ZTError::eNotFound;
  // Looks only: an instance made here would stay out of the process list and never be found by
  // its pid.
  std::shared_ptr<CPluginFile> found;
  for (const auto& file : processes_)
    if (file->moduleFileName().equals(launch->file()->moduleFileName()) == ZTStatus::eYes && file->index() == index)
      found = file;
  if (!found) return ZTError::eNotFound;
  const uint32_t pid = found->host().getProcessId();
  if (pid == 0) return ZTError::eNotFound;
  out = static_cast<int32_t>(pid);
  return ZTError::eNoError;
}

ZTResult CPluginManager::registerDependency(const ZTString& moduleFileName, uint32_t processId,
                                            IModuleProcessHost* host, int32_t index) {
  std::shared_ptr<IDependencyWatcher> watcher;
  {
    ZTGuard<ZTMutex> guard(&watcherMutex_);
    watcher = watcher_;
  }
  if (!watcher) return ZTError::eNoError;
  return watcher->processStarting(moduleFileName, processId, host, index);
}

std::shared_ptr<IDependencyWatcher> CPluginManager::getDependencyWatcher() {
  ZTGuard<ZTMutex> guard(&watcherMutex_);
  if (watcher_ || !ownHost_) return watcher_;
  std::shared_ptr<IPlugin> plugin;
  if (ownHost_->getPlugin(kDependencyWatcherPluginName, plugin).isError()) return nullptr;
  std::shared_ptr<IDependencyWatcher> watcher;
  pluginQueryInterface(plugin, kDependencyWatcherInterfaceId, watcher);
  watcher_ = watcher;
  return watcher_;
}

ZTResult CPluginManager::getCommandLineString(ZTString& out) {
  if (commandLine_.empty()) return ZTError::eNotInitialized;
  out = commandLine_;
  return ZTError::eNoError;
}
