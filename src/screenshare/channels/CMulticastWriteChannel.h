// CMulticastWriteChannel: the sending side of the chat and diagnostics channels. Each message is
// wrapped in a PacketData record, stamped with the session time and stored as a packet in the
// session; a send thread publishes the stored packets as epochs on the channel's multicast root
// (all packets stored while it was busy go into one epoch) and later publishes their removal when
// they leave the channel's history. The history is what late readers receive as a replay.
//
// Leaving the history: the byte budget (1 to 20,971,520; anything else is 20,971,520) pushes the
// oldest packets out as new ones come; a channel created with budget 0 also drops packets older
// than 30,000 ms of session time. A packet counts its XML text's length times two. A packet that
// the budget evicts before its addition was published appears in one epoch as added and removed.
//
// Threads: send may be called from any thread; it holds the channel's lock for its whole work.
// The send thread holds the lock while it expires packets and takes the sets, not while it
// publishes.
#pragma once

#include <atomic>
#include <memory>
#include <set>
#include <vector>

#include "runtime/sync/ZTEvent.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/threads/ZTThread.h"
#include "screenshare/channels/CMulticastWriteChannelPublisher.h"
#include "screenshare/channels/IWriteChannel.h"
#include "session/mcapi/IMSession.h"

class CMulticastWriteChannel : public IWriteChannel {
 public:
  static constexpr uint32_t kMaxBudget = 20971520;
  static constexpr int64_t kExpiryMs = 30000;
  static constexpr int32_t kSendWaitMs = 500;

  CMulticastWriteChannel();
  // Stops the send thread (after it published what was stored), then takes the channel off the
  // session and the publisher.
  ~CMulticastWriteChannel() override;
  CMulticastWriteChannel(const CMulticastWriteChannel&) = delete;
  CMulticastWriteChannel& operator=(const CMulticastWriteChannel&) = delete;

  // 2021 without a session or for a second init.
  ZTResult init(int32_t channelNumber, const comm::mcapi::IdSet& activeGroups, uint32_t byteBudget,
                const std::shared_ptr<comm::mcapi::IMSession>& session,
                const std::shared_ptr<CMulticastWriteChannelPublisher>& publisher);

  int32_t getChannelNumber() override { return channelNumber_; }
  // 2021 before init; 3001 (nothing stored) when the send thread does not run, because init
  // failed after creating the root or the thread ended.
  ZTResult send(const ZTContainer& message) override;

  uint32_t byteBudget() const { return byteBudget_; }
  bool isLimited() const { return limited_; }

 private:
  struct PendingPacket {
    int64_t sendTime;
    int32_t packetId;
    uint32_t size;
  };
  class SendThread : public ZTThread {
   public:
    explicit SendThread(CMulticastWriteChannel& owner) : ZTThread(ZTComMode::eMultiThreaded), owner_(owner) {}
    ~SendThread() override;
    ZTResult run() override { return owner_.runSendThread(); }

   private:
    CMulticastWriteChannel& owner_;
  };

  ZTResult runSendThread();
  // One pass of the send thread; false when there was nothing to look at.
  void publishPass();
  // Under the lock: drops the oldest packets until `size` more fits the budget.
  void evictFor(uint32_t size);
  // Under the lock: drops the packets older than the expiry before `now`.
  void expire(int64_t now);

  SendThread sendThread_;
  int32_t channelNumber_ = 0;
  uint32_t byteBudget_ = kMaxBudget;
  bool limited_ = false;
  bool announced_ = false;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  std::shared_ptr<CMulticastWriteChannelPublisher> publisher_;
  std::shared_ptr<comm::mcapi::IMCastChannelRoot> root_;
  comm::mcapi::IdSet added_;
  comm::mcapi::IdSet removed_;
  std::vector<PendingPacket> pending_;
  uint32_t pendingBytes_ = 0;
  bool dirty_ = false;
  std::atomic<bool> stopping_{false};
  ZTEvent sendEvent_;
  ZTMutex lock_;
};
