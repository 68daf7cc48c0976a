// ZTSrpDispatcher: runs the steps of one side of an SRP exchange from its state until the side
// must wait for the peer, has finished, or a step fails.
//
// States 0 to 11 name the next step; 12 is done (every call answers eNoError) and 13 failed
// (every call answers eAuthFailed). The order of the steps depends on the side and on
// `saltFirst`, where the identity and the salt travel alone before the public values; both sides
// of an exchange must agree on it. The dispatcher logs nothing: its callers log the result.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/srp/ZTSrpProto.h"

class ZTContainer;

class ZTSrpDispatcher {
 public:
  static ZTResult create(const std::shared_ptr<ZTSrpProto>& protocol, bool saltFirst, bool isClient,
                         std::shared_ptr<ZTSrpDispatcher>& out);

  ZTSrpDispatcher(std::shared_ptr<ZTSrpProto> protocol, bool saltFirst, bool isClient);
  virtual ~ZTSrpDispatcher();

  virtual ZTResult process(const ZTContainer& in, ZTContainer& out);

  int32_t state() const { return state_; }

 private:
  int32_t state_;
  std::shared_ptr<ZTSrpProto> protocol_;
  bool saltFirst_;
  bool isClient_;
};
