// Fakes of the host and chat plug-ins and recording listeners for the binding tests, in this
// process and in the child (ScreenshareIpcChild).
//   RecordingHost answers each operation 2000 with "<name> <its in-values>" and writes fixed
//   out-values (capture rect 10 20 110 220, mode 3, flags true, cloak id 77, epoch 9, time-out
//   300); getThumbnail of epoch 1 gives a 4x2 image of 8 bits with a colour table, epoch 2
//   succeeds without an image, any other fails with 7004; logonUser records whether its texts
//   arrived as secure strings. Objects are recorded as null, local or proxy.
//   FakeChat opens channels (a FakeChatChannel each) and hands them out; closeChannel answers
//   2000 with a message full of "%".
//   FakeChatChannel raises refreshEvent on registration and messageSentEvent plus
//   messageReceivedEvent (author 7) on a send, dropping a listener that answers 12501; a send
//   answers "<listeners> <kept> <unregistered> <known> <event codes>": how many listeners it
//   holds, how many the process's live manager keeps, how many unregistrations it was asked, how
//   many of the listeners it ever had the weak registry still knows, and the codes its listeners
//   answered.
#pragma once

#include <cstdint>
#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "capture/image/ZTColorInfo.h"
#include "chat/ChatMessage.h"
#include "chat/IChat.h"
#include "ipc/core/RpcObjectId.h"
#include "ipc/core/RpcProxyLiveManager.h"
#include "ipc/core/RpcProxyWeakLiveManager.h"
#include "screenshare/host/IHost.h"
#include "sessioncontrol/plugin/IActivitySubjectEx.h"

namespace sstest {

inline ZTString num(int32_t v) { return ZTString::formatFromString(u"%d", v); }
inline ZTString num(uint32_t v) { return ZTString::formatFromString(u"%u", v); }
inline ZTString flag(bool v) { return v ? u"true" : u"false"; }
inline ZTString rect(const ZTRect& r) {
  return ZTString::formatFromString(u"[%d %d %d %d]", r.left, r.top, r.right, r.bottom);
}
inline ZTString size(const ZTSize& s) { return ZTString::formatFromString(u"[%d %d]", s.width, s.height); }
inline ZTString cloaks(const ZTCloakList& list) {
  ZTString text = num(static_cast<int32_t>(list.size()));
  for (const ZTCloakInfo& c : list) {
    text.append(ZTString::formatFromString(u"{%s %s %u %u %s %s}", rect(c.area).c_str(), rect(c.desktopArea).c_str(),
                                           c.fillColor, c.id, flag(c.enabled).c_str(),
                                           c.cloakImage || c.outputImage ? u"image" : u"none"));
  }
  return text;
}
template <class P>
ZTString object(const std::shared_ptr<P>& p) {
  if (!p) return u"null";
  return p->isProxy() ? u"proxy" : u"local";
}

// A 4x2 image of 8 bits per pixel, colour i = 0x010203 * i, pixel (x, y) = 16 * y + x.
inline std::shared_ptr<ZTImage> smallPaletteImage() {
  std::shared_ptr<ZTImage> image;
  if (ZTImageFactory::create(4, 2, 8, image).isError()) return nullptr;
  auto info = std::make_shared<ZTColorInfo>(8);
  std::vector<uint32_t> table(256);
  for (uint32_t i = 0; i < 256; ++i) table[i] = (0x010203u * i) & 0xFFFFFFu;
  info->setColorTable(table.data(), 256);
  image->setColorInfo(info);
  if (image->allocate().isError()) return nullptr;
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 4; ++x) image->getScanLine(y)[x] = static_cast<uint8_t>(16 * y + x);
  }
  return image;
}

