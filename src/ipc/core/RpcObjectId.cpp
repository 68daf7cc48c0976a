#include "ipc/core/RpcObjectId.h"

#include <atomic>

namespace {
std::atomic<int32_t> gLastObjectId{-1};
}  // namespace

int32_t rpcNewObjectId() { return gLastObjectId.fetch_sub(1) - 1; }
