// MUnicastStreamLeaf: the receiving end of a unicast stream (see MUnicastStreamRoot.h). It reads
// the data channel (peer, data number) and writes the acknowledgement channel (own id,
// acknowledgement number).
//
// Payloads are delivered in sequence order: a packet inside the window [expected, expected + W)
// is held in its slot until every earlier one has come; anything else (a duplicate, a packet
// beyond the window) is ignored without a new acknowledgement. Every delivery is followed by one
// acknowledgement carrying the number just delivered; the one sent at open carries C, "nothing
// yet".
//
// Threads: the state lock is held for the whole handling of an event, and listeners are called
// under the listener lock inside it (order: dispatcher lock, state lock, listener lock).
#pragma once

#include <memory>
#include <vector>

#include "runtime/sync/ZTMutex.h"
#include "screenshare/channels/MDispatcher.h"
#include "screenshare/channels/UnicastSequence.h"

class MUnicastStreamLeaf {
 public:
  static ZTResult create(const std::shared_ptr<comm::mcapi::IMSession>& session, uint32_t capacity, int32_t peer,
                         const UnicastChannelPair& channels, int32_t flag, std::unique_ptr<MUnicastStreamLeaf>& leaf);
  ~MUnicastStreamLeaf();
  MUnicastStreamLeaf(const MUnicastStreamLeaf&) = delete;
  MUnicastStreamLeaf& operator=(const MUnicastStreamLeaf&) = delete;

  ZTResult open();
  ZTResult close();
  bool isOpen();

  void addListener(MDispatcher& dispatcher, IUnicastStreamLeafListener* listener);
  void removeListener(MDispatcher& dispatcher, IUnicastStreamLeafListener* listener);

 private:
  MUnicastStreamLeaf(const std::shared_ptr<comm::mcapi::IMSession>& session, uint32_t capacity,
                     std::shared_ptr<comm::mcapi::IMCastChannelRoot> ackRoot,
                     std::shared_ptr<comm::mcapi::IMCastChannelLeaf> dataLeaf);
  void handleData(const MChannelEvent& event);
  // Under the state lock: holds the packet when it falls in the window; true when it was taken.
  bool accept(int32_t author, int32_t packetId);
  void deliverReady(int32_t author);
  ZTResult sendAcknowledgement(uint32_t expected);

  std::shared_ptr<comm::mcapi::IMSession> session_;
  std::vector<IUnicastStreamLeafListener*> listeners_;
  std::shared_ptr<comm::mcapi::IMCastChannelRoot> ackRoot_;
  std::shared_ptr<comm::mcapi::IMCastChannelLeaf> dataLeaf_;
  ChannelEventCallback<MUnicastStreamLeaf> handler_;
  int32_t lastDataEpoch_ = -1;
  const uint32_t capacity_;
  const uint32_t window_;
  uint32_t expected_ = 0;
  uint32_t windowEnd_;
  std::vector<ZTMemBlockPtr> ring_;
  std::vector<bool> received_;
  ZTMutex stateLock_;
  ZTMutex listenerLock_;
};
