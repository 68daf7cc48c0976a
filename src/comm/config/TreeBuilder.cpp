#include "comm/config/TreeBuilder.h"

namespace comm::config {

namespace {

constexpr int32_t kConfiguredIdleMs = 4;

ZTResult createChild(TreeKind kind, TreeNode& parent, const char16_t* name, TreeNode*& node) {
  node = nullptr;
  std::unique_ptr<TreeNode> made(new (std::nothrow) TreeNode(kind, name));
  if (!made) return ZTError::eNoMemory;
  node = parent.addChild(std::move(made));
  return ZTError::eNoError;
}

#define TVQ_TRY(expr)                          \
  do {                                         \
    ZTResult tryResult = (expr);               \
    if (tryResult.isError()) return tryResult; \
  } while (0)

}  // namespace

ZTResult createConfigChild(TreeNode& parent, const char16_t* name, TreeNode*& node) {
  return createChild(TreeKind::eConfig, parent, name, node);
}

ZTResult createStatsChild(TreeNode& parent, const char16_t* name, TreeNode*& node) {
  return createChild(TreeKind::eStats, parent, name, node);
}

std::unique_ptr<TreeNode> createConfigRoot(const char16_t* name) {
  return std::unique_ptr<TreeNode>(new (std::nothrow) TreeNode(TreeKind::eConfig, name));
}

std::unique_ptr<TreeNode> createStatsRoot(const char16_t* name) {
  return std::unique_ptr<TreeNode>(new (std::nothrow) TreeNode(TreeKind::eStats, name));
}

ZTResult TreeBuilder::buildConfiguration(AgentConfigHolder& holder) {
  TreeNode* agent = nullptr;
  TreeNode* scheduling = nullptr;
  TVQ_TRY(createConfigChild(root_, u"agent", agent));
  TVQ_TRY(createConfigChild(*agent, u"scheduling", scheduling));
  TVQ_TRY(attach(*scheduling, u"service", holder.service));
  TVQ_TRY(attach(*scheduling, u"scheduler", holder.scheduler));
  holder.scheduler->idle = kConfiguredIdleMs;
  TVQ_TRY(attach(*agent, u"security", holder.security));
  holder.security->allowTestCerts = true;
  if (!holder.service || !holder.scheduler || !holder.security) return ZTError::eVerifyFailed;
  TVQ_TRY(attach(*agent, u"thread", holder.thread));
  return holder.isComplete() ? ZTError::eNoError : ZTError::eVerifyFailed;
}

ZTResult TreeBuilder::buildSchedulingStats(TreeNode& agent, schedule::SchedulingStats& r) {
  TreeNode* scheduling = nullptr;
  TreeNode* timed = nullptr;
  TreeNode* io = nullptr;
  TVQ_TRY(createStatsChild(agent, u"scheduling", scheduling));
  TVQ_TRY(attach(*scheduling, u"scheduler", r.scheduler));
  TVQ_TRY(attach(*scheduling, u"dispatch", r.dispatch));
  TVQ_TRY(createStatsChild(*scheduling, u"timed", timed));
  TVQ_TRY(attach(*timed, u"cleanup", r.timedCleanup));
  TVQ_TRY(attach(*timed, u"generic", r.timedGeneric));
  TVQ_TRY(attach(*timed, u"session", r.timedSession));
  TVQ_TRY(attach(*timed, u"recording", r.timedRecording));
  TVQ_TRY(createStatsChild(*scheduling, u"io", io));
  TVQ_TRY(attach(*io, u"read", r.ioRead));
  TVQ_TRY(attach(*io, u"push", r.ioPush));
  TVQ_TRY(attach(*io, u"pull", r.ioPull));
  TVQ_TRY(attach(*io, u"write", r.ioWrite));
  return ZTError::eNoError;
}

ZTResult TreeBuilder::buildSessionStats(AgentStatsHolder& holder, bool multicast) {
  if (!holder.session) {
    holder.session.reset(new (std::nothrow) SessionStatsHolder());
    if (!holder.session) return ZTError::eNoMemory;
  }
  SessionStatsHolder& session = *holder.session;
  session.io = holder.io;
  TreeNode* node = nullptr;
  TVQ_TRY(createStatsChild(root_, u"session", node));
  if (multicast && session.core) TVQ_TRY(attach(*node, u"core", session.core));
  TVQ_TRY(attach(*node, u"scheduler", session.scheduler));
  if (multicast && session.dstate) TVQ_TRY(attach(*node, u"dstate", session.dstate));
  return ZTError::eNoError;
}

ZTResult TreeBuilder::buildStatistics(AgentStatsHolder& holder, bool multicast, const IoStatsBuilder& ioBuilder) {
  TreeNode* agent = nullptr;
  TreeNode* io = nullptr;
  TreeNode* dodiv = nullptr;
  TVQ_TRY(createStatsChild(root_, u"agent", agent));
  TVQ_TRY(buildSchedulingStats(*agent, holder.scheduling));
  TVQ_TRY(createStatsChild(*agent, u"io", io));
  if (!holder.io) {
    holder.io.reset(new (std::nothrow) IoStatsHolder());
    if (!holder.io) return ZTError::eNoMemory;
  }
  if (ioBuilder) TVQ_TRY(ioBuilder(*io, *holder.io));
  TVQ_TRY(createStatsChild(*io, u"dodiv", dodiv));
  holder.io->dodiv = dodiv;
  TVQ_TRY(attach(*agent, u"crypto", holder.crypto));
  if (!holder.agentComplete()) return ZTError::eVerifyFailed;
  TVQ_TRY(buildSessionStats(holder, multicast));
  return holder.isComplete() ? ZTError::eNoError : ZTError::eVerifyFailed;
}

}  // namespace comm::config
