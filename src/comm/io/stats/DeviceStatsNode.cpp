#include "comm/io/stats/DeviceStatsNode.h"

#include <new>

namespace comm::io::stats {

using Connection = config::TypedNode<DeviceStats>;

std::shared_ptr<DeviceStats> DeviceStatsNode::addConnection(int32_t id) {
  const ZTString name = childName(id);
  if (children().count(std::u16string(name.c_str())) != 0) return nullptr;
  std::shared_ptr<DeviceStats> record(new (std::nothrow) DeviceStats());
  if (!record) return nullptr;
  std::unique_ptr<TreeNode> node(new (std::nothrow) Connection(name, record));
  if (!node) return nullptr;
  addChild(std::move(node));
  return record;
}

bool DeviceStatsNode::removeConnection(int32_t id, const std::shared_ptr<DeviceStats>& record) {
  const ZTString name = childName(id);
  const auto it = children().find(std::u16string(name.c_str()));
  if (it == children().end() || !record || it->second->payload() != record) return false;
  return removeChild(name);
}

config::TreeNode* DeviceStatsNode::copyNode(bool deep) const {
  std::shared_ptr<DeviceStats> copy = aggregate();
  if (deep && copy) {
    copy.reset(new (std::nothrow) DeviceStats(*aggregate()));
    if (!copy) return nullptr;
  }
  return new (std::nothrow) DeviceStatsNode(name(), std::move(copy));
}

}  // namespace comm::io::stats
