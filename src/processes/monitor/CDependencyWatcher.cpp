/*
 * Keeps one node per module file name and turns links between plug-ins into links between the
 * modules that host them. link() asks the manager which module hosts each plug-in and makes a node
 * on first mention. The start and exit notices look the node up and hand it, with the instance
 * index, to the monitoring object. Linking has to come first, since a notice for an unlinked
 * module ends in eNotFound. The factory at the end builds a watcher whose node factory and monitor
 * are the same thread object.
 */
#include "processes/monitor/CDependencyWatcher.h"

#include <new>

#include "processes/manager/IPluginManager.h"
#include "runtime/core/ZTLog.h"

namespace {

constexpr uint32_t kFnvOffsetBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 16777619u;

// Takes exactly length() code units and folds no case, so "App.exe" and "app.exe" get separate
// nodes.
std::u16string keyOf(const ZTString& name) { return std::u16string(name.c_str(), static_cast<size_t>(name.length())); }

// A value of 0 sets no policy bit, which CModuleNode::childTerminated() treats like having no
// policy.
class CNoTerminationPolicy : public ITerminationPolicy {
 public:
  uint32_t getValue() override { return 0; }
};

}  // namespace

// Unsigned arithmetic wraps modulo 2^32. Empty text gives the basis 0x811C9DC5; for "a" the
// product wraps to 0x050C5D1F, and the exclusive-or with 0x61 gives 0x050C5D7E.
uint32_t ztFnv1Hash(const std::u16string& text) {
  uint32_t hash = kFnvOffsetBasis;
  for (const char16_t unit : text) hash = (hash * kFnvPrime) ^ static_cast<uint32_t>(unit);
  return hash;
}

// Either argument may be null: without a factory link() answers eNotInitialized, without
// monitoring both notices do.
CDependencyWatcher::CDependencyWatcher(std::shared_ptr<IModuleNodeFactory> factory,
                                       std::shared_ptr<IProcessMonitoring> monitoring)
    : factory_(std::move(factory)),
      mutex_(u"CDependencyWatcher::_mutex"),
      mutexNotifications_(u"CDependencyWatcher::_mutexNotifications"),
      monitoring_(std::move(monitoring)),
      policy_(std::make_shared<CNoTerminationPolicy>()) {
  if (factory_ && monitoring_) monitoring_->start();
}

// After an explicit stop() this calls monitoring_->stop() a second time, so an implementation has
// to accept the repeat.
CDependencyWatcher::~CDependencyWatcher() { stop(); }

ZTResult CDependencyWatcher::queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) {
  out.reset();
  if (!(interfaceId == kDependencyWatcherInterfaceId)) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
  // shared_from_this() needs a watcher already owned by a shared_ptr, as create() arranges. The
  // result shares that ownership, so the interface pointer alone keeps the watcher alive.
  const std::shared_ptr<IDependencyWatcher> self(shared_from_this());
  out = std::static_pointer_cast<IRemotable>(self);
  return ZTError::eNoError;
}

ZTResult CDependencyWatcher::setTerminationPolicy(const std::shared_ptr<ITerminationPolicy>& policy) {
  if (!policy) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  ZTGuard<ZTMutex> guard(&mutex_);
  policy_ = policy;
  return ZTError::eNoError;
}

std::shared_ptr<CModuleNode> CDependencyWatcher::findNode(const ZTString& moduleFileName) {
  ZTGuard<ZTMutex> guard(&mutex_);
  const auto it = nodes_.find(keyOf(moduleFileName));
  return it == nodes_.end() ? nullptr : it->second;
}

std::shared_ptr<CModuleNode> CDependencyWatcher::findOrMakeNode(const ZTString& moduleFileName) {
  // Lookup and insertion share one lock, so two callers cannot each make a node for the same new
  // module. A null node is not stored, and the next call tries again.
  ZTGuard<ZTMutex> guard(&mutex_);
  const std::u16string key = keyOf(moduleFileName);
  const auto it = nodes_.find(key);
  if (it != nodes_.end()) return it->second;
  std::shared_ptr<CModuleNode> node = factory_->createNode(moduleFileName, policy_);
  if (node) nodes_[key] = node;
  return node;
}

