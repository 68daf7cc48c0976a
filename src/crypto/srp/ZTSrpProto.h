// ZTSrpProto: the steps of one side of an SRP exchange, which ZTSrpDispatcher calls in the order
// of its side. `in` is the container last received from the peer, `out` the one being filled
// for it; a step that needs nothing from either ignores it. A failed step fails the exchange.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

class ZTContainer;
class ZTMemWriter;

class ZTSrpProto {
 public:
  virtual ~ZTSrpProto() = default;

  virtual ZTResult begin(const ZTContainer& in) = 0;
  virtual ZTResult generateEphemeralValue() = 0;
  virtual ZTResult computePublicValue() = 0;
  virtual ZTResult writeHello(const ZTContainer& in, ZTContainer& out) = 0;
  virtual ZTResult writePublicValue(const ZTContainer& in, ZTContainer& out) = 0;
  virtual ZTResult computeU(const ZTContainer& in) = 0;
  virtual ZTResult readPeerValue(const ZTContainer& in) = 0;
  virtual ZTResult computeS() = 0;
  virtual ZTResult computeM1() = 0;
  virtual ZTResult computeM2() = 0;
  virtual ZTResult writeProof(ZTContainer& out) = 0;
  virtual ZTResult readProof(const ZTContainer& in) = 0;
  // The byte form of the shared secret S, once it has been computed.
  virtual ZTResult getSessionKey(ZTMemWriter& writer) = 0;
  virtual int32_t getProtocolVersion() = 0;
};

namespace qelcrypto::srp {
// The version that both step sets speak and state in "P".
inline constexpr int32_t kProtocolVersion = 256;
}  // namespace qelcrypto::srp
