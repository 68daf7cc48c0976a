// The expert's side of a session on a session-control core of its own: the steps the expert
// stand-in (main.cpp) and the cross-process tests' expert child share. The expert joins as the
// organiser, has the stand-in server name the customer the session's initiator, authenticates to
// the customer by SRP and reads and writes the session's records by their own member names.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "runtime/containers/ZTContainer.h"
#include "sessioncontrol/core/CCoreSession.h"

namespace expert {

// The group of the participants with a role (expert and customer), as the stand-in server keeps it.
inline constexpr int32_t kRoleGroup = 2;

// Polls `done` every 20 ms until it holds or `seconds` have passed; false then.
template <class F>
bool within(F done, int seconds = 120) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// "what (code message)" of a failed result, for the step's line.
std::string describe(const ZTResult& r);

// The authenticatee's security-policy spec: the fixed channels and limits every participant of
// the session uses, the chosen authenticator and `credential` as the simple credential.
ZTResult authenticateeSpec(int32_t me, int32_t authenticator, const ZTString& credential, ZTContainer& out);

// The customer is the other participant with a role (group 2): before the session's keys exist
// nobody's participant status can be read, the groups can. 0 when none came in time.
int32_t awaitCustomer(CCoreSession& core, int32_t me, int seconds = 120);

// Waits until the stand-in server named `who` the initiator (group 6).
bool awaitInitiator(CCoreSession& core, int32_t who, ZTResult& r, int seconds = 120);

// Authenticates to the customer once it serves as authenticator (it first creates the keys).
ZTResult authenticateTo(CCoreSession& core, int32_t me, int32_t customer, const ZTString& credential);

// Attended support: the expert is the initiator. It makes the session's keys, serves as the
// authenticator with the SRP verifier of `credential` (the session's secret in base64, as the
// customer has it) and waits until the customer completed its authentication.
ZTResult serveAsInitiator(CCoreSession& core, int32_t me, int32_t customer, const ZTString& credential,
                          int seconds = 120);

// Serves as an authenticator with the SRP verifier of `credential` (the customer has its text)
// until the customer completed its authentication; the session's keys exist already.
ZTResult serveAsAuthenticator(CCoreSession& core, int32_t me, int32_t customer, const ZTString& credential,
                              int seconds = 120);
ZTResult serveAsAuthenticator(CCoreSession& core, int32_t me, int32_t customer, const ZTContainer& serving,
                              int seconds);

// Waits until `who` is a member of `group`.
bool isMember(CCoreSession& core, int32_t group, int32_t who);

// The customer's "CustomerInfo" as "<Name>|<RunningAsService>|<JoinTimestamp>|<capability 9>".
std::string customerInfoText(const ZTContainer& info);

// Asks the customer to share its screen with this expert (state 2, asked by a viewer).
ZTResult requestScreenSharing(CCoreSession& core, int32_t me, int32_t customer);

// Asks for lossless screen sharing as an expert's product does: the shared "PerformancePreferences"
// without the full-colour bit (23), which the presenting customer turns into compression mode 0
// (its screen reduced to the fixed 256-colour palette, each tile then coded without loss).
ZTResult requestLosslessSharing(CCoreSession& core);

// The global "ScreenSharingState" as "<State> <Presenter>" ("8 0" before any).
std::string screenSharingText(CCoreSession& core);

// Asks (`ask`) for the customer's screen until the customer answers or `seconds` have passed,
// and gives the last state `read` gave ("<State> <Presenter>"). A question still open, state 2
// (asked by a viewer) or 1 (the presenter-to-be asked itself, as an attended customer does at its
// start), is no answer. The request goes out again every 2 s while it stands unanswered (a customer
// that had not heard of the expert yet passes it by), never over the customer's own question.
std::string awaitScreenSharingAnswer(const std::function<ZTResult()>& ask, const std::function<std::string()>& read,
                                     int seconds, ZTResult& r);

}  // namespace expert
