// The expert's reboot of the customer's machine into safe mode with networking, and the wait for
// the customer's return after it: the steps "reboot-safe" and "customer-again" of the expert
// stand-in.
#pragma once

#include <cstdint>
#include <string>

#include "sessioncontrol/core/CCoreSession.h"

namespace expert {

// Asks the customer for a reboot (request 1); once it accepted (its reconnect record names it),
// tells it to reboot into safe mode (command 2 with Value true). Empty when both went out and the
// request was accepted within `seconds`, else why not; `said` tells what the customer published.
// `rejoinCredential` gets the text of the secret the customer proves when it comes back (the
// base64 form of its "SessionSecret").
std::string rebootIntoSafeMode(CCoreSession& core, int32_t customer, int seconds, std::string& said,
                               ZTString& rejoinCredential);

// The customer back in the session after its reboot: another participant with a role than `me`
// and the one that left (`previous`); 0 when none came within `seconds`.
int32_t awaitCustomerAgain(CCoreSession& core, int32_t me, int32_t previous, int seconds);

}  // namespace expert
