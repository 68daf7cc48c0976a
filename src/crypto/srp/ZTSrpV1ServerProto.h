// ZTSrpV1ServerProto: the server's steps with the version-1 members ("V1_Id", "V1_A", "V1_Salt",
// "V1_B", "V1_M1", "V1_M2", "P"); the user's salt and verifier come from the caller's database.
#pragma once

#include <memory>

#include "crypto/srp/ZTSrpCryptoServer.h"
#include "crypto/srp/ZTSrpDatabase.h"
#include "crypto/srp/ZTSrpProto.h"
#include "runtime/core/ZTMemBlock.h"

class ZTSrpV1ServerProto : public ZTSrpProto {
 public:
  static ZTResult create(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                         const std::shared_ptr<IHash>& hash, const std::shared_ptr<ZTSrpDatabase>& database,
                         std::shared_ptr<ZTSrpV1ServerProto>& out);

  ZTSrpV1ServerProto() = default;

  // Reads "V1_Id" and looks the user up; the identity is not kept.
  ZTResult begin(const ZTContainer& in) override;
  ZTResult generateEphemeralValue() override;
  ZTResult computePublicValue() override;
  // "P" and "V1_Salt".
  ZTResult writeHello(const ZTContainer& in, ZTContainer& out) override;
  // writeHello, then "V1_B".
  ZTResult writePublicValue(const ZTContainer& in, ZTContainer& out) override;
  ZTResult computeU(const ZTContainer& in) override;
  // "V1_A".
  ZTResult readPeerValue(const ZTContainer& in) override;
  ZTResult computeS() override;
  ZTResult computeM1() override;
  ZTResult computeM2() override;
  // "V1_M2".
  ZTResult writeProof(ZTContainer& out) override;
  // Checks "V1_M1".
  ZTResult readProof(const ZTContainer& in) override;
  ZTResult getSessionKey(ZTMemWriter& writer) override;
  int32_t getProtocolVersion() override { return qelcrypto::srp::kProtocolVersion; }

  const std::shared_ptr<ZTSrpCryptoServer>& crypto() const { return crypto_; }

 private:
  std::shared_ptr<ZTSrpCryptoServer> crypto_;
  std::shared_ptr<ZTSrpDatabase> database_;
  ZTMemBlock salt_;
};
