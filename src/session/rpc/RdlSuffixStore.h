// CRdlSuffixStore: where persistent gateway contexts keep their service suffix: the value
// "Suffix" of the key "<product root>/RDL/<context number>" in the hive the network layer's
// product settings name. The root is asked for at every call, so a store made before the network
// layer starts works once it has; without a root (the layer not started) both calls answer 2008.
#pragma once

#include <cstdint>

#include "session/rpc/RpcManager.h"

namespace comm::session::rpc {

class CRdlSuffixStore final : public ISuffixStore {
 public:
  // The network layer's library context whose product settings give the root.
  explicit CRdlSuffixStore(int32_t libraryContext = 0) : libraryContext_(libraryContext) {}
  ZTResult load(int32_t context, ZTString& suffix) override;
  ZTResult save(int32_t context, const ZTString& suffix) override;

 private:
  ZTResult keyPath(int32_t context, ZTString& path, int32_t& hive) const;

  int32_t libraryContext_;
};

}  // namespace comm::session::rpc
