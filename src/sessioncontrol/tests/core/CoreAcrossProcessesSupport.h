// What the cross-process test and its second plug-in process share: the session, the settings and
// the command they exchange, and a core environment on a comm process's session provider.
#pragma once

#include <memory>

#include "session/mcapi/IMSessionProvider.h"
#include "session/security/SecurityAssociation.h"
#include "session/tests/mcapi/McapiTestSupport.h"
#include "sessioncontrol/core/CCoreSession.h"
#include "sessioncontrol/tests/core/CoreHub.h"
#include "testsupport/TvqTimeScale.h"

namespace crossproc {

constexpr int64_t kSession = 4734;
constexpr int32_t kServerId = 63;
// B writes it first, A overwrites it later; each reports what it saw.
inline const char16_t* const kChat = u"ChatStatus";
// A's word to B that the test is over.
inline const char16_t* const kDone = u"Done";
constexpr int32_t kCommand = 5;
// How long plug-in B may run, waiting for "Done" included: a process start, a join and a few
// round trips, on a loaded machine.
inline int runSeconds() { return 120 * static_cast<int>(tvqtest::timeScale()); }

// Stands in for session security: securing the session makes the association that every
// participant of these tests shares the default of its packets and epochs.
class FixedKeyCoordinator : public corehub::FakeCoordinator {
 public:
  ZTResult init(const std::shared_ptr<comm::mcapi::IMSession>& session) override {
    session_ = session;
    return ZTError::eNoError;
  }
  ZTResult createKeys(const ZTContainer&) override {
    namespace Policy = comm::mcapi::security::SecurityPolicy;
    auto key = std::make_shared<ZTMemBlock>();
    key->assign("0123456789abcdef", 16);
    ZTResult r = session_->createSA(1, Policy::eEncryptionNone, nullptr, Policy::eIntegrityHmacSha1, key);
    if (!r.isError()) r = session_->setDefaultSAs(1, 1);
    return r;
  }

 private:
  std::shared_ptr<comm::mcapi::IMSession> session_;
};

inline CoreEnvironment environmentOn(const std::shared_ptr<comm::mcapi::IMSessionProvider>& provider) {
  CoreEnvironment environment = defaultEnvironment();
  environment.findSessionProvider = [provider](std::shared_ptr<comm::mcapi::IMSessionProvider>& out) {
    out = provider;
    return ZTResult(out ? ZTError::eNoError : ZTError::eNotFound);
  };
  // No session security in these processes: securing installs one association both know.
  environment.makeCoordinator = []() -> std::shared_ptr<ICoreCoordinator> {
    return std::make_shared<FixedKeyCoordinator>();
  };
  return environment;
}

// Joins through the servers on `port` with a role (so the session's shared channel admits it) and
// secures the core.
inline ZTResult joinAndSecure(CCoreSession& core, int32_t port, int32_t& participantId) {
  comm::mcapi::MParticipantInfo me;
  me.joinValue = 3;
  ZTContainer parameters;
  parameters.setContainer(u"commParams", mcapitest::commParams({{kServerId, port}}));
  parameters.setInt64(u"SessionId", kSession);
  ZTResult r = core.getSessionManager()->join(me, parameters, participantId);
  if (!r.isError()) r = core.getSessionManager()->createKeys(ZTContainer());
  return r;
}

inline ZTContainer number(int32_t n) {
  ZTContainer c;
  c.setInt32(u"N", n);
  return c;
}

inline int32_t numberOf(const ZTContainer& c) {
  int32_t n = -1;
  c.getInt32(u"N", n);
  return n;
}

}  // namespace crossproc
