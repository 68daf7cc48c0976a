// ZTSrpV1V0ClientImpl: the client session, for servers of either protocol version. Unlike the
// server session it keeps "P" in what it sends.
#pragma once

#include <memory>

#include "crypto/srp/ZTSrpDispatcher.h"
#include "crypto/srp/ZTSrpSession.h"
#include "crypto/srp/ZTSrpV1V0ClientAdapter.h"

class ZTSrpV1V0ClientImpl : public ZTSrpSession {
 public:
  static ZTResult create(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                         const std::shared_ptr<IHash>& hash, const ZTUTF8String& identity,
                         const ZTUTF8String& password, bool saltFirst, std::shared_ptr<ZTSrpSession>& out);

  ZTSrpV1V0ClientImpl() = default;

  // The first call does not read `in`.
  ZTResult process(const ZTContainer& in, ZTContainer& out) override;
  ZTResult getSessionKey(ZTMemWriter& writer) override;
  int32_t getProtocolVersion() override;
  virtual ZTResult init(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                        const std::shared_ptr<IHash>& hash, const ZTUTF8String& identity,
                        const ZTUTF8String& password, bool saltFirst);

 private:
  std::shared_ptr<ZTSrpV1V0ClientAdapter> protocol_;
  std::shared_ptr<ZTSrpDispatcher> dispatcher_;
};
