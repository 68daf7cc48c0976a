/*
 * Answers authentication questions from group membership and the set of tracked participants: may
 * one participant authenticate another, may it be authenticated by another, and should a peer
 * become an authenticator. The helpers are fetched from the adaptor and the groups read again for
 * each question, so no answer is cached. Both direction questions go through mayAuthenticate,
 * which first finds out whether the session is in its grace period. The adaptor has to be set
 * through init, which createInstance runs, before a question can be answered.
 */
#include "e2esec/auth/MWCPolicyModule.h"

#include <new>

#include "e2esec/E2ESecSupport.h"
#include "e2esec/auth/MSA.h"
#include "runtime/core/ZTLog.h"
#include "sessioncontrol/records/SecPolicy.h"

namespace e2esec {

namespace {

// Fundamental authenticators past this many make no more authenticators by load.
constexpr size_t kMaxAuthenticators = 50;
constexpr int32_t kConnectionsForPromotion = 3;
// Waiting participants per authenticator that must be exceeded, not just reached: 11 waiting for
// 10 authenticators is no, 12 is yes.
constexpr double kPromotionRatio = 1.1;

// The trace pair of one operation; the exit line is left out on the early precondition failures.
class Trace {
 public:
  // Keeps the pointer and not a copy, so the name has to outlive the object, as string literals
  // do.
  explicit Trace(const char16_t* name) : name_(name) {
    ztLog(ZTLogLevel::eDebug, kLogTag, kLogCategory, u"%s %s ->", kLogTag, name_);
  }
  ~Trace() {
    if (exit_) ztLog(ZTLogLevel::eDebug, kLogTag, kLogCategory, u"%s %s <-", kLogTag, name_);
  }
  // A copy would write the exit line a second time.
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  void noExit() { exit_ = false; }

