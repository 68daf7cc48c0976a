// ScalableAuth: caps how many authenticatees the authenticator's transport serves at once. The
// refused are listed and told together, in one eReject broadcast per batch interval.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "e2esec/E2ESecSupport.h"
#include "sessioncontrol/records/SecPolicy.h"

namespace e2esec {

class AuthTransport;
class SecurityMessage;

class ScalableAuth {
 public:
  explicit ScalableAuth(E2EClock clock = E2EClock::system());
  ~ScalableAuth();

  // Only once, and only with a transport.
  ZTResult init(AuthTransport* transport);
  ZTResult uninit();
  // The values read up to a refused one stay stored, the refused one included.
  ZTResult setParamsFromSecurityPolicy(const CSecPolicySpec& policy);
  // False (and listed for the next batch) while the transport holds the maximum of connections.
  bool shouldIAccept(int32_t partId);
  static bool isRejected(const SecurityMessage& message, int32_t partId);
  void checkBatch();

  int32_t maxConcurrentAuthenticatees() const;
  std::vector<int32_t> rejectList() const;

 private:
  void sendBatchedRejectMessage();

  mutable std::recursive_mutex lock_;
  E2EClock clock_;
  bool initialised_ = false;
  AuthTransport* transport_ = nullptr;
  int32_t maxConcurrentAuthenticatees_ = 10;
  int32_t rejectMessageBatchAndBroadcastIntervalMs_ = 1000000;
  int32_t broadcastPacketPersistenceMs_ = 20000000;
  uint64_t lastBatchUs_ = 0;
  std::vector<int32_t> rejectList_;
};

}  // namespace e2esec
