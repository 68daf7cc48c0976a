// What a detection attempt learnt about its route beside the spec: whether it pinged the server,
// and the challenge a proxy answered its CONNECT with (401 with the WWW-Authenticate values, 407
// with the Proxy-Authenticate values, else 0 and no values).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/proxy/JHttpProxyStage.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

struct JAttemptInfo {
  bool ping = false;
  int32_t word = 0;
  int32_t challengeStatus = 0;
  std::vector<ZTString> challenges;
  std::vector<ZTString> further;
};

// Writes a CONNECT exchange's answer into an attempt's record.
class JAttemptRecorder : public JHttpProxyResponseObserver {
 public:
  explicit JAttemptRecorder(std::shared_ptr<JAttemptInfo> info) : info_(std::move(info)) {}
  void onProxyResponse(const JHttpResponse& response, const ZTResult& result) override;

 private:
  std::shared_ptr<JAttemptInfo> info_;
};

}  // namespace comm::dodiv
