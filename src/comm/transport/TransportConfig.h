// The "transport" subtrees of the multicast agent's trees: the layers' configuration records and
// statistics records, shared between the tree nodes and the sets handed to transport stacks.
#pragma once

#include <memory>
#include <utility>

#include "comm/config/TreeBuilder.h"
#include "comm/config/TreeNode.h"
#include "comm/io/bandwidth/BandwidthRecord.h"
#include "comm/transport/AdaptorStats.h"
#include "comm/transport/AbstractMux.h"
#include "comm/transport/FragmentationStack.h"
#include "comm/transport/FramingStack.h"
#include "comm/transport/KeepAliveStack.h"
#include "comm/transport/RetransmitStack.h"
#include "comm/transport/ShapingStack.h"

namespace comm::transport {

// In the order of the layers, bottom to top.
struct TransportConfigSet {
  std::shared_ptr<io::bandwidth::ShapingConfig> shaping;
  std::shared_ptr<FramingConfig> framing;
  std::shared_ptr<KeepAliveConfig> keepAlive;
  std::shared_ptr<MuxConfig> protoMux;
  std::shared_ptr<RetransmitConfig> retransmit;
  std::shared_ptr<MuxConfig> channelMux;
  std::shared_ptr<FragmentationConfig> fragmentation;
  bool isComplete() const {
    return shaping && framing && keepAlive && protoMux && retransmit && channelMux && fragmentation;
  }
};

struct TransportStatsSet {
  std::shared_ptr<ShapingStats> shaping;
  std::shared_ptr<stats::LayerStats> framing;
  std::shared_ptr<KeepAliveStats> keepAlive;
  std::shared_ptr<RetransmitStats> retransmit;
  std::shared_ptr<FragmentationStats> fragmentation;
  std::shared_ptr<stats::LayerStats> protoMux;
  std::shared_ptr<stats::LayerStats> channelMux;
  std::shared_ptr<AdaptorStats> adaptor;
  bool isComplete() const {
    return shaping && framing && keepAlive && retransmit && fragmentation && protoMux && channelMux && adaptor;
  }
};

// Attaches each (name, holder) pair under `node` in order; the first failure ends it.
template <class Record, class... Rest>
ZTResult attachInOrder(config::TreeNode& node, const char16_t* name, std::shared_ptr<Record>& holder, Rest&&... rest) {
  ZTResult result = config::attach(node, name, holder);
  if constexpr (sizeof...(Rest) == 0) {
    return result;
  } else {
    return result.isError() ? result : attachInOrder(node, std::forward<Rest>(rest)...);
  }
}

// "transport" under the root with the seven layer records (short frames, 2,048-byte fragments),
// then the shaping record completed for an endpoint: role eEP, a shaping factory, and the
// downstream and upstream records (priority 2, 20 kbit/s minimum and demand, bursty).
ZTResult attachTransportConfig(config::TreeNode& root, TransportConfigSet& set);
// "transport" under the statistics root with the layers' records and the adaptors' record; 2022
// when incomplete.
ZTResult attachTransportStats(config::TreeNode& root, TransportStatsSet& set);

}  // namespace comm::transport