class Recorder {
 public:
  ZTString last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }
  int count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  std::vector<ZTString> all() {
    std::lock_guard<std::mutex> lock(mutex_);
    return all_;
  }

 protected:
  ZTResult heard(const char16_t* name, std::initializer_list<ZTString> values) {
    ZTString text(name);
    for (const ZTString& v : values) text.append(ZTString::formatFromString(u" %s", v.c_str()));
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = text;
    all_.push_back(text);
    ++count_;
    return ZTResult(ZTError::eNoError, u"%s", text.c_str());
  }

 private:
  std::mutex mutex_;
  ZTString last_;
  std::vector<ZTString> all_;
  int count_ = 0;
};

// Idle for 42 seconds.
class IdleSubject : public CRemotableObject<IActivitySubjectEx> {
 public:
  ZTResult getTimeSinceActivity(int32_t& seconds) override {
    seconds = 42;
    return ZTError::eNoError;
  }
};

class RecordingHostListener : public CRemotableObject<IHostListener>, public Recorder {
 public:
  ZTResult selectControllerEvent(int32_t id) override { return heard(u"selectControllerEvent", {num(id)}); }
  ZTResult inactivityTimeoutEvent(int32_t v) override { return heard(u"inactivityTimeoutEvent", {num(v)}); }
  ZTResult desktopActivatedEvent(int32_t v) override { return heard(u"desktopActivatedEvent", {num(v)}); }
  ZTResult credentialProviderStatusEvent(int32_t v) override {
    return heard(u"credentialProviderStatusEvent", {num(v)});
  }
  ZTResult annotationRightClickEvent() override { return heard(u"annotationRightClickEvent", {}); }
  ZTResult annotationEscapePressedEvent() override { return heard(u"annotationEscapePressedEvent", {}); }
  ZTResult requestToTestScreenRectForIntruderEvent() override {
    return heard(u"requestToTestScreenRectForIntruderEvent", {});
  }
  ZTResult startScreenCaptureEvent() override { return heard(u"startScreenCaptureEvent", {}); }
  ZTResult stopScreenCaptureEvent() override { return heard(u"stopScreenCaptureEvent", {}); }
  ZTResult pauseScreenCaptureEvent() override { return heard(u"pauseScreenCaptureEvent", {}); }
  ZTResult resumeScreenCaptureEvent() override { return heard(u"resumeScreenCaptureEvent", {}); }
};

