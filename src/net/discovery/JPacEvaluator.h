// Evaluates a proxy auto-config script's FindProxyForURL(url, host) with the pacparser engine
// (which brings the standard PAC helpers) in a confined child process: the script comes from the
// network, so a script that loops, allocates without end or crashes the engine ends within its
// limits and cannot reach files, programs or the network beyond the name-lookup helpers.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/core/ZTResult.h"

namespace comm::dodiv {

struct JPacLimits {
  uint32_t cpuSeconds = 5;
  uint64_t memoryBytes = 128ull << 20;
  uint32_t wallMs = 10000;
};

// 2000 with the returned text; 2024 "PAC script timed out", 2004 "PAC script ran out of memory",
// 2017 "PAC script error: <engine text>", 2020 when the engine died or could not start.
ZTResult evaluatePac(const std::string& script, const std::string& url, const std::string& host,
                     std::string& proxyText, const JPacLimits& limits = JPacLimits());

}  // namespace comm::dodiv
