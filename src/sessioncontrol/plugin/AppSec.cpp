#include "sessioncontrol/plugin/AppSec.h"

#include <algorithm>

#include "runtime/core/ZTLog.h"
#include "runtime/crash/ZTDebug.h"
#include "sessioncontrol/core/CCoreEventFilterSpec.h"
#include "sessioncontrol/plugin/AuthenticationManager.h"

namespace {
constexpr int32_t kInitiatorPollMs = 250;
constexpr int32_t kSelfPollMs = 50;
constexpr int32_t kJoinPollMs = 100;
constexpr int32_t kRetrySleepMs = 250;

void appSecLog(int32_t level, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  ztLogV(level, nullptr, nullptr, format, args);
  va_end(args);
}
}  // namespace

CAppSec::CAppSec(std::shared_ptr<CCoreSession> core, std::shared_ptr<ICoreClock> clock)
    : core_(std::move(core)),
      clock_(clock ? std::move(clock) : std::make_shared<CSystemCoreClock>()),
      ended_(nullptr, 1) {
  salt_.setSecure(true);
  verifier_.setSecure(true);
}

CAppSec::~CAppSec() = default;

ZTResult CAppSec::setPolicy(const std::shared_ptr<CAppSecPolicyBase>& policy) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (policy_ || !policy) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  policy->clearExcluded();
  policy_ = policy;
  return ZTError::eNoError;
}

bool CAppSec::isSetup() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return isSetup_;
}

bool CAppSec::becameAuthenticator() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return becameAuthenticator_;
}

ZTResult CAppSec::beginEntry(bool unattended, bool restarted) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (isSetup_ || !policy_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  unattended_ = unattended;
  restarted_ = restarted;
  return ZTError::eNoError;
}