class RecordingHost : public CRemotableObject<IHost>, public Recorder {
 public:
  ZTResult setChannelOffset(int32_t offset, int32_t participantId) override {
    return heard(u"setChannelOffset", {num(offset), num(participantId)});
  }
  ZTResult setCaptureRect(ZTRect rect) override {
    return heard(u"setCaptureRect", {sstest::rect(rect)});
  }
  ZTResult getCaptureRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) override {
    left = 10;
    top = 20;
    right = 110;
    bottom = 220;
    return heard(u"getCaptureRect", {});
  }
  ZTResult getCompressionMode(int32_t& mode) override {
    mode = 3;
    return heard(u"getCompressionMode", {});
  }
  ZTResult getCaptureLocalCursor(bool& on) override {
    on = true;
    return heard(u"getCaptureLocalCursor", {});
  }
  ZTResult getCaptureTransparency(bool& on) override {
    on = true;
    return heard(u"getCaptureTransparency", {});
  }
  ZTResult setCacheTiles(bool on) override {
    return heard(u"setCacheTiles", {flag(on)});
  }
  ZTResult getCacheTiles(bool& on) override {
    on = true;
    return heard(u"getCacheTiles", {});
  }
  ZTResult setBlockRemoteKeyInput(bool on) override {
    return heard(u"setBlockRemoteKeyInput", {flag(on)});
  }
  ZTResult addCloakInfo(const ZTCloakList& records, int32_t& cloakId) override {
    cloakId = 77;
    return heard(u"addCloakInfo", {cloaks(records)});
  }
  ZTResult updateCloakInfo(int32_t cloakId, const ZTCloakList& records) override {
    return heard(u"updateCloakInfo", {num(cloakId), cloaks(records)});
  }
  ZTResult removeCloakInfo(int32_t cloakId) override {
    return heard(u"removeCloakInfo", {num(cloakId)});
  }
  ZTResult enableCloak(int32_t cloakId) override {
    return heard(u"enableCloak", {num(cloakId)});
  }
  ZTResult disableCloak(int32_t cloakId) override {
    return heard(u"disableCloak", {num(cloakId)});
  }
  ZTResult moveCloak(int32_t cloakId, int32_t dx, int32_t dy) override {
    return heard(u"moveCloak", {num(cloakId), num(dx), num(dy)});
  }
  ZTResult setLocalAnnotationTool(int32_t tool) override {
    return heard(u"setLocalAnnotationTool", {num(tool)});
  }
  ZTResult eraseAnnotations(int32_t participantId) override {
    return heard(u"eraseAnnotations", {num(participantId)});
  }
  ZTResult restoreAnnotations() override {
    return heard(u"restoreAnnotations", {});
  }
  ZTResult initLocalAnnotator(int32_t participantId, int32_t colour, const ZTString& name, int32_t window) override {
    return heard(u"initLocalAnnotator", {num(participantId), num(colour), ZTString(name), num(window)});
  }
  ZTResult alwaysAskBeforeSendingScreenUpdates(bool on) override {
    return heard(u"alwaysAskBeforeSendingScreenUpdates", {flag(on)});
  }
  ZTResult sendReplyToRequestToTestScreenRectForIntruder(int32_t value, bool intruder) override {
    return heard(u"sendReplyToRequestToTestScreenRectForIntruder", {num(value), flag(intruder)});
  }
  ZTResult setSession(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t participantId) override {
    return heard(u"setSession", {object(session), num(participantId)});
  }
  ZTResult startScreenCapture() override {
    return heard(u"startScreenCapture", {});
  }
  ZTResult stopScreenCapture() override {
    return heard(u"stopScreenCapture", {});
  }
  ZTResult pauseScreenCapture() override {
    return heard(u"pauseScreenCapture", {});
  }
  ZTResult resumeScreenCapture() override {
    return heard(u"resumeScreenCapture", {});
  }
  ZTResult setCompressionMode(int32_t mode) override {
    return heard(u"setCompressionMode", {num(mode)});
  }
  ZTResult setCaptureLocalCursor(bool on) override {
    return heard(u"setCaptureLocalCursor", {flag(on)});
  }
  ZTResult setCaptureTransparency(bool on) override {
    return heard(u"setCaptureTransparency", {flag(on)});
  }
  ZTResult sendCtrlAltDel() override {
    return heard(u"sendCtrlAltDel", {});
  }
  ZTResult addInputter(int32_t participantId) override {
    return heard(u"addInputter", {num(participantId)});
  }
  ZTResult removeInputter(int32_t participantId) override {
    return heard(u"removeInputter", {num(participantId)});
  }
  ZTResult addAnnotator(int32_t participantId, int32_t colour, const ZTString& name) override {
    return heard(u"addAnnotator", {num(participantId), num(colour), ZTString(name)});
  }
  ZTResult removeAnnotator(int32_t participantId) override {
    return heard(u"removeAnnotator", {num(participantId)});
  }
  ZTResult setUseThumbnailCache(bool on) override {
    return heard(u"setUseThumbnailCache", {flag(on)});
  }
  ZTResult setThumbnailMaxSize(int32_t size) override {
    return heard(u"setThumbnailMaxSize", {num(size)});
  }
  ZTResult setThumbnailSize(const ZTSize& size, uint32_t colour) override {
    return heard(u"setThumbnailSize", {sstest::size(size), num(colour)});
  }
  ZTResult setThumbnailMinUpdateInterval(int32_t ms) override {
    return heard(u"setThumbnailMinUpdateInterval", {num(ms)});
  }
  ZTResult drawThumbnail(int32_t window, int32_t epoch, ZTRect rect) override {
    return heard(u"drawThumbnail", {num(window), num(epoch), sstest::rect(rect)});
  }
  ZTResult purgeThumbnails(int32_t epoch) override {
    return heard(u"purgeThumbnails", {num(epoch)});
  }
  ZTResult getMostRecentThumbnailEpochID(int32_t& epoch) override {
    epoch = 9;
    return heard(u"getMostRecentThumbnailEpochID", {});
  }
  ZTResult setInactivityTimeout(int32_t seconds) override {
    return heard(u"setInactivityTimeout", {num(seconds)});
  }
  ZTResult getInactivityTimeout(int32_t& seconds) override {
    seconds = 300;
    return heard(u"getInactivityTimeout", {});
  }
  ZTResult getThumbnail(int32_t epoch, std::shared_ptr<ZTImage>& image) override {
    if (epoch == 1) image = smallPaletteImage();
    const ZTResult said = heard(u"getThumbnail", {num(epoch)});
    return epoch == 1 || epoch == 2 ? said : ZTResult(7004, u"no thumbnail %d", epoch);
  }
  ZTResult logonUser(const ZTString& user, const ZTString& domain, const ZTString& password) override {
    return heard(u"logonUser", {user, domain, password,
                                flag(user.isSecure() && domain.isSecure() && password.isSecure())});
  }
  // Registration keeps the listener and raises selectControllerEvent 5 on it, answering the
  // listener's code; unregistration answers 2000 whether it knew the listener or not.
  ZTResult registerListener(const std::shared_ptr<IHostListener>& listener) override {
    {
      std::lock_guard<std::mutex> lock(listenersMutex_);
      listeners_.push_back(listener);
    }
    const ZTResult raised = listener ? listener->selectControllerEvent(5) : ZTResult(ZTError::eNoError);
    return heard(u"registerListener", {object(listener), num(raised.getCode())});
  }
  ZTResult unregisterListener(const std::shared_ptr<IHostListener>& listener) override {
    {
      std::lock_guard<std::mutex> lock(listenersMutex_);
      std::erase(listeners_, listener);
    }
    return heard(u"unregisterListener", {object(listener)});
  }
  ZTResult setMouseDistanceThreshold(int32_t pixels) override {
    if (pixels < 0) throw std::runtime_error("a negative distance");
    return heard(u"setMouseDistanceThreshold", {num(pixels)});
  }
  std::vector<std::shared_ptr<IHostListener>> listeners() {
    std::lock_guard<std::mutex> lock(listenersMutex_);
    return listeners_;
  }

 private:
  std::mutex listenersMutex_;
  std::vector<std::shared_ptr<IHostListener>> listeners_;
};

