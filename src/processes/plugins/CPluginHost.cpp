#include "processes/plugins/CPluginHost.h"

#include <new>

CPluginHost::CPluginHost()
    : mutex_(u"CPluginHost::_mutex"), mutexGetListenersManager_(u"CPluginHost::_mutexGetListenersManager") {}

CPluginHost::~CPluginHost() = default;

CPluginHost::Listeners& CPluginHost::listenersManager() {
  ZTGuard<ZTMutex> guard(&mutexGetListenersManager_);
  if (!listenersManager_) {
    std::shared_ptr<ZTDynamicThreadPool> executor = application_ ? application_->getExecutor() : nullptr;
    listenersManager_ = std::make_unique<Listeners>(ZTString(u"CPluginHost::_listenersManager"), std::move(executor));
  }
  return *listenersManager_;
}

CPluginHost::Entry* CPluginHost::find(const ZTString& name) {
  for (Entry& entry : entries_)
    if (entry.factory->getName() == name) return &entry;
  return nullptr;
}

ZTResult CPluginHost::addFactory(const std::shared_ptr<IPluginFactory>& factory) {
  if (!factory) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTGuard<ZTMutex> guard(&mutex_);
  if (find(factory->getName())) return ztErrorAt(ZTError::eExists, ZT_HERE);
  factory->setHost(this);
  entries_.push_back(Entry{factory, {}});
  return ZTError::eNoError;
}

ZTResult CPluginHost::getPlugin(const ZTString& name, std::shared_ptr<IPlugin>& out) {
  out.reset();
  ZTGuard<ZTMutex> guard(&mutex_);
  Entry* entry = find(name);
  if (!entry) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  out = entry->instance.lock();
  if (out) return ZTError::eNoError;
  return createLocked(*entry, name, out);
}

ZTResult CPluginHost::createLocked(Entry& entry, const ZTString& name, std::shared_ptr<IPlugin>& out) {
  const bool counted = entry.factory->holdsApplicationReference();
  if (counted) {
    if (!application_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
    const ZTResult r = application_->addRef();
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  const ZTResult r = entry.factory->create(out);
  if (r.isError() || !out) {
    out.reset();
    if (counted) application_->release();  // the reference taken for a plug-in that never came
    return r.isError() ? ztResultAt(r, ZT_HERE) : ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  }
  entry.instance = out;
  listenersManager().notify(&IPluginHostListener::pluginCreatedEvent, ZTString(name));
  return ZTError::eNoError;
}

ZTResult CPluginHost::setLogFilter(bool debug, bool stat, bool statDb) {
  if (const auto forwarding = pluginLogForwarding()) forwarding->setLogFilter(debug, stat, statDb);
  return ZTError::eNoError;
}

ZTResult CPluginHost::childTerminated(const ZTString& name, int32_t index) {
  if (name.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTGuard<ZTMutex> guard(&mutex_);
  for (Entry& entry : entries_) {
    const std::shared_ptr<IPlugin> plugin = entry.instance.lock();
    if (!plugin) continue;
    std::shared_ptr<IPluginParent> parent;
    if (pluginQueryInterface(plugin, kPluginParentInterfaceId, parent).isError() || !parent) continue;
    parent->childTerminated(name, index);  // each parent's answer is its own affair
  }
  return ZTError::eNoError;
}

ZTResult CPluginHost::addListener(const std::shared_ptr<IPluginHostListener>& listener, int32_t& id) {
  const ZTResult r = listenersManager().addListener(listener, id);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CPluginHost::removeListener(int32_t id) { return listenersManager().removeListener(id); }

void CPluginHost::pluginDeleted(IPluginFactory* factory) {
  listenersManager().notify(&IPluginHostListener::pluginReleasedEvent, factory->getName());
}

void CPluginHost::pluginReleased(IPluginFactory* factory) {
  ZTGuard<ZTMutex> guard(&mutex_);
  if (factory->holdsApplicationReference() && application_) application_->release();
}