ZTResult CAppSec::authenticate(const ZTMemBlock& secretBytes) {
  ZTResult r = beginEntry(false, false);
  if (!r.isError()) r = setSessionSecretBytes(secretBytes);
  if (!r.isError()) r = makeSaltAndVerifierFromBytes(secretBytes);
  if (!r.isError()) r = run();
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CAppSec::authenticateUnattended(const ZTMemBlock& salt, const ZTMemBlock& verifier) {
  ZTResult r = beginEntry(true, false);
  if (!r.isError()) r = setSaltAndVerifier(salt, verifier);
  if (!r.isError()) r = run();
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CAppSec::authenticateUnattendedAfterRestart(const ZTMemBlock& salt, const ZTMemBlock& verifier,
                                                     const ZTMemBlock& secretBytes) {
  ZTResult r = beginEntry(true, true);
  if (!r.isError()) r = setSessionSecretBytes(secretBytes);
  if (!r.isError()) r = setSaltAndVerifier(salt, verifier);
  if (!r.isError()) r = run();
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CAppSec::setSessionSecret(const ZTString& secret) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  sessionSecret_ = secret;
  sessionSecret_.setSecure(true);
  return ZTError::eNoError;
}

ZTResult CAppSec::setSessionSecretBytes(const ZTMemBlock& bytes) {
  // A secure copy, so that the text it yields is secure too.
  ZTMemBlock secure(bytes);
  secure.setSecure(true);
  ZTString text(true);
  ZTResult r = secure.toBase64(text);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return setSessionSecret(text);
}

ZTResult CAppSec::setSaltAndVerifier(const ZTMemBlock& salt, const ZTMemBlock& verifier) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  salt_ = salt;
  verifier_ = verifier;
  salt_.setSecure(true);
  verifier_.setSecure(true);
  return ZTError::eNoError;
}

ZTResult CAppSec::makeSaltAndVerifier(const ZTString& password) {
  ZTMemBlock salt;
  ZTMemBlock verifier;
  ZTResult r = AuthenticationManager::makeSaltAndVerifier(password, salt, verifier);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return setSaltAndVerifier(salt, verifier);
}

ZTResult CAppSec::makeSaltAndVerifierFromBytes(const ZTMemBlock& bytes) {
  ZTMemBlock secure(bytes);
  secure.setSecure(true);
  ZTString password(true);
  ZTResult r = secure.toBase64(password);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return makeSaltAndVerifier(password);
}

int32_t CAppSec::myId() { return core_->getParticipantManager()->getMyParticipantId(); }

bool CAppSec::joinedAuthenticated() {
  ZTGuard<ZTCriticalSection> guard(&eventLock_);
  return joinedAuthenticated_;
}

bool CAppSec::timeUp() { return clock_->tickMs() - startMs_ >= static_cast<uint64_t>(kTimeLimitMs); }

void CAppSec::sleepStep(int32_t stepMs) {
  uint64_t spent = clock_->tickMs() - startMs_;
  if (spent >= static_cast<uint64_t>(kTimeLimitMs)) return;
  uint64_t left = static_cast<uint64_t>(kTimeLimitMs) - spent;
  clock_->wait(ended_, static_cast<int32_t>(std::min<uint64_t>(left, static_cast<uint64_t>(stepMs))));
}

bool CAppSec::waitUntil(const std::function<bool()>& done, int32_t stepMs) {
  for (;;) {
    if (done()) return true;
    if (timeUp() || sessionEnded_) return false;
    sleepStep(stepMs);
  }
}

ZTResult CAppSec::run() {
  startMs_ = clock_->tickMs();
  ZTResult r = subscribe();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (!waitUntil([&] { return policy_->isE2ESIDetermined(); }, kInitiatorPollMs)) {
    appSecLog(ZTLogLevel::eError, u"%s timeout or session ended; unable to determine E2ESI", kAppSecTag);
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  // Present in either state: the multicast session reports an active participant with its flag
  // set, which the participant manager keeps as joined and flagged.
  auto selfJoined = [&] {
    bool joined = false, flagged = false;
    const auto participants = core_->getParticipantManager();
    return (!participants->isParticipantJoined(myId(), joined).isError() && joined) ||
           (!participants->isParticipantFlagged(myId(), flagged).isError() && flagged);
  };
  if (!waitUntil(selfJoined, kSelfPollMs)) {
    appSecLog(ZTLogLevel::eError, u"%s timeout or session ended; never received participant status for myself", kAppSecTag);
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    r = policy_->initialize(unattended_, restarted_);
  }
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (policy_->amIE2ESI()) {
    appSecLog(ZTLogLevel::eInfo, u"%s I, <%d>, am E2ESI", kAppSecTag, myId());
    r = createE2EKeys();
    if (!r.isError())
      appSecLog(ZTLogLevel::eInfo, u"%s initialization took %d ms", kAppSecTag,
                static_cast<int32_t>(clock_->tickMs() - startMs_));
  } else {
    r = authenticateWithRetry();
  }
  if (r.isError()) {
    appSecLog(ZTLogLevel::eError, u"%s %s", kAppSecTag, ZT_LOC);
    return ztResultAt(r, ZT_HERE);
  }
  return finishRun();
}

ZTResult CAppSec::finishRun() {
  bool joined = false;
  bool setup = false;
  {
    ZTGuard<ZTCriticalSection> events(&eventLock_);
    ZTGuard<ZTCriticalSection> guard(&lock_);
    joined = joinedAuthenticated_;
    setup = isSetup_;
  }
  if (!joined || !setup) {
    appSecLog(ZTLogLevel::eError, u"%s authentication timeout; joinedAuthenticated=%d isSetup=%d", kAppSecTag,
              joined ? 1 : 0, setup ? 1 : 0);
    return ztErrorAt(ZTError::eTimeout, ZT_HERE);
  }
  appSecLog(ZTLogLevel::eInfo, u"%s authentication took %d ms", kAppSecTag,
            static_cast<int32_t>(clock_->tickMs() - startMs_));
  std::shared_ptr<comm::mcapi::IMSession> session;
  if (!core_->getSessionManager()->getSession(session).isError() && session)
    session->notifyValidInteraction(ZTString(u"Authentication"));
  if (core_->getGroupsManager()->addMember(appsecgroups::kAuthenticationDone, myId()).isError())
    appSecLog(ZTLogLevel::eWarning, u"%s %s: cannot join the group of completed authentications", kAppSecTag, ZT_LOC);
  testAndBecomeAuthenticator_();
  ZTResult r = policy_->finish(unattended_, restarted_, kTimeLimitMs);
  return r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError);
}

ZTResult CAppSec::createE2EKeys() {
  ZTContainer spec;
  if (policy_->buildInitiatorSpec(spec).isError())
    appSecLog(ZTLogLevel::eWarning, u"%s %s: cannot build the initiator spec", kAppSecTag, ZT_LOC);
  ZTResult r = core_->getSessionManager()->createKeys(spec);
  if (r.isError()) {
    appSecLog(ZTLogLevel::eError, u"%s %s", kAppSecTag, ZT_LOC);
    return ztResultAt(r, ZT_HERE);
  }
  appSecLog(ZTLogLevel::eInfo, u"%s created E2E keys; adding self to authenticated", kAppSecTag);
  r = core_->getGroupsManager()->addMember(appsecgroups::kAuthenticated, myId());
  if (r.isError()) {
    appSecLog(ZTLogLevel::eError, u"%s %s", kAppSecTag, ZT_LOC);
    return ztResultAt(r, ZT_HERE);
  }
  if (!waitUntil([&] { return joinedAuthenticated(); }, kJoinPollMs)) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    isSetup_ = true;
  }
  if (core_->getGroupsManager()->addMember(appsecgroups::kAuthenticators, myId()).isError())
    appSecLog(ZTLogLevel::eWarning, u"%s %s: cannot join the authenticators", kAppSecTag, ZT_LOC);
  return ZTError::eNoError;
}

