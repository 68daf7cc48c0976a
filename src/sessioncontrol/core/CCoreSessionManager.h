// CCoreSessionManager: the core's gateway to the one multicast session of a support session. It
// gets the session from the comm process's provider, joins it, owns the security coordinator,
// tracks the session state and turns the session's and the coordinator's reports into session
// events 1 to 7.
//
// States: 0 idle, 1 joining, 2 joined, 3 securing, 4 secured, 5 ended (session status 1), 6 left.
// Only 6 is final; every later join step, createKeys and authenticate answer 3006 there.
//
// Locks: "SessionManagerLock" (operations) before "SessionManagerStateLock" (state). join
// releases the operations lock around the session's blocking join. Listeners are told on the
// executor, never under either lock.
#pragma once

#include <cstdint>
#include <memory>

#include "processes/rpc/IRemotable.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/sync/ZTMutex.h"
#include "session/mcapi/IMSessionListener.h"
#include "session/mcapi/MParticipantInfo.h"
#include "sessioncontrol/core/CoreEnvironment.h"
#include "sessioncontrol/core/CoreListeners.h"
#include "sessioncontrol/core/ICoreCoordinator.h"
#include "sessioncontrol/core/ICoreSessionCallback.h"

class CCoreSessionManager : public CRemotableObject<comm::mcapi::IMSessionListener>,
                            public IAuthenticationAttemptListener,
                            public std::enable_shared_from_this<CCoreSessionManager> {
 public:
  explicit CCoreSessionManager(const CoreEnvironment& environment);
  ~CCoreSessionManager() override;

  bool isJoined();
  bool isSecured();
  bool isEnded();
  bool hasLeft();
  ZTResult getSessionParameters(ZTContainer& parameters);
  ZTResult getTime(int64_t& time);
  // Reads "commParams" and "SessionId" of the parameters, creates the session, joins it, starts
  // the coordinator and registers for the session's reports; then the callback's onSessionJoined.
  // A failure undoes nothing: leave cleans up.
  ZTResult join(const comm::mcapi::MParticipantInfo& participant, const ZTContainer& parameters,
                int32_t& participantId);
  ZTResult createKeys(const ZTContainer& parameters);
  ZTResult becomeAuthenticator(const ZTContainer& parameters);
  ZTResult authenticate(const ZTContainer& parameters);
  ZTResult getSession(std::shared_ptr<comm::mcapi::IMSession>& session);
  int64_t getSessionId();
  ZTResult registerListener(const std::shared_ptr<ICoreEventListener>& listener, int32_t& id);
  ZTResult unregisterListener(int32_t id);

  // Once, right after construction.
  void setCallback(ICoreSessionCallback* callback);
  // Leaves the multicast session; only the session's leave can fail it.
  ZTResult leave();
  int32_t state();

  // IMSessionListener.
  ZTResult participantStatusEvent(const std::vector<int32_t>&, const std::vector<int32_t>&, const std::vector<int32_t>&,
                                  const std::vector<int64_t>&) override;
  ZTResult channelStatusEvent(const std::vector<int32_t>&, const std::vector<int32_t>&,
                              const std::vector<int32_t>&) override;
  ZTResult sessionStatusEvent(int32_t status, int64_t time) override;
  ZTResult sessionEvent(int32_t code, int32_t value, int64_t time) override;
  ZTResult lowMemoryEvent(int32_t, int32_t) override;
  ZTResult fatalErrorEvent(const ZTResult& error) override;
  ZTResult connectionStatusEvent(int32_t) override;
  ZTResult endpointSecEvent(int32_t code, int32_t participantId) override;
  ZTResult genericMessageEvent(const ZTString&, const ZTContainer&) override;

  // IAuthenticationAttemptListener.
  ZTResult successfulAuthenticationAttempt(int32_t participantId) override;
  ZTResult failedAuthenticationAttempt(int32_t participantId) override;

 private:
  enum State : int32_t { eIdle = 0, eJoining, eJoined, eSecuring, eSecured, eEnded, eLeft };

  ZTResult createSession_(int64_t sessionId, const comm::mcapi::MParticipantInfo& participant,
                          const ZTContainer& commParams, std::shared_ptr<comm::mcapi::IMSession>& session);
  ZTResult startCoordinator(int32_t participantId);
  ZTResult secure(bool create, const ZTContainer& parameters);
  // Under the state lock: 3006 once left, else the state becomes `next`.
  ZTResult advance(int32_t next);
  void raise(int32_t kind);

  CoreEnvironment environment_;
  int32_t state_ = eIdle;
  ZTContainer joinParameters_;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  std::shared_ptr<ICoreCoordinator> coordinator_;
  int64_t sessionId_ = 0;
  ZTContainer commParams_;
  ICoreSessionCallback* callback_ = nullptr;
  CoreListeners listeners_;
  ZTMutex lock_;
  ZTMutex stateLock_;
};
