// ZTSrpV0ServerImpl: the server session of this system: version-0 names over the version-1
// steps, and no "P" in anything it sends.
#pragma once

#include <memory>

#include "crypto/srp/ZTSrpDispatcher.h"
#include "crypto/srp/ZTSrpSession.h"
#include "crypto/srp/ZTSrpV1V0ServerAdapter.h"

class ZTSrpV0ServerImpl : public ZTSrpSession {
 public:
  static ZTResult create(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                         const std::shared_ptr<IHash>& hash, const std::shared_ptr<ZTSrpDatabase>& database,
                         bool saltFirst, std::shared_ptr<ZTSrpSession>& out);

  ZTSrpV0ServerImpl() = default;

  ZTResult process(const ZTContainer& in, ZTContainer& out) override;
  ZTResult getSessionKey(ZTMemWriter& writer) override;
  int32_t getProtocolVersion() override;
  virtual ZTResult init(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                        const std::shared_ptr<IHash>& hash, const std::shared_ptr<ZTSrpDatabase>& database,
                        bool saltFirst);

 private:
  std::shared_ptr<ZTSrpV1V0ServerAdapter> protocol_;
  std::shared_ptr<ZTSrpDispatcher> dispatcher_;
};
