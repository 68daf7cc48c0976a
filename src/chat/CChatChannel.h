// CChatChannel: one chat channel of the session. This participant writes its lines on its own
// write channel of the number and reads the others' lines through a read channel, whose listener
// the channel is. Lines sent here are kept in the sent history, since the read channel hears only
// the others.
//
// sendMessage and registerListener are serialised by the channel lock; the read channel's
// callbacks come on its dispatcher thread and take only the history lock, which guards the sent
// history alone and is never held while another object is called. Listener events are queued to
// the executor, never called on the caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "chat/ChatMessage.h"
#include "chat/IChat.h"
#include "processes/listeners/ListenersManagerBase.h"
#include "screenshare/channels/IReadChannel.h"
#include "screenshare/channels/IWriteChannel.h"

class CChatChannel : public CRemotableObject<IChatChannel>, public IReadChannelListener {
 public:
  explicit CChatChannel(std::shared_ptr<ZTDynamicThreadPool> executor);
  ~CChatChannel() override;

  // 2021 for a missing reader, writer or session and for a channel set up already; the session's
  // failure to name this participant is returned.
  ZTResult setUp(const std::shared_ptr<IReadChannel>& reader, const std::shared_ptr<IWriteChannel>& writer,
                 const std::shared_ptr<comm::mcapi::IMSession>& session);
  ZTResult close();

  ZTResult sendMessage(const ZTString& text) override;
  ZTResult registerListener(const std::shared_ptr<IChatChannelListener>& listener) override;
  ZTResult unregisterListener(const std::shared_ptr<IChatChannelListener>& listener) override;

  ZTResult packetReceived(const PacketData& record) override;
  ZTResult packetsReplayed(const std::vector<PacketData>& records) override;

 private:
  // The lines of `packets` with the sent history, in order.
  std::vector<ZTContainer> refreshSet(const std::vector<PacketData>& packets);

  std::shared_ptr<IReadChannel> reader_;
  std::shared_ptr<IWriteChannel> writer_;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  int32_t participantId_ = 0;
  std::mutex historyLock_;
  ChatMessageSet sentHistory_;
  ListenersManagerBase<IChatChannelListener> listeners_;
  // "CChatChannel::_lock"
  std::mutex lock_;
};
