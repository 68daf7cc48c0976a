#include "net/detect/JAttemptInfo.h"

#include "net/http/JHttpMessage.h"

namespace comm::dodiv {

void JAttemptRecorder::onProxyResponse(const JHttpResponse& response, const ZTResult&) {
  if (!info_) return;
  const int32_t status = response.status();
  info_->challenges.clear();
  if (status == 401) {
    info_->challengeStatus = 401;
    response.headers().getAll(ZTString(u"WWW-Authenticate"), info_->challenges);
  } else if (status == 407) {
    info_->challengeStatus = 407;
    response.headers().getAll(ZTString(u"Proxy-Authenticate"), info_->challenges);
  } else {
    info_->challengeStatus = 0;
  }
}

}  // namespace comm::dodiv
