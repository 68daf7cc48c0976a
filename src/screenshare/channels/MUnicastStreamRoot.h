// MUnicastStreamRoot: the sending end of a unicast stream, an ordered, flow-controlled sequence of
// buffers to one other participant over two multicast channels: the data channel (own id, data
// number) that this end writes, and the acknowledgement channel (peer, acknowledgement number)
// that it reads.
//
// Data packet: the sequence number (4 bytes, big-endian), then the buffer. Each goes out in an
// epoch of its own, which also removes the packets acknowledged since the previous one. At most W
// packets are unacknowledged: send answers 2001 and sends nothing when the window is full; room
// comes back with the next acknowledgement, which packetsAcknowledged reports. No
// retransmission: a packet stays in the data channel until acknowledged.
//
// Threads: owners call create, open, send, close and the listener operations; acknowledgements
// are handled on the thread of the dispatcher given to addListener. Listeners are called after
// the state lock is released, under the listener lock.
#pragma once

#include <memory>
#include <vector>

#include "runtime/sync/ZTMutex.h"
#include "screenshare/channels/MDispatcher.h"
#include "screenshare/channels/UnicastSequence.h"

class MUnicastStreamRoot {
 public:
  static ZTResult create(const std::shared_ptr<comm::mcapi::IMSession>& session, uint32_t capacity, int32_t peer,
                         const UnicastChannelPair& channels, int32_t flag, std::unique_ptr<MUnicastStreamRoot>& root);
  // Closes the end and destroys both channels; unacknowledged packets are destroyed unannounced.
  ~MUnicastStreamRoot();
  MUnicastStreamRoot(const MUnicastStreamRoot&) = delete;
  MUnicastStreamRoot& operator=(const MUnicastStreamRoot&) = delete;

  ZTResult open();
  // 2001 while W packets wait for their acknowledgement.
  ZTResult send(const ZTMemBlock& buffer);
  ZTResult close();

  // The first listener connects the end to `dispatcher`; removing the last disconnects it. The
  // owner passes the same dispatcher to both and removes its listener before destroying the end.
  void addListener(MDispatcher& dispatcher, IUnicastStreamRootListener* listener);
  void removeListener(MDispatcher& dispatcher, IUnicastStreamRootListener* listener);

  uint32_t pending();

 private:
  MUnicastStreamRoot(const std::shared_ptr<comm::mcapi::IMSession>& session, uint32_t capacity,
                     std::shared_ptr<comm::mcapi::IMCastChannelRoot> dataRoot,
                     std::shared_ptr<comm::mcapi::IMCastChannelLeaf> ackLeaf);
  void handleAcknowledgement(const MChannelEvent& event);
  // Under the state lock: the packets that `packetId` acknowledges, released; their count.
  int32_t releaseAcknowledged(int32_t author, int32_t packetId);
  bool isOpenLocked();

  std::shared_ptr<comm::mcapi::IMSession> session_;
  std::vector<IUnicastStreamRootListener*> listeners_;
  ZTMutex listenerLock_;
  std::shared_ptr<comm::mcapi::IMCastChannelRoot> dataRoot_;
  std::shared_ptr<comm::mcapi::IMCastChannelLeaf> ackLeaf_;
  ChannelEventCallback<MUnicastStreamRoot> handler_;
  int32_t lastAckEpoch_ = -1;
  const uint32_t capacity_;
  const uint32_t window_;
  uint32_t head_ = 0;
  uint32_t tail_ = 0;
  std::vector<int32_t> ring_;
  uint32_t pending_ = 0;
  comm::mcapi::IdSet removed_;
  ZTMutex stateLock_;
};