ZTResult CAppSec::authenticateToAuthenticator() {
  int32_t id = 0;
  ZTResult r = policy_->chooseAuthenticator(id);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTContainer spec;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    if (policy_->buildAuthenticateeSpec(sessionSecret_, id, spec).isError())
      appSecLog(ZTLogLevel::eWarning, u"%s %s: cannot build the authenticatee spec", kAppSecTag, ZT_LOC);
  }
  appSecLog(ZTLogLevel::eInfo, u"%s authenticating to <%d>", kAppSecTag, id);
  return core_->getSessionManager()->authenticate(spec);
}

ZTResult CAppSec::authenticateWithRetry() {
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    if (sessionSecret_.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  for (;;) {
    ZTResult r = authenticateToAuthenticator();
    ZTResultCode code = r.getCode();
    if (!r.isError()) {
      ZTGuard<ZTCriticalSection> guard(&lock_);
      isSetup_ = true;
    } else if (code == ZTError::eNotFound || code == ZTError::eTimeout) {
      appSecLog(ZTLogLevel::eDebug, u"%s couldn't find authenticator; sleeping and trying again", kAppSecTag);
    } else if (code == ZTError::eNoAccess) {
      appSecLog(ZTLogLevel::eDebug, u"%s got a transient error; returning to caller", kAppSecTag);
      return r;
    } else {
      appSecLog(ZTLogLevel::eWarning, u"%s got a fatal error; returning to caller", kAppSecTag);
      return r;
    }
    if (isSetup()) break;
    sleepStep(kRetrySleepMs);
    if (timeUp() || sessionEnded_) break;
  }
  bool joined = waitUntil([&] { return joinedAuthenticated(); }, kJoinPollMs);
  bool setup = isSetup();
  if (joined && setup) return ZTError::eNoError;
  appSecLog(ZTLogLevel::eWarning, u"%s giving up due to timeout or session end (joinedAuthenticated=%d isSetup=%d)",
            kAppSecTag, joined ? 1 : 0, setup ? 1 : 0);
  return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
}

ZTResult CAppSec::becomeAuthenticator() {
  ZTContainer spec;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    if (salt_.size() == 0 || verifier_.size() == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    if (policy_->buildAuthenticatorSpec(salt_, verifier_, spec).isError())
      appSecLog(ZTLogLevel::eWarning, u"%s %s: cannot build the authenticator spec", kAppSecTag, ZT_LOC);
  }
  return core_->getSessionManager()->becomeAuthenticator(spec);
}

ZTResult CAppSec::testAndBecomeAuthenticator_() {
  constexpr const char16_t* kWhere = u"CAppSec::testAndBecomeAuthenticator_()";
  ZTGuard<ZTCriticalSection> events(&eventLock_);
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (becameAuthenticator_) {
    appSecLog(ZTLogLevel::eDebug, u"%s %s already became", kAppSecTag, kWhere);
    return ZTError::eNoError;
  }
  bool haveSalt = salt_.size() != 0;
  bool haveVerifier = verifier_.size() != 0;
  if (!(isSetup_ && inAuthenticatorGroup_ && haveSalt && haveVerifier)) {
    appSecLog(ZTLogLevel::eDebug, u"%s %s not ready to become because (%d,%d,%d,%d)", kAppSecTag, kWhere, isSetup_ ? 1 : 0,
              inAuthenticatorGroup_ ? 1 : 0, haveSalt ? 1 : 0, haveVerifier ? 1 : 0);
    return ZTError::eNoError;
  }
  appSecLog(ZTLogLevel::eDebug, u"%s %s will become", kAppSecTag, kWhere);
  ZTResult r = becomeAuthenticator();
  if (r.isError()) {
    appSecLog(ZTLogLevel::eError, u"%s %s failed", kAppSecTag, kWhere);
    return ztResultAt(r, ZT_HERE);
  }
  becameAuthenticator_ = true;
  return ZTError::eNoError;
}

ZTResult CAppSec::handleCoreEvent(const CCoreEvent& event) {
  int32_t kind = event.getKind();
  if (kind == CoreEventKind::eSessionStatus2) {
    sessionEnded_ = true;
    ended_.set();
    return ZTError::eNoError;
  }
  if (kind != CoreEventKind::eGroupMembers && kind != CoreEventKind::eGroupMembersAdded) return ZTError::eNoError;
  ZTGuard<ZTCriticalSection> events(&eventLock_);
  CCoreGroupMembers members = event.getMembers();
  int32_t groupId = members.getGroupId();
  if (members.getMembers().count(myId()) == 0) {
    appSecLog(ZTLogLevel::eDebug, u"%s %s other-join event (gid=%d)", kAppSecTag, u"CAppSec::handleCoreEvent()", groupId);
    return ZTError::eNoError;
  }
  appSecLog(ZTLogLevel::eDebug, u"%s %s self-join event (gid=%d)", kAppSecTag, u"CAppSec::handleCoreEvent()", groupId);
  if (groupId == appsecgroups::kAuthenticated) {
    joinedAuthenticated_ = true;
  } else if (groupId == appsecgroups::kAuthenticators) {
    inAuthenticatorGroup_ = true;
    testAndBecomeAuthenticator_();
  }
  return ZTError::eNoError;
}

ZTResult CAppSec::subscribe() {
  if (events_) return ZTError::eNoError;
  std::shared_ptr<CCoreEventProvider> provider;
  ZTResult r = core_->createEventProvider(self_.lock(), provider);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  using namespace CoreEventKind;
  for (const CCoreEventFilterSpec& spec :
       {CCoreEventFilterSpec(eGroupMembersAdded, appsecgroups::kAuthenticated),
        CCoreEventFilterSpec(eGroupMembers, appsecgroups::kAuthenticated),
        CCoreEventFilterSpec(eGroupMembersAdded, appsecgroups::kAuthenticators),
        CCoreEventFilterSpec(eGroupMembers, appsecgroups::kAuthenticators), CCoreEventFilterSpec(eSessionStatus2)}) {
    r = provider->addListener(spec);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  r = provider->start();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  events_ = provider;
  return ZTError::eNoError;
}
