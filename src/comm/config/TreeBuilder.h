// Building an agent's configuration and statistics trees: attach() puts a record under a parent,
// creating the record with its defaults when the holder has none, so the holder and the tree
// share it; TreeBuilder attaches the agent's own subtrees ("agent", and "session" for statistics).
// Each operation answers 2000 or its first error: 2004 when a record or node cannot be made,
// 2022 when a holder is incomplete afterwards.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>

#include "comm/config/AgentConfig.h"
#include "comm/config/TreeNode.h"
#include "comm/io/CryptoConfig.h"
#include "comm/io/stats/DeviceStatsNode.h"
#include "comm/schedule/SchedulingRecords.h"

namespace comm::config {

// The agent's configuration records, in this order.
struct AgentConfigHolder {
  std::shared_ptr<SchedulingServiceConfig> service;
  std::shared_ptr<SchedulerConfig> scheduler;
  std::shared_ptr<io::CryptoConfig> security;
  std::shared_ptr<ThreadConfig> thread;
  bool isComplete() const { return service && scheduler && security && thread; }
  schedule::SchedulingConfig scheduling() const { return {service, scheduler}; }
};

// The io statistics (the io layer fills it) and the plain node kept for the network access layer.
// The "device" node of a transport kind is the io statistics holder of its connections.
struct IoStatsHolder {
  struct Transport {
    TypedNode<io::stats::ListenerStats>* listening = nullptr;
    io::stats::DeviceStatsNode* device = nullptr;
  };
  Transport tcp;
  Transport udp;
  Transport ipc;
  TreeNode* dodiv = nullptr;
};

// The session's records: its scheduler's, the session core's and the distributed state's (both
// belong to the sessions, which hand them in), and a second reference to the io statistics.
struct SessionStatsHolder {
  std::shared_ptr<stats::ScheduleStats> scheduler;
  std::shared_ptr<stats::IStats> core;
  std::shared_ptr<stats::IStats> dstate;
  std::shared_ptr<IoStatsHolder> io;
};

struct AgentStatsHolder {
  schedule::SchedulingStats scheduling;
  std::shared_ptr<IoStatsHolder> io;
  std::shared_ptr<io::CryptoStats> crypto;
  std::shared_ptr<SessionStatsHolder> session;
  bool schedulingComplete() const { return scheduling.isComplete(); }
  bool agentComplete() const { return schedulingComplete() && io && crypto; }
  bool isComplete() const { return agentComplete() && session && session->scheduler && session->io; }
};

template <class Record>
ZTResult attach(TreeNode& parent, const char16_t* name, std::shared_ptr<Record>& holder) {
  if constexpr (std::is_abstract_v<Record>) {
    // Records known only by their interface are made by their owners.
    if (!holder) return ZTError::eNullPointer;
  } else if (!holder) {
    holder.reset(new (std::nothrow) Record());
    if (!holder) return ZTError::eNoMemory;
  }
  std::unique_ptr<TreeNode> node(new (std::nothrow) TypedNode<Record>(name, holder));
  if (!node) return ZTError::eNoMemory;
  parent.addChild(std::move(node));
  return ZTError::eNoError;
}

// A plain node of the tree's kind under `parent`; `node` is the child now under that name.
ZTResult createConfigChild(TreeNode& parent, const char16_t* name, TreeNode*& node);
ZTResult createStatsChild(TreeNode& parent, const char16_t* name, TreeNode*& node);
// A root ("mcapi" for the multicast agent, "rpcapi" for the rpc agent); null without memory.
std::unique_ptr<TreeNode> createConfigRoot(const char16_t* name);
std::unique_ptr<TreeNode> createStatsRoot(const char16_t* name);

class TreeBuilder {
 public:
  // Fills the "io" statistics node (the io layer's own records).
  using IoStatsBuilder = std::function<ZTResult(TreeNode& io, IoStatsHolder& holder)>;

  explicit TreeBuilder(TreeNode& root) : root_(root) {}
  // agent/scheduling/{service,scheduler}, agent/security, agent/thread; idle becomes 4 and
  // allowTestCerts 1.
  ZTResult buildConfiguration(AgentConfigHolder& holder);
  // agent/scheduling/..., agent/io (with dodiv), agent/crypto, then session/...; the multicast
  // agent's session subtree also carries core and dstate when the holder has them.
  ZTResult buildStatistics(AgentStatsHolder& holder, bool multicast, const IoStatsBuilder& ioBuilder = nullptr);

 private:
  ZTResult buildSchedulingStats(TreeNode& agent, schedule::SchedulingStats& records);
  ZTResult buildSessionStats(AgentStatsHolder& holder, bool multicast);

  TreeNode& root_;
};

}  // namespace comm::config
