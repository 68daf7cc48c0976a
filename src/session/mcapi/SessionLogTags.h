// The static log tags of the multicast session API, made on first use and never destroyed
// (agents torn down at exit still log through them). The agent thread logs through the comm
// core's "EPThread::" tag (comm/logging/CommLog.h).
#pragma once

#include "comm/logging/LogTag.h"

namespace comm::mcapi::tags {

const logging::deprecated::MCLogTag& sessionAgentFactory();

}  // namespace comm::mcapi::tags