class RecordingChatListener : public CRemotableObject<IChatChannelListener>, public Recorder {
 public:
  ZTResult messageReceivedEvent(const ZTContainer& message) override {
    const ChatMessage line(message);
    return heard(u"messageReceivedEvent", {line.content(), num(line.author())});
  }
  ZTResult refreshEvent(const std::vector<ZTContainer>& messages) override {
    ZTString lines = num(static_cast<int32_t>(messages.size()));
    for (const ZTContainer& m : messages) lines.append(ZTString::formatFromString(u" %s", ChatMessage(m).content().c_str()));
    return heard(u"refreshEvent", {lines});
  }
  ZTResult messageSentEvent() override { return heard(u"messageSentEvent", {}); }
};

class FakeChatChannel : public CRemotableObject<IChatChannel> {
 public:
  ZTResult sendMessage(const ZTString& text) override {
    std::vector<std::shared_ptr<IChatChannelListener>> listeners;
    ChatMessage line;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      line = ChatMessage(text, 7, ++time_);
      history_.push_back(line);
      listeners = listeners_;
    }
    ZTString codes;
    std::vector<std::shared_ptr<IChatChannelListener>> dead;
    for (const auto& l : listeners) {
      const ZTResult sent = l->messageSentEvent();
      const ZTResult received = l->messageReceivedEvent(line);
      codes.append(ZTString::formatFromString(u" %d/%d", sent.getCode(), received.getCode()));
      if (received.getCode() == ZTCCLError::eDeadObject) dead.push_back(l);
    }
    listeners.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : dead) std::erase(listeners_, l);
    dead.clear();
    int32_t known = 0;
    for (const uint64_t key : keys_) known += CRpcProxyWeakLiveManager::instance().find(key) ? 1 : 0;
    return ZTResult(ZTError::eNoError, u"%d %d %d %d%s", static_cast<int32_t>(listeners_.size()),
                    static_cast<int32_t>(CRpcProxyLiveManager::instance().size()), unregistered_, known,
                    codes.c_str());
  }
  ZTResult registerListener(const std::shared_ptr<IChatChannelListener>& listener) override {
    if (!listener) return ZTError::ePreconditionFailed;
    std::vector<ZTContainer> history;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      listeners_.push_back(listener);
      keys_.push_back(rpcIdentityKey(listener->getProcessId(), listener->getObjectId()));
      history = history_;
    }
    return listener->refreshEvent(history);
  }
  // Answers 2000 for a listener it never held as well; a listener that answered 12501 goes.
  ZTResult unregisterListener(const std::shared_ptr<IChatChannelListener>& listener) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++unregistered_;
    const auto at = std::find(listeners_.begin(), listeners_.end(), listener);
    if (at != listeners_.end()) listeners_.erase(at);
    return ZTError::eNoError;
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<IChatChannelListener>> listeners_;
  std::vector<ZTContainer> history_;
  std::vector<uint64_t> keys_;
  int64_t time_ = 1000;
  int32_t unregistered_ = 0;
};

