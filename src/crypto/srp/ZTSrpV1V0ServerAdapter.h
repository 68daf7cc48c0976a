// ZTSrpV1V0ServerAdapter: the server's steps spoken with the version-0 members ("Id", "A",
// "Salt", "B", "M1", "M2") over the version-1 steps. The name mode is fixed by the client's first
// message: version-0 names until a client states version 256, then `v0NamesAfterVersion`.
#pragma once

#include <memory>

#include "crypto/srp/ZTSrpV1ServerProto.h"

class ZTSrpV1V0ServerAdapter : public ZTSrpProto {
 public:
  static ZTResult create(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                         const std::shared_ptr<IHash>& hash, const std::shared_ptr<ZTSrpDatabase>& database,
                         bool v0NamesAfterVersion, std::shared_ptr<ZTSrpV1V0ServerAdapter>& out);

  ZTSrpV1V0ServerAdapter(std::shared_ptr<ZTSrpV1ServerProto> inner, bool v0NamesAfterVersion);

  // eBadProtocol for a client that states another version than 256.
  ZTResult begin(const ZTContainer& in) override;
  ZTResult generateEphemeralValue() override { return inner_->generateEphemeralValue(); }
  ZTResult computePublicValue() override { return inner_->computePublicValue(); }
  ZTResult writeHello(const ZTContainer& in, ZTContainer& out) override;
  ZTResult writePublicValue(const ZTContainer& in, ZTContainer& out) override;
  ZTResult computeU(const ZTContainer& in) override { return inner_->computeU(in); }
  ZTResult readPeerValue(const ZTContainer& in) override;
  ZTResult computeS() override { return inner_->computeS(); }
  ZTResult computeM1() override { return inner_->computeM1(); }
  ZTResult computeM2() override { return inner_->computeM2(); }
  ZTResult writeProof(ZTContainer& out) override;
  ZTResult readProof(const ZTContainer& in) override;
  ZTResult getSessionKey(ZTMemWriter& writer) override { return inner_->getSessionKey(writer); }
  int32_t getProtocolVersion() override { return inner_->getProtocolVersion(); }

  const std::shared_ptr<ZTSrpV1ServerProto>& inner() const { return inner_; }

 private:
  std::shared_ptr<ZTSrpV1ServerProto> inner_;
  bool _useV0Names;
  bool _v0NamesAfterVersion;
};