ZTResult CDependencyWatcher::linkNode(IPluginManager* manager, const ZTString& moduleFileName,
                                      const ZTString& pluginName, std::shared_ptr<CModuleNode>& node) {
  node = findOrMakeNode(moduleFileName);
  if (!node) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  node->addPlugin(pluginName);
  // The answer is stored as it comes, errors included; the node counts anything but eYes as
  // single-instance.
  node->setMultiInstance(manager->isMultiInstance(moduleFileName));
  return ZTError::eNoError;
}

ZTResult CDependencyWatcher::link(IPluginManager* manager, const ZTString& parentPlugin, const ZTString& childPlugin) {
  if (!factory_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  if (!manager) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  ZTString parentModule, childModule;
  ZTResult r = manager->getModuleFileName(parentPlugin, parentModule);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = manager->getModuleFileName(childPlugin, childModule);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Both names are resolved before this lock, so an unknown plug-in leaves the tree untouched.
  // findOrMakeNode() locks mutex_ again on the same thread, which therefore must be recursive.
  ZTGuard<ZTMutex> guard(&mutex_);
  std::shared_ptr<CModuleNode> parent, child;
  r = linkNode(manager, parentModule, parentPlugin, parent);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = linkNode(manager, childModule, childPlugin, child);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  parent->addChild(child);
  // The child gets a raw pointer because the parent already owns the child, and shared pointers
  // both ways would form a cycle. It stays valid while nodes_ holds the parent; nothing here
  // erases a node.
  child->setParent(parent.get());
  return ZTError::eNoError;
}

ZTResult CDependencyWatcher::processStarting(const ZTString& moduleFileName, uint32_t processId,
                                             IModuleProcessHost* host, int32_t index) {
  if (!monitoring_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  if (index < 0) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  // Serialises start and exit notices. findNode() gives mutex_ back before returning, so the
  // monitoring call runs under the notification lock alone.
  ZTGuard<ZTMutex> guard(&mutexNotifications_);
  const std::shared_ptr<CModuleNode> node = findNode(moduleFileName);
  if (!node) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr,
          u"CDependencyWatcher::processStarting() called with non-registered module name: %s", moduleFileName.c_str());
    return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }
  monitoring_->registerProcess(node, processId, host, index);
  return ZTError::eNoError;
}

ZTResult CDependencyWatcher::processExiting(const ZTString& moduleFileName, int32_t index) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"DependencyWatcher, process quitting: %s[%d]", moduleFileName.c_str(),
        index);
  if (!monitoring_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  if (index < 0) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  ZTGuard<ZTMutex> guard(&mutexNotifications_);
  const std::shared_ptr<CModuleNode> node = findNode(moduleFileName);
  if (!node) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr,
          u"CDependencyWatcher::processExiting(%s) called with unknown (not registered) module name",
          moduleFileName.c_str());
    return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }
  monitoring_->prepareProcessExit(node, index);
  return ZTError::eNoError;
}

void CDependencyWatcher::stop() {
  if (monitoring_) monitoring_->stop();
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"CDependencyWatcher stopped.");
}

CDependencyRegistrant::CDependencyRegistrant()
    : CPluginFactoryBase(kDependencyWatcherPluginName, PluginFactoryFlags::eTracked) {}

ZTResult CDependencyRegistrant::create(std::shared_ptr<IPlugin>& out) {
  out.reset();
  const std::shared_ptr<CDependencyRegistrant> self = weak_from_this().lock();
  if (!self) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::shared_ptr<CProcessMonitoringThread> thread(new (std::nothrow) CProcessMonitoringThread());
  if (!thread) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  auto* watcher = new (std::nothrow) CDependencyWatcher(thread, thread);
  if (!watcher) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  // The deleter holds self, so the factory outlives its watcher. The host hears pluginDeleted()
  // before the destructor stops the monitoring, and pluginReleased() once the object is gone.
  const std::shared_ptr<CDependencyWatcher> held(watcher, [self](CDependencyWatcher* w) {
    IPluginFactoryHost* h = self->host();
    if (h) h->pluginDeleted(self.get());
    delete w;
    if (h) h->pluginReleased(self.get());
  });
  out = std::static_pointer_cast<IPlugin>(held);
  return ZTError::eNoError;
}
