#include "processes/rpc/RpcObjectId.h"

#include <atomic>

#include "pal/wait/PalWait.h"

namespace {
std::atomic<int32_t> gLastObjectId{-1};
}  // namespace

int32_t rpcNewObjectId() { return gLastObjectId.fetch_sub(1) - 1; }

int32_t rpcCurrentProcessId() { return static_cast<int32_t>(pal::currentProcessId()); }