 private:
  const char16_t* name_;
  bool exit_ = true;
};

// Counts only members that are also tracked: {1, 2, 5} against {2, 5, 9} gives 2. The result is at
// most tracked.size(), which keeps the unsigned subtraction in shouldMakeAuthenticator from
// wrapping.
size_t trackedIn(const comm::session::IdSet& members, const comm::session::IdSet& tracked) {
  size_t n = 0;
  for (const int32_t id : members)
    if (tracked.contains(id)) ++n;
  return n;
}

}  // namespace

MWCPolicyModule::MWCPolicyModule() { Trace trace(u"MWCPolicyModule::MWCPolicyModule()"); }
MWCPolicyModule::~MWCPolicyModule() { Trace trace(u"MWCPolicyModule::~MWCPolicyModule()"); }

ZTResult MWCPolicyModule::createInstance(const std::shared_ptr<MSA>& adaptor,
                                         std::shared_ptr<MWCPolicyModule>& module) {
  Trace trace(u"MWCPolicyModule::createInstance()");
  // The nothrow form is what makes the null check below meaningful. `module` is assigned only
  // after init succeeds, so the caller's pointer is untouched on failure.
  std::shared_ptr<MWCPolicyModule> made(new (std::nothrow) MWCPolicyModule());
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const ZTResult r = made->init(adaptor);
  if (r.isError()) return E2E_LOCATED(r);
  module = std::move(made);
  return ZTError::eNoError;
}

ZTResult MWCPolicyModule::init(const std::shared_ptr<MSA>& adaptor) {
  Trace trace(u"MWCPolicyModule::init()");
  if (!adaptor) {
    trace.noExit();
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  adaptor_ = adaptor;
  return ZTError::eNoError;
}

// Dereferences adaptor_ unchecked; callers test it first.
ZTResult MWCPolicyModule::helpers(bool needParts, const char16_t* where, std::shared_ptr<GrpUtil>& groups,
                                  std::shared_ptr<PartStateUtil>& parts) const {
  groups = adaptor_->getGrpUtil();
  parts = adaptor_->getPartStateUtil();
  if (!groups || (needParts && !parts))
    return ztResultAt(ZTResult(ZTError::eUnexpected, u"%s %s", kLogTag, where), ZT_HERE);
  return ZTError::eNoError;
}

// Only ever sets `yes` to true, so the caller clears it beforehand. One participant that is
// fundamental, tracked and authenticated at once ends the period: with fundamental {1, 2}, tracked
// {2, 3} and authenticated {1} it still lasts. Nothing is remembered, so it is back once the last
// such participant is no longer tracked.
ZTResult MWCPolicyModule::gracePeriod(const GrpUtil& groups, const PartStateUtil& parts, bool& yes) const {
  comm::session::IdSet fundamental;
  comm::session::IdSet authenticated;
  ZTResult r = groups.getMembers(kGroupFundamentalAuthenticators, fundamental);
  if (r.isError()) return r;
  r = groups.getMembers(kGroupAuthenticated, authenticated);
  if (r.isError()) return r;
  comm::session::IdSet tracked;
  comm::session::IdSet unused;
  parts.getSets(tracked, unused);
  for (const int32_t id : fundamental)
    if (tracked.contains(id) && authenticated.contains(id)) return ZTError::eNoError;
  yes = true;
  return ZTError::eNoError;
}

ZTResult MWCPolicyModule::_isSessionInGracePeriod(bool& yes) {
  yes = false;
  Trace trace(u"MWCPolicyModule::_isSessionInGracePeriod()");
  if (!adaptor_) {
    trace.noExit();
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  std::shared_ptr<GrpUtil> groups;
  std::shared_ptr<PartStateUtil> parts;
  const ZTResult r = helpers(true, u"MWCPolicyModule::_isSessionInGracePeriod()", groups, parts);
  if (r.isError()) return r;
  return gracePeriod(*groups, *parts, yes);
}

// For participant 7 asking about 4 during the grace period, canAuthenticatePart needs 4 to be
// fundamental and 7 an authenticator; canGetAuthenticatedByPart needs 7 to be fundamental and 4 an
// authenticator. After the period only the authenticator test remains.
ZTResult MWCPolicyModule::mayAuthenticate(const char16_t* where, bool needParts, int32_t mustBeFundamental,
                                          int32_t authenticator, bool& yes) {
  yes = false;
  Trace trace(where);
  if (!adaptor_) {
    trace.noExit();
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  std::shared_ptr<GrpUtil> groups;
  std::shared_ptr<PartStateUtil> parts;
  ZTResult r = helpers(needParts, where, groups, parts);
  if (r.isError()) return r;
  bool grace = false;
  r = _isSessionInGracePeriod(grace);
  if (r.isError()) return r;
  bool member = false;
  if (grace) {
    r = groups->isMember(mustBeFundamental, kGroupFundamentalAuthenticators, member);
    // A non-member leaves here with a success result and `yes` still false: a refusal, not an
    // error.
    if (r.isError() || !member) return r;
  }
  r = groups->isMember(authenticator, kGroupAuthenticators, member);
  if (r.isError()) return r;
  yes = member;
  return ZTError::eNoError;
}

ZTResult MWCPolicyModule::canAuthenticatePart(int32_t myPartId, int32_t otherPartId, bool& yes) {
  return mayAuthenticate(u"MWCPolicyModule::canAuthenticatePart()", true, otherPartId, myPartId, yes);
}

ZTResult MWCPolicyModule::canGetAuthenticatedByPart(int32_t myPartId, int32_t otherPartId, bool& yes) {
  return mayAuthenticate(u"MWCPolicyModule::canGetAuthenticatedByPart()", false, myPartId, otherPartId, yes);
}

ZTResult MWCPolicyModule::shouldMakeAuthenticator(int32_t connections, int32_t partId, bool& yes) {
  yes = false;
  Trace trace(u"MWCPolicyModule::shouldMakeAuthenticator()");
  if (!adaptor_) {
    trace.noExit();
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  std::shared_ptr<GrpUtil> groups;
  std::shared_ptr<PartStateUtil> parts;
  ZTResult r = helpers(true, u"MWCPolicyModule::shouldMakeAuthenticator()", groups, parts);
  if (r.isError()) return r;
  // Membership in either group settles the answer before load, connections or the authenticator
  // limit are looked at.
  for (const int32_t always : {kGroupFundamentalAuthenticators, kGroupAlwaysAuthenticators}) {
    r = groups->isMember(partId, always, yes);
    if (r.isError() || yes) return r;
  }
  comm::session::IdSet authenticators;
  comm::session::IdSet authenticated;
  r = groups->getMembers(kGroupAuthenticators, authenticators);
  if (r.isError()) return r;
  r = groups->getMembers(kGroupAuthenticated, authenticated);
  if (r.isError()) return r;
  comm::session::IdSet tracked;
  comm::session::IdSet unused;
  parts->getSets(tracked, unused);
  const size_t authenticatorCount = trackedIn(authenticators, tracked);
  // Tested before the connections, so with 51 tracked authenticators even a busy asker gets no;
  // exactly 50 still goes on.
  if (authenticatorCount > kMaxAuthenticators) return ZTError::eNoError;
  if (connections >= kConnectionsForPromotion) {
    yes = true;
    return ZTError::eNoError;
  }
  // No authenticators: infinite (yes) with waiting participants, not a number (no) without.
  const double waiting = static_cast<double>(tracked.size() - trackedIn(authenticated, tracked));
  // With 10 tracked participants and one authenticator, 8 authenticated leave 2 waiting and 2.0 is
  // yes; 9 leave 1 waiting and 1.0 is no.
  yes = waiting / static_cast<double>(authenticatorCount) > kPromotionRatio;
  return ZTError::eNoError;
}

}  // namespace e2esec
