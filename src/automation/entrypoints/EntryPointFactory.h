// EntryPointFactory: a process's registry of automation entry points. It follows the life of one
// plug-in of its process: each creation of that plug-in registers every entry point with the
// automation agent (in the order they were added, stopping at the first refusal), each release
// unregisters them. Without an agent the process runs without automation.
//
// Entries are added on the main thread before start; the host's notifications come afterwards,
// so the entries are never changed while they are walked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "automation/QBNAgent.pb.h"
#include "automation/ipc/EntryPointIpc.h"
#include "processes/plugins/CPluginHost.h"

using QBNAgentLib::QBNAgent::Addressee;

// What the registry asks of the agent.
class IQBNEntryPointRegistry {
 public:
  virtual ~IQBNEntryPointRegistry() = default;
  virtual ZTResult registerApplicationEntryPoint(const Addressee& addressee,
                                                 const std::shared_ptr<IQBNApplicationEntryPoint>& entryPoint) = 0;
  virtual ZTResult unregisterApplicationEntryPoint(const Addressee& addressee) = 0;
};

// Finds the running agent; any answer but 2000 with an agent means none.
using QBNAgentLookup = std::function<ZTResult(std::shared_ptr<IQBNEntryPointRegistry>& agent)>;

class EntryPointFactory final : public IPluginHostListener, public std::enable_shared_from_this<EntryPointFactory> {
 public:
  // The process's factory, made with `pluginName` on the first call; later names are ignored.
  static std::shared_ptr<EntryPointFactory> get(const ZTString& pluginName);

  explicit EntryPointFactory(const ZTString& pluginName) : pluginName_(pluginName) {}
  ~EntryPointFactory() override;

  // Listens to `host`'s plug-ins from now on.
  void start(CPluginHost* host);
  void stop();
  // Stops and lets go of the entry points and the agent: a process's registry outlives its
  // host and the runtime, its entry points must not.
  void release();
  void addEntryPoint(const std::shared_ptr<IQBNApplicationEntryPoint>& entryPoint, const Addressee& addressee);
  // Until set, no agent is found.
  void setAgentLookup(QBNAgentLookup lookup);

  ZTResult pluginCreatedEvent(const ZTString& name) override;
  ZTResult pluginReleasedEvent(const ZTString& name) override;

  const ZTString& pluginName() const { return pluginName_; }
  // Whether the last plug-in creation found an agent.
  bool hasAgent() { return currentAgent() != nullptr; }

 private:
  std::shared_ptr<IQBNEntryPointRegistry> currentAgent();

  ZTString pluginName_;
  std::vector<std::pair<std::shared_ptr<IQBNApplicationEntryPoint>, Addressee>> entries_;
  CPluginHost* host_ = nullptr;
  int32_t cookie_ = -1;
  // Guards the agent and its lookup: notifications may arrive on several threads.
  std::mutex agentMutex_;
  QBNAgentLookup lookup_;
  std::shared_ptr<IQBNEntryPointRegistry> agent_;
};
