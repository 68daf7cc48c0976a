// The connection statistics of a dodiv socket device, written once a neighbour has joined: one
// "main" row (type 121) with how the connection was made, and one "proto" row (type 122) per
// proxy the network library tried. Each row goes to the statistics writer (format 1, session
// index 0) and is also logged at statistics level.
#pragma once

#include <cstdint>

#include "comm/io/stats/ConnectionInfo.h"
#include "comm/logging/LogTag.h"

namespace comm::session::mcast {

inline constexpr int32_t kDodivMainRowType = 121;
inline constexpr int32_t kDodivProtoRowType = 122;

// Every row is written; the first failure of the writer is answered.
ZTResult logDodivStats(const io::stats::ConnectionInfo& info, const logging::ILogPrefix& tag);

}  // namespace comm::session::mcast
