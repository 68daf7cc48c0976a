#include "automation/entrypoints/EntryPointFactory.h"

#include "runtime/core/ZTLog.h"

namespace {

void logEntry(const char16_t* format, const Addressee& addressee) {
  ztLog(ZTLogLevel::eInfo, nullptr, u"QELCrypto", format, static_cast<int32_t>(addressee.application()),
        static_cast<int32_t>(addressee.module()), static_cast<int32_t>(addressee.instanceid()));
}

}  // namespace

std::shared_ptr<EntryPointFactory> EntryPointFactory::get(const ZTString& pluginName) {
  static std::mutex mutex;
  static std::shared_ptr<EntryPointFactory> factory;
  std::lock_guard<std::mutex> lock(mutex);
  if (!factory) factory = std::make_shared<EntryPointFactory>(pluginName);
  return factory;
}

EntryPointFactory::~EntryPointFactory() { stop(); }

void EntryPointFactory::start(CPluginHost* host) {
  if (!host) return;
  host_ = host;
  host_->addListener(shared_from_this(), cookie_);
}

void EntryPointFactory::stop() {
  if (host_ && cookie_ != -1) host_->removeListener(cookie_);
  cookie_ = -1;
}

void EntryPointFactory::release() {
  stop();
  host_ = nullptr;
  entries_.clear();
  std::lock_guard<std::mutex> lock(agentMutex_);
  agent_.reset();
  lookup_ = nullptr;
}

void EntryPointFactory::addEntryPoint(const std::shared_ptr<IQBNApplicationEntryPoint>& entryPoint,
                                      const Addressee& addressee) {
  entries_.emplace_back(entryPoint, addressee);
}

void EntryPointFactory::setAgentLookup(QBNAgentLookup lookup) {
  std::lock_guard<std::mutex> lock(agentMutex_);
  lookup_ = std::move(lookup);
}

std::shared_ptr<IQBNEntryPointRegistry> EntryPointFactory::currentAgent() {
  std::lock_guard<std::mutex> lock(agentMutex_);
  return agent_;
}

ZTResult EntryPointFactory::pluginCreatedEvent(const ZTString& name) {
  std::shared_ptr<IQBNEntryPointRegistry> agent;
  {
    // Every notification refreshes the agent, whichever plug-in it names.
    std::lock_guard<std::mutex> lock(agentMutex_);
    const ZTResult found = lookup_ ? lookup_(agent) : ZTResult(ZTError::eNotFound);
    agent_ = found.getCode() == ZTError::eNoError ? agent : nullptr;
    agent = agent_;
  }
  if (!agent || name != pluginName_) return ZTError::eNoError;
  std::shared_ptr<IPlugin> plugin;
  if (host_) {
    const ZTResult got = host_->getPlugin(name, plugin);
    if (got.isError()) return ztResultAt(got, ZT_HERE);
  }
  for (const auto& [entryPoint, addressee] : entries_) {
    const ZTResult registered = agent->registerApplicationEntryPoint(addressee, entryPoint);
    if (registered.isError()) return ztResultAt(registered, ZT_HERE);
    logEntry(u"Registered QBN Entry Point: application %d, module %d, instanceId %d.", addressee);
  }
  return ZTError::eNoError;
}

ZTResult EntryPointFactory::pluginReleasedEvent(const ZTString& name) {
  const std::shared_ptr<IQBNEntryPointRegistry> agent = currentAgent();
  if (!agent || name != pluginName_) return ZTError::eNoError;
  for (const auto& [entryPoint, addressee] : entries_) {
    agent->unregisterApplicationEntryPoint(addressee);
    logEntry(u"Unregistered QBN Entry Point: application %d, module %d, instanceId %d.", addressee);
  }
  return ZTError::eNoError;
}
