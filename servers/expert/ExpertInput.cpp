#include "ExpertInput.h"

#include <chrono>
#include <thread>

#include "sessioncontrol/core/CCoreSessionManager.h"
#include "sessioncontrol/core/CCoreSettingsManager.h"
#include "ExpertSteps.h"

namespace expert {

namespace {

// The action key that ends a line.
constexpr uint16_t kVkReturn = 0x0D;

ZTInputEvent key(int32_t type, uint16_t code, uint32_t flags = 0) {
  ZTInputEvent event;
  event._eventType = type;
  event.keyCode = code;
  event.keyFlags = flags;
  return event;
}

ZTInputEvent mouse(int32_t x, int32_t y, uint32_t flags = 0) {
  ZTInputEvent event;
  event._eventType = ZTInputEvent::eMouse;
  event.x = x;
  event.y = y;
  event.mouseFlags = flags;
  return event;
}

}  // namespace

std::vector<ZTInputEvent> keystrokes(const std::u16string& text) {
  std::vector<ZTInputEvent> events;
  for (const char16_t c : text) {
    events.push_back(key(ZTInputEvent::eKeydown, c));
    events.push_back(key(ZTInputEvent::eKeyup, c));
  }
  events.push_back(key(ZTInputEvent::eKeydown, kVkReturn, ZTInputEvent::kKeyAction));
  events.push_back(key(ZTInputEvent::eKeyup, kVkReturn, ZTInputEvent::kKeyAction));
  return events;
}

RemoteInput::~RemoteInput() { stop(); }

ZTResult RemoteInput::start(CCoreSession& core, int32_t me, int32_t customer) {
  if (started_) return ZTError::eNoError;
  ZTContainer channel;
  channel.setInt32(u"Offset", kOffset);
  channel.setInt32(u"Sender", me);
  channel.setInt32(u"Receiver", customer);
  ZTResult r = core.getSettingsManager()->setValue(u"KBMouseInputChannel", customer, channel);
  std::shared_ptr<comm::mcapi::IMSession> session;
  if (!r.isError()) r = core.getSessionManager()->getSession(session);
  if (r.isError()) return r;
  return startSender(session, me, customer, kOpenSeconds);
}

ZTResult RemoteInput::startSender(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t me, int32_t customer,
                                  int seconds) {
  if (started_) return ZTError::eNoError;
  ZTResult r = sender_.start(session, me, customer, kOffset);
  if (r.isError()) return r;
  started_ = true;
  fullCredit_ = sender_.credit();
  // The Host drops input stamped before it opened its end of the channel, which it does once the
  // announcement reached it (later under load). A round-trip probe, which it takes whatever the
  // rights, is acknowledged once that end is open: what is sent after it counts.
  ZTInputEvent probe;
  probe._eventType = ZTInputEvent::eRoundTripProbe;
  r = sender_.handleInputEvent(probe);
  if (r.isError()) return r;
  if (!awaitTaken(seconds))
    return ZTResult(ZTError::eTimeout, u"the customer's Host opened no input channel within %d s", seconds);
  return ZTError::eNoError;
}

void RemoteInput::stop() {
  if (started_) sender_.terminate();
  started_ = false;
}

ZTResult RemoteInput::send(const ZTInputEvent& event, int pauseMs) {
  const ZTResult r = sender_.handleInputEvent(event);
  std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  return r;
}

ZTResult RemoteInput::moveTo(int32_t x, int32_t y) {
  ZTResult r = ZTError::eNoError;
  for (int32_t step = 0; step < 3 && !r.isError(); ++step) r = send(mouse(x - 2 + step, y - 2 + step), 300);
  return r;
}

ZTResult RemoteInput::click(int32_t x, int32_t y) {
  ZTResult r = moveTo(x, y);
  if (!r.isError()) r = send(mouse(x, y, ZTInputEvent::kMouseLButton), 100);
  if (!r.isError()) r = send(mouse(x, y), 100);
  return r;
}

ZTResult RemoteInput::type(const std::u16string& text) {
  ZTResult r = ZTError::eNoError;
  for (const ZTInputEvent& event : keystrokes(text)) {
    r = send(event, 20);
    if (r.isError()) break;
  }
  return r;
}

bool RemoteInput::awaitTaken(int seconds) {
  return within([&] { return sender_.queued().empty() && sender_.credit() == fullCredit_; }, seconds);
}

}  // namespace expert
