// Proxy credentials and the interfaces through which they are found: a set of credentials, the
// key they are kept under, the callback that receives an answer and the source an auth session
// takes its credentials from (the credentials store, or the logged-on user).
//
// Secrets stay in secure strings (wiped when freed) and never reach the log.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

class JScheduler;

struct JCredentials {
  JCredentials();
  JCredentials(const ZTString& domain, const ZTString& userName, const ZTString& password);
  JCredentials(const JCredentials& other);
  JCredentials& operator=(const JCredentials& other);

  ZTString domain;
  ZTString userName;
  ZTString password;
};

// (scheme name, qualifier): the qualifier is a realm or a proxy's address text "%s : %hu". Equal
// when both texts are equal exactly; ordered by scheme, then qualifier.
struct JCredentialsKey {
  ZTString scheme;
  ZTString qualifier;

  // No scheme and no qualifier: the key that stands for none.
  bool empty() const { return scheme.empty() && qualifier.empty(); }
  bool operator==(const JCredentialsKey& other) const;
  bool operator<(const JCredentialsKey& other) const;
};

struct JStoredCredentials {
  JCredentials credentials;
  // Saved with the store (the record's "quiet" marker) when set.
  bool persist = false;
};

// How a request for credentials ends: exactly one of these, on the requester's scheduler thread
// (at once, from within the request, when the answer is known then).
class JCredentialsCallback {
 public:
  virtual ~JCredentialsCallback() = default;
  // The logged-on user's own logon stands in for credentials.
  virtual void onUseLogonCredentials() = 0;
  virtual void onCredentialsAvailable(const JCredentials& credentials) = 0;
  virtual void onCredentialsCancelled() = 0;
  virtual void onCredentialsFailed(const ZTResult& result) = 0;
  virtual void onCredentialsTimeout() = 0;
};

// Where an auth session takes its credentials from. The keys are tried in order; an empty
// alternative key is not tried.
class JCredentialsSource {
 public:
  virtual ~JCredentialsSource() = default;
  virtual bool hasCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative) = 0;
  // Answers at once: available, or failed with 2008 "No credentials".
  virtual void getCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative,
                              JCredentialsCallback* callback) = 0;
  // Answers at once when the credentials are known; otherwise asks the user and answers on
  // `scheduler` within `timeLimitMs`. The callback must stay alive until it is answered or the
  // request is withdrawn with cancelRequest.
  virtual void acquireCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative, JScheduler& scheduler,
                                  int32_t timeLimitMs, JCredentialsCallback* callback) = 0;
  // Withdraws the callback's waiting request for the key; nothing is reported to it any more.
  virtual void cancelRequest(const JCredentialsKey& key, const JCredentialsKey& alternative, JScheduler& scheduler,
                             JCredentialsCallback* callback) = 0;
  // Forgets what is kept under either key (refused credentials are asked for again).
  virtual void removeCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative) = 0;
};

// The logged-on user as a credentials source: always has credentials, which are the user's own
// logon.
class JLoggedOnUserSource : public JCredentialsSource {
 public:
  bool hasCredentials(const JCredentialsKey&, const JCredentialsKey&) override { return true; }
  void getCredentials(const JCredentialsKey&, const JCredentialsKey&, JCredentialsCallback* callback) override;
  void acquireCredentials(const JCredentialsKey&, const JCredentialsKey&, JScheduler&, int32_t,
                          JCredentialsCallback* callback) override;
  void cancelRequest(const JCredentialsKey&, const JCredentialsKey&, JScheduler&, JCredentialsCallback*) override {}
  void removeCredentials(const JCredentialsKey&, const JCredentialsKey&) override {}
};

}  // namespace comm::dodiv
