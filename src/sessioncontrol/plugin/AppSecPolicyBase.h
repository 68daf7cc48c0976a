// CAppSecPolicyBase: the rules that CAppSec's end-to-end authentication follows: whom the local
// participant authenticates to, whether anybody is left to authenticate to, whether it is the
// security initiator, and the security-policy specs handed to the key exchange. Every
// membership fact is read from the core session's groups and participant managers.
//
// Not thread-safe on purpose: the policy is used only from the thread that runs the
// authentication, and the excluded set is touched only there.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "sessioncontrol/core/CCoreSession.h"
#include "sessioncontrol/records/SecPolicy.h"

// Participant groups of the core session that the authentication reads and writes.
namespace appsecgroups {
inline constexpr int32_t kFundamentalAuthenticators = 3;
inline constexpr int32_t kInitiator = 6;
inline constexpr int32_t kAuthenticated = 7;
inline constexpr int32_t kAuthenticators = 8;
inline constexpr int32_t kAuthenticationDone = 10;
inline constexpr int32_t kGone = 11;
}  // namespace appsecgroups

// The first argument of every log line of the application security.
inline constexpr const char16_t* kAppSecTag = u"{AppSec}";

// "{3,4}": the ids in ascending order; "{}" for none.
ZTString formatParticipantSet(const ParticipantSet& ids);

class CAppSecPolicyBase {
 public:
  explicit CAppSecPolicyBase(std::shared_ptr<CCoreSession> core, int32_t maxAttemptsPerAuthenticatee = 0);
  virtual ~CAppSecPolicyBase();

  virtual ZTResult initialize(bool unattended, bool restarted) = 0;
  virtual ZTResult finish(bool unattended, bool restarted, int32_t timeLimitMs) = 0;
  virtual ZTResult getFundamentalAuthenticators(ParticipantSet& ids) = 0;

  void clearExcluded();
  int32_t getLocalParticipantId();
  // False, logged at error level, when group 6 cannot be read.
  bool isE2ESIDetermined();
  bool amIE2ESI();
  // The smallest candidate not tried yet; 2014 for a dead session, 2008 for no candidate.
  ZTResult chooseAuthenticator(int32_t& id);
  // 1001 when every authenticated participant has gone (and there was one), else 1000.
  ZTResult testDeadSession_();

  ZTResult buildInitiatorSpec(ZTContainer& out);
  ZTResult buildAuthenticateeSpec(const ZTString& sessionSecret, int32_t authenticatorId, ZTContainer& out);
  ZTResult buildAuthenticatorSpec(const ZTMemBlock& salt, const ZTMemBlock& verifier, ZTContainer& out);

  const ParticipantSet& excluded() const { return excluded_; }

 protected:
  std::shared_ptr<CCoreSession> core() const { return core_; }
  ZTResult members(int32_t groupId, ParticipantSet& ids);

 private:
  // False, logged, when group 6 cannot be read.
  bool readInitiator(ParticipantSet& initiator);
  ZTResult buildBaseSpec(CSecPolicySpec& spec);
  ZTResult chooseOnce(int32_t& id, bool& chosen);

  std::shared_ptr<CCoreSession> core_;
  int32_t maxAttemptsPerAuthenticatee_;
  ParticipantSet excluded_;
};