class FakeChat : public CRemotableObject<IChat> {
 public:
  ZTResult initialize(const std::shared_ptr<comm::mcapi::IMSession>& session) override {
    std::lock_guard<std::mutex> lock(mutex_);
    session_ = object(session);
    return ZTResult(ZTError::eNoError, u"initialize %s", session_.c_str());
  }
  ZTResult openChannel(int32_t channelNumber, const std::set<int32_t>& readerActive,
                       const std::set<int32_t>& writerActive, int32_t writerPreserveBudget) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (channels_.count(channelNumber)) return ZTError::ePreconditionFailed;
    channels_[channelNumber] = std::make_shared<FakeChatChannel>();
    return ZTResult(ZTError::eNoError, u"openChannel %d %s| %s| %d", channelNumber, setText(readerActive).c_str(),
                    setText(writerActive).c_str(), writerPreserveBudget);
  }
  ZTResult getChannel(int32_t channelNumber, std::shared_ptr<IChatChannel>& channel) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = channels_.find(channelNumber);
    if (at == channels_.end()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    channel = at->second;
    return ZTError::eNoError;
  }
  ZTResult closeChannel(int32_t channelNumber) override {
    std::lock_guard<std::mutex> lock(mutex_);
    channels_.erase(channelNumber);
    return ZTResult(ZTError::eNoError, u"%s", u"100% closed %d %s %%");
  }
  ZTResult isOpen(int32_t channelNumber, bool& open) override {
    std::lock_guard<std::mutex> lock(mutex_);
    open = channels_.count(channelNumber) != 0;
    return ZTError::eNoError;
  }
  std::shared_ptr<FakeChatChannel> channel(int32_t number) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = channels_.find(number);
    return at == channels_.end() ? nullptr : at->second;
  }

 private:
  static ZTString setText(const std::set<int32_t>& set) {
    ZTString text;
    for (const int32_t v : set) text.append(ZTString::formatFromString(u"%d ", v));
    return text;
  }
  std::mutex mutex_;
  std::map<int32_t, std::shared_ptr<FakeChatChannel>> channels_;
  ZTString session_;
};

}  // namespace sstest
