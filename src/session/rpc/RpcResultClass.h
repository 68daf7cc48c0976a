// Folding any result into one class of the rpc result domain: 8000, 8100, ... 8800, or 8900 for
// everything else.
#pragma once

#include "runtime/core/ZTResult.h"

namespace comm::session::rpc {

inline ZTResult toRpcResultHundred(const ZTResult& result) {
  const ZTResultCode hundred = (result.getCode() / 100) * 100;
  return hundred >= 8000 && hundred <= 8899 ? ZTResult(hundred) : ZTResult(8900);
}

}  // namespace comm::session::rpc
