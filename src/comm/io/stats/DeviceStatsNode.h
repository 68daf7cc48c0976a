// DeviceStatsNode: the "device" node of a transport kind, and the io statistics holder of its
// connections. Its record is the kind's aggregate; each open connection hangs below it as a child
// named by its id in decimal, holding that connection's own record.
//
// A deep clone is a node of this class again, with copies of the aggregate and of every
// connection's record. Not locked: it belongs to its agent's thread like the rest of the tree.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/config/TreeNode.h"
#include "comm/io/stats/DeviceStats.h"

namespace comm::io::stats {

class DeviceStatsNode : public config::TypedNode<DeviceStats> {
 public:
  DeviceStatsNode(const ZTString& name, std::shared_ptr<DeviceStats> aggregate)
      : TypedNode<DeviceStats>(name, std::move(aggregate)) {}
  // The kind's record; null when the node was made without one.
  const std::shared_ptr<DeviceStats>& aggregate() const { return record(); }
  // A new record under the child named by the id; null when memory runs out or another record
  // already holds that name (the two connections would otherwise count into one record).
  std::shared_ptr<DeviceStats> addConnection(int32_t id);
  // Removes the id's child only while it still holds `record`.
  bool removeConnection(int32_t id, const std::shared_ptr<DeviceStats>& record);
  static ZTString childName(int32_t id) { return ZTString(id, 10); }

 protected:
  TreeNode* copyNode(bool deep) const override;
};

}  // namespace comm::io::stats
