// ZTSrpV1V0ClientAdapter: the client's steps for a server of either version. The first message
// carries the members of both versions; the server's salt message decides the rest: with "P" =
// 256 the version-1 members, without "P" the version-0 members and an identity left out of x.
#pragma once

#include <memory>

#include "crypto/srp/ZTSrpV1ClientProto.h"

class ZTSrpV1V0ClientAdapter : public ZTSrpProto {
 public:
  static ZTResult create(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                         const std::shared_ptr<IHash>& hash, const ZTUTF8String& identity,
                         const ZTUTF8String& password, std::shared_ptr<ZTSrpV1V0ClientAdapter>& out);

  explicit ZTSrpV1V0ClientAdapter(std::shared_ptr<ZTSrpV1ClientProto> inner);

  ZTResult begin(const ZTContainer& in) override { return inner_->begin(in); }
  ZTResult generateEphemeralValue() override { return inner_->generateEphemeralValue(); }
  ZTResult computePublicValue() override { return inner_->computePublicValue(); }
  ZTResult writeHello(const ZTContainer& in, ZTContainer& out) override;
  ZTResult writePublicValue(const ZTContainer& in, ZTContainer& out) override;
  ZTResult computeU(const ZTContainer& in) override;
  // The server's salt message; eBadProtocol when it states another version than 256.
  ZTResult readPeerValue(const ZTContainer& in) override;
  ZTResult computeS() override { return inner_->computeS(); }
  ZTResult computeM1() override { return inner_->computeM1(); }
  ZTResult computeM2() override { return inner_->computeM2(); }
  ZTResult writeProof(ZTContainer& out) override;
  ZTResult readProof(const ZTContainer& in) override;
  ZTResult getSessionKey(ZTMemWriter& writer) override { return inner_->getSessionKey(writer); }
  int32_t getProtocolVersion() override { return inner_->getProtocolVersion(); }

  const std::shared_ptr<ZTSrpV1ClientProto>& inner() const { return inner_; }

 private:
  std::shared_ptr<ZTSrpV1ClientProto> inner_;
  bool _useV0Names;
};
