// Locking a user session's screen, the layer's LockWorkStation: logind's LockSession on the
// system bus for the session the calling process belongs to, whose screen locker then locks.
// The session is the process's own (the session provider's), else the one it was started in
// (XDG_SESSION_ID, which programs started into a session get).
//
// Results: false with the reason in pal::lastError(): ERROR_CTX_WINSTATION_NOT_FOUND_ when the
// process belongs to no session or logind knows none of that id, ERROR_ACCESS_DENIED_ when logind
// refuses, ERROR_NOT_SUPPORTED_ when no bus or no logind answers.
#pragma once

#include <cstdint>
#include <string>

namespace pal {

bool lockWorkStation();

// Ends a user session with all its processes: logind's TerminateSession, the layer's
// WTSLogoffSession. Same results as lockWorkStation.
bool terminateSession(uint32_t sessionId);

// Reboots the machine: logind's Reboot, not interactive (no prompt; the caller must be allowed,
// as root is). Same results as lockWorkStation, without the session ones.
bool rebootMachine();

// Keeps the machine from sleeping, and from idling into sleep, while the answer is held: logind's
// Inhibit for "sleep:idle" in block mode, on behalf of `who` for `why`. The answer is a
// descriptor (close-on-exec); releasing it lets the machine sleep again. -1 on failure, with
// ERROR_ACCESS_DENIED_ when logind refuses and ERROR_NOT_SUPPORTED_ when no bus or no logind
// answers.
int inhibitSleep(const std::string& who, const std::string& why);
void releaseInhibitor(int descriptor);

// The bus these calls ask instead of the system bus ("unix:path=..."); empty restores it.
void setLockSessionBusForTesting(const std::string& address);

}  // namespace pal
