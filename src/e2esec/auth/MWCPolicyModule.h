// The authentication policy: who may authenticate whom, and when a newly authenticated
// participant becomes an authenticator itself. Every answer starts as no and stays no on errors.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTResult.h"

class CSecPolicySpec;

namespace e2esec {

class MSA;
class GrpUtil;
class PartStateUtil;

class IPolicyModule {
 public:
  virtual ~IPolicyModule() = default;
  // `connections`: the asking authenticator's transport connections; `partId`: the peer it has
  // just authenticated.
  virtual ZTResult shouldMakeAuthenticator(int32_t connections, int32_t partId, bool& yes) = 0;
  // May I authenticate the other?
  virtual ZTResult canAuthenticatePart(int32_t myPartId, int32_t otherPartId, bool& yes) = 0;
  // May the other authenticate me?
  virtual ZTResult canGetAuthenticatedByPart(int32_t myPartId, int32_t otherPartId, bool& yes) = 0;
};

class MWCPolicyModule : public IPolicyModule {
 public:
  MWCPolicyModule();
  ~MWCPolicyModule() override;
  static ZTResult createInstance(const std::shared_ptr<MSA>& adaptor, std::shared_ptr<MWCPolicyModule>& module);
  ZTResult init(const std::shared_ptr<MSA>& adaptor);

  ZTResult shouldMakeAuthenticator(int32_t connections, int32_t partId, bool& yes) override;
  ZTResult canAuthenticatePart(int32_t myPartId, int32_t otherPartId, bool& yes) override;
  ZTResult canGetAuthenticatedByPart(int32_t myPartId, int32_t otherPartId, bool& yes) override;
  // Until the first tracked fundamental authenticator has been authenticated.
  ZTResult _isSessionInGracePeriod(bool& yes);

 private:
  // The adaptor's helpers; `needParts` also asks for the participant-state helper.
  ZTResult helpers(bool needParts, const char16_t* where, std::shared_ptr<GrpUtil>& groups,
                   std::shared_ptr<PartStateUtil>& parts) const;
  ZTResult gracePeriod(const GrpUtil& groups, const PartStateUtil& parts, bool& yes) const;
  // Shared by the two direction questions: `mustBeFundamental` has to be in group 3 during the
  // grace period, `authenticator` in group 8.
  ZTResult mayAuthenticate(const char16_t* where, bool needParts, int32_t mustBeFundamental, int32_t authenticator,
                           bool& yes);

  std::shared_ptr<MSA> adaptor_;
};

}  // namespace e2esec
