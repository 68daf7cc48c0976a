// ZTSrpV1ClientProto: the client's steps with the version-1 members. The password stays in the
// crypto object; only the identity travels.
#pragma once

#include <memory>

#include "crypto/srp/ZTSrpCryptoClient.h"
#include "crypto/srp/ZTSrpProto.h"

class ZTSrpV1ClientProto : public ZTSrpProto {
 public:
  static ZTResult create(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                         const std::shared_ptr<IHash>& hash, const ZTUTF8String& identity,
                         const ZTUTF8String& password, std::shared_ptr<ZTSrpV1ClientProto>& out);

  ZTSrpV1ClientProto() = default;

  ZTResult begin(const ZTContainer& in) override;
  ZTResult generateEphemeralValue() override;
  ZTResult computePublicValue() override;
  // "P" and "V1_Id".
  ZTResult writeHello(const ZTContainer& in, ZTContainer& out) override;
  // "V1_A".
  ZTResult writePublicValue(const ZTContainer& in, ZTContainer& out) override;
  // Reads "V1_B", then u.
  ZTResult computeU(const ZTContainer& in) override;
  // Reads "V1_Salt", then x.
  ZTResult readPeerValue(const ZTContainer& in) override;
  ZTResult computeS() override;
  ZTResult computeM1() override;
  ZTResult computeM2() override;
  // "V1_M1".
  ZTResult writeProof(ZTContainer& out) override;
  // Checks "V1_M2".
  ZTResult readProof(const ZTContainer& in) override;
  ZTResult getSessionKey(ZTMemWriter& writer) override;
  int32_t getProtocolVersion() override { return qelcrypto::srp::kProtocolVersion; }

  const std::shared_ptr<ZTSrpCryptoClient>& crypto() const { return crypto_; }

 private:
  std::shared_ptr<ZTSrpCryptoClient> crypto_;
};
