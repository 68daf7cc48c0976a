#include "chat/CChatChannel.h"

#include "runtime/core/ZTLog.h"

CChatChannel::CChatChannel(std::shared_ptr<ZTDynamicThreadPool> executor) : listeners_(u"", std::move(executor)) {}

CChatChannel::~CChatChannel() {
  const ZTResult r = close();
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
}

ZTResult CChatChannel::setUp(const std::shared_ptr<IReadChannel>& reader, const std::shared_ptr<IWriteChannel>& writer,
                             const std::shared_ptr<comm::mcapi::IMSession>& session) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!reader || !writer || !session) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (reader_ || writer_ || participantId_ != 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  int32_t id = 0;
  const ZTResult r = session->getParticipantId(id);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  participantId_ = id;
  reader_ = reader;
  writer_ = writer;
  session_ = session;
  return ZTError::eNoError;
}

ZTResult CChatChannel::close() {
  std::shared_ptr<IReadChannel> reader;
  std::shared_ptr<IWriteChannel> writer;
  {
    std::lock_guard<std::mutex> hold(lock_);
    reader.swap(reader_);
    writer.swap(writer_);
    session_.reset();
  }
  // Released outside the lock: a read channel's end waits for its dispatcher, which may be
  // calling this channel.
  return ZTError::eNoError;
}

ZTResult CChatChannel::sendMessage(const ZTString& text) {
  ztLog(ZTLogLevel::eDebug, nullptr, kChatLogCategory, u"CChatChannel::sendMessage()");
  std::lock_guard<std::mutex> hold(lock_);
  if (!writer_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTContainer packet;
  packet.setString(kChatValueMember, text);
  ZTResult r = writer_->send(packet);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  listeners_.notify(&IChatChannelListener::messageSentEvent);
  int64_t now = 0;
  r = session_->getTime(now);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const ChatMessage message(text, participantId_, now);
  listeners_.notify(&IChatChannelListener::messageReceivedEvent, static_cast<const ZTContainer&>(message));
  std::lock_guard<std::mutex> history(historyLock_);
  sentHistory_.insert(message);
  return ZTError::eNoError;
}

ZTResult CChatChannel::registerListener(const std::shared_ptr<IChatChannelListener>& listener) {
  ztLog(ZTLogLevel::eDebug, nullptr, kChatLogCategory, u"CChatChannel::registerListener()");
  std::lock_guard<std::mutex> hold(lock_);
  const ZTResult r = listeners_.registerListener(listener);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const std::vector<PacketData> held = reader_ ? reader_->getPackets() : std::vector<PacketData>();
  listeners_.notify(&IChatChannelListener::refreshEvent, refreshSet(held));
  return r;
}

ZTResult CChatChannel::unregisterListener(const std::shared_ptr<IChatChannelListener>& listener) {
  ztLog(ZTLogLevel::eDebug, nullptr, kChatLogCategory, u"CChatChannel::unregisterListener()");
  return listeners_.removeListener(listener);
}

ZTResult CChatChannel::packetReceived(const PacketData& record) {
  listeners_.notify(&IChatChannelListener::messageReceivedEvent,
                    static_cast<const ZTContainer&>(ChatMessage::fromPacket(record)));
  return ZTError::eNoError;
}

ZTResult CChatChannel::packetsReplayed(const std::vector<PacketData>& records) {
  listeners_.notify(&IChatChannelListener::refreshEvent, refreshSet(records));
  return ZTError::eNoError;
}

std::vector<ZTContainer> CChatChannel::refreshSet(const std::vector<PacketData>& packets) {
  ChatMessageSet lines;
  for (const PacketData& packet : packets) lines.insert(ChatMessage::fromPacket(packet));
  {
    std::lock_guard<std::mutex> history(historyLock_);
    lines.insert(sentHistory_.begin(), sentHistory_.end());
  }
  return std::vector<ZTContainer>(lines.begin(), lines.end());
}
