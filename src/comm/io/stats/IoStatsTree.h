// Builds the io layer's part of the agent's statistics tree under its "io" node: for "tcp", "udp"
// and "ipc" in this order a "listening" node (ListenerStats) and a "device" node (the kind's
// DeviceStatsNode), then the plain "dodiv" node. Fits TreeBuilder::IoStatsBuilder.
#pragma once

#include "comm/config/TreeBuilder.h"

namespace comm::io::stats {

// Hands the nodes back in the holder. Answers 2004 when a node or record cannot be made, 2022
// when a node of another kind already stands under one of the names; the first error ends the
// build. Nodes already there are kept, so building twice changes nothing.
ZTResult buildIoStatsTree(config::TreeNode& io, config::IoStatsHolder& holder);

}  // namespace comm::io::stats
