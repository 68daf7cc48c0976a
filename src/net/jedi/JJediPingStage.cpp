#include "net/jedi/JJediPingStage.h"

#include "net/socket/JSocket.h"
#include "net/jedi/JediMessage.h"

namespace comm::dodiv {

void JJediPingStage::begin() {
  replySeen_ = false;
  uint32_t written = 0;
  ZTResult wrote = socket_->write(kJediPingRequest, sizeof(kJediPingRequest) - 1, written);
  if (wrote.isError()) {
    const int32_t code = wrote.getCode();
    wrote.appendMessage(u"Failed to send JEDI ping, code=%d", code);
    wrote.setCode(ZTError::eIOError);
    notifyFailed(wrote);
    return;
  }
  ZTResult registered = registerFor(JSocketEvent::eReadable);
  if (registered.isError()) notifyFailed(registered);
}

void JJediPingStage::onSocketReady(JSocketMonitorEntry&, uint32_t readyFlags) {
  if (!(readyFlags & JSocketEvent::eReadable)) return;
  // A local reference: a report may release the stage's last owner.
  std::shared_ptr<JSocket> socket = socket_;
  for (;;) {
    char line[kLineBufferBytes];
    uint32_t consumed = 0;
    bool end = false;
    ZTResult read = socket->readLine(line, sizeof(line), consumed, &end);
    if (read.getCode() == ZTError::eTimeout) return;
    // The line reader answers the end of the stream as an empty, unconsumed line.
    if (!read.isError() && end && consumed == 0) read = ZTResult(ZTError::eEnd, u"Connection closed by peer");
    if (read.isError()) {
      notifyFailed(read);
      return;
    }
    if (replySeen_) {
      notifySucceeded();
      return;
    }
    replySeen_ = true;
    if (!checkReply(line)) return;
  }
}

bool JJediPingStage::checkReply(const char* line) {
  ZTString text;
  text.fromAnsi(line);
  JediMessage message;
  ZTResult parsed = message.parse(text);
  if (parsed.isError()) {
    parsed.appendMessage(u"Failed to parse JEDI ping response");
    parsed.setCode(ZTError::eBadProtocol);
    notifyFailed(parsed);
    return false;
  }
  ZTString response;
  if (!message.hasValue(ZTString(u"response"), response) || response == u"0") {
    notifyFailed(ZTResult(ZTError::eBadProtocol, u"JEDI ping rejected"));
    return false;
  }
  return true;
}

}  // namespace comm::dodiv
