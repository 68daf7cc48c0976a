#include "comm/io/stats/ConnectionStats.h"

#include <new>

#include "comm/mcapi/AdjustedTime.h"
#include "runtime/core/HotPath.h"

namespace comm::io::stats {

ConnectionStats::ConnectionStats(int64_t descriptorId, DeviceStatsNode* holder, config::TreeNode* dodiv,
                                 std::shared_ptr<pal::Clock> clock)
    : id_(static_cast<int32_t>(static_cast<uint32_t>(descriptorId))),
      holder_(holder),
      dodiv_(dodiv),
      clock_(clockOrProcess(std::move(clock))) {}

ConnectionStats::~ConnectionStats() { close(); }

bool ConnectionStats::isOpen() const {
  return entry_ && dodiv_ && dodiv_->find(DeviceStatsNode::childName(id_)) != nullptr;
}

ZTResult ConnectionStats::open() {
  if (isOpen()) return ZTError::eNoError;
  if (id_ < 0) return ZTError::eVerifyFailed;
  if (!holder_ || !holder_->aggregate() || !dodiv_) return ZTError::eNullPointer;
  const ZTString name = DeviceStatsNode::childName(id_);
  if (dodiv_->find(name)) return ZTError::eNoMemory;
  std::shared_ptr<DeviceStats> entry = holder_->addConnection(id_);
  if (!entry) return ZTError::eNoMemory;
  std::shared_ptr<ConnectionInfo> info(new (std::nothrow) ConnectionInfo());
  std::unique_ptr<config::TreeNode> node;
  if (info) node.reset(new (std::nothrow) config::TypedNode<ConnectionInfo>(name, info));
  if (!node) {
    holder_->removeConnection(id_, entry);
    return ZTError::eNoMemory;
  }
  dodiv_->addChild(std::move(node));
  entry_ = std::move(entry);
  info_ = std::move(info);
  return ZTError::eNoError;
}

// Keyed on the record rather than isOpen(), so that a "dodiv" child removed by someone else
// does not leave the connection's device record behind.
void ConnectionStats::close() {
  if (!entry_) return;
  const ZTString name = DeviceStatsNode::childName(id_);
  config::TreeNode* node = dodiv_ ? dodiv_->find(name) : nullptr;
  // Leave a node that is no longer this connection's in place.
  if (node && node->payload() == info_) dodiv_->removeChild(name);
  info_.reset();
  if (holder_) holder_->removeConnection(id_, entry_);
  entry_.reset();
}

int64_t ConnectionStats::nowMs() const { return static_cast<int64_t>(clock_->monotonicMicros() / 1000); }

// The record alone says whether to count: the tree lookup of isOpen() is too dear for every read.
TVQ_HOT_PATH void ConnectionStats::onRead(uint64_t n) {
  if (!entry_) return;
  const int64_t now = nowMs();
  entry_->onRead(n, now);
  if (holder_->aggregate()) holder_->aggregate()->onRead(n, now);
}

TVQ_HOT_PATH void ConnectionStats::onWrite(uint64_t n) {
  if (!entry_) return;
  const int64_t now = nowMs();
  entry_->onWrite(n, now);
  if (holder_->aggregate()) holder_->aggregate()->onWrite(n, now);
}

void ConnectionStats::copyConnectionInfo(dodiv::JSocket& socket) {
  if (!isOpen() || !source_) return;
  ConnectionInfo values;
  source_(socket, values);
  setConnectionInfo(values);
}

void ConnectionStats::setConnectionInfo(const ConnectionInfo& values) {
  if (isOpen() && info_) *info_ = values;
}

}  // namespace comm::io::stats
