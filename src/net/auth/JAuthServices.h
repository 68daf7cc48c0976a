// What connection attempts take of proxy authentication: the authenticators (in the core's
// order), the authenticator for a spec's authentication choice, whether credentials are stored,
// and the acquisition of credentials (which may ask the user). The Authentication Provider
// service answers them; on the scheduler's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/auth/JCredentials.h"
#include "net/proxy/JAuthenticator.h"
#include "net/spec/ConnSpec.h"

namespace comm::dodiv {

class JAuthServices {
 public:
  virtual ~JAuthServices() = default;
  // One per scheme, NTLM first; they answer challenges but make no sessions.
  virtual std::vector<std::shared_ptr<JAuthenticator>> authenticators() const = 0;
  // For the spec's scheme, credential kind (its auth state) and challenge, towards its proxy
  // ("%s : %hu"); null when the spec carries no choice a provider serves.
  virtual std::shared_ptr<JAuthenticator> authenticatorFor(const ConnSpec& spec) const = 0;
  virtual bool hasCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative) = 0;
  // The callback hears exactly one outcome (available, cancelled by the user, failed, timed out),
  // unless the acquisition is cancelled first.
  virtual void acquireCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative,
                                  JScheduler& scheduler, int32_t timeLimitMs, JCredentialsCallback* callback) = 0;
  virtual void cancelAcquisition(const JCredentialsKey& key, const JCredentialsKey& alternative,
                                 JScheduler& scheduler, JCredentialsCallback* callback) = 0;
};

}  // namespace comm::dodiv
