// The "transport" subtrees of the rpc agent's trees ("rpcapi"): the layer records of an rpc
// transport stack and the rpc message adaptor's, shared between the tree nodes and the sets the
// stacks are built from. Unlike the multicast stack's, an rpc stack has flow control in place of
// retransmission, long frames and larger fragments.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/config/TreeNode.h"
#include "comm/io/bandwidth/BandwidthRecord.h"
#include "comm/transport/AbstractMux.h"
#include "comm/transport/AdaptorStats.h"
#include "comm/transport/FlowControlStack.h"
#include "comm/transport/FragmentationStack.h"
#include "comm/transport/FramingStack.h"
#include "comm/transport/KeepAliveStack.h"
#include "comm/transport/ShapingStack.h"

namespace comm::transport::rpc {

inline constexpr uint16_t kDefaultProtoVersion = 14;
inline constexpr uint32_t kRpcMaxFragSize = 4096;
inline constexpr uint32_t kRpcMaxPktSize = 266240;

// The rpc message adaptor's record.
struct AdaptorConfig : config::IConfigRecord {
  uint16_t protoVersion = kDefaultProtoVersion;
  void describe(config::DescribePairs& pairs, const config::DescribeOptions& options) const override;
};

struct RpcTransportConfigSet {
  std::shared_ptr<io::bandwidth::ShapingConfig> shaping;
  std::shared_ptr<FramingConfig> framing;
  std::shared_ptr<KeepAliveConfig> keepAlive;
  std::shared_ptr<MuxConfig> protoMux;
  std::shared_ptr<FlowControlConfig> flowControl;
  std::shared_ptr<MuxConfig> channelMux;
  std::shared_ptr<FragmentationConfig> fragmentation;
  std::shared_ptr<AdaptorConfig> adaptor;
  bool isComplete() const {
    return shaping && framing && keepAlive && protoMux && flowControl && channelMux && fragmentation && adaptor;
  }
};

struct RpcTransportStatsSet {
  std::shared_ptr<ShapingStats> shaping;
  std::shared_ptr<stats::LayerStats> framing;
  std::shared_ptr<KeepAliveStats> keepAlive;
  std::shared_ptr<stats::LayerStats> protoMux;
  std::shared_ptr<stats::LayerStats> flowControl;
  std::shared_ptr<stats::LayerStats> channelMux;
  std::shared_ptr<FragmentationStats> fragmentation;
  std::shared_ptr<RpcAdaptorStats> adaptor;
  bool isComplete() const {
    return shaping && framing && keepAlive && protoMux && flowControl && channelMux && fragmentation && adaptor;
  }
};

// "transport" under the root with the eight records, then whatever they held: long frames,
// 4,096-byte fragments of packets up to 266,240 bytes, the deprecated flow-control form, and
// endpoint shaping (role eEP, a shaping factory, the upstream record priority 3, 50 kbit/s
// minimum and demand, bursty). 2022 when the set is incomplete afterwards.
ZTResult attachRpcTransportConfig(config::TreeNode& root, RpcTransportConfigSet& set);
// "transport" under the statistics root with the eight records; 2022 when incomplete.
ZTResult attachRpcTransportStats(config::TreeNode& root, RpcTransportStatsSet& set);

}  // namespace comm::transport::rpc
