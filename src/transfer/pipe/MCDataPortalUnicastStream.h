// MCDataPortalUnicastStream: the data pipe's byte stream to one partner in a session, over the
// channel library's unicast ends. My data goes out on (me, 2 x partner + 200) and its
// acknowledgements come back on (partner, 2 x me + 201); the partner's data arrives on
// (partner, 2 x me + 200) and I acknowledge on (me, 2 x partner + 201). At most 64 packets are in
// flight: send blocks until the partner acknowledges one.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "screenshare/channels/MDispatcher.h"
#include "screenshare/channels/MUnicastStreamLeaf.h"
#include "screenshare/channels/MUnicastStreamRoot.h"
#include "transfer/pipe/IPipeStream.h"

class MCDataPortalUnicastStream : public IPipeStream, private IUnicastStreamRootListener, private IUnicastStreamLeafListener {
 public:
  static constexpr uint32_t kSequenceModulus = 127;

  MCDataPortalUnicastStream();
  ~MCDataPortalUnicastStream() override;
  MCDataPortalUnicastStream(const MCDataPortalUnicastStream&) = delete;
  MCDataPortalUnicastStream& operator=(const MCDataPortalUnicastStream&) = delete;

  ZTResult configure(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t myId, int32_t partnerId);
  ZTResult joinChannel() override;
  ZTResult leaveChannel() override;
  ZTResult send(const uint8_t* bytes, int32_t length, int32_t timeoutMs, int32_t* sent) override;
  ZTResult receive(uint8_t* buffer, int32_t capacity, int32_t timeoutMs, int32_t* received) override;
  ZTResult flush() override { return ZTError::eNoError; }
  void close() override;

  static UnicastChannelPair sendChannels(int32_t myId, int32_t partnerId) { return {2 * partnerId + 200, 2 * myId + 201}; }
  static UnicastChannelPair receiveChannels(int32_t myId, int32_t partnerId) { return {2 * myId + 200, 2 * partnerId + 201}; }

 private:
  void packetsAcknowledged(int32_t count) override;
  void packetReceived(int32_t sender, const ZTMemBlockPtr& payload) override;

  std::shared_ptr<comm::mcapi::IMSession> session_;
  int32_t myId_ = 0;
  int32_t partnerId_ = 0;
  std::shared_ptr<MDispatcher> dispatcher_;
  std::unique_ptr<MUnicastStreamRoot> sendEnd_;
  std::unique_ptr<MUnicastStreamLeaf> recvEnd_;
  std::mutex recvMutex_;
  std::condition_variable recvEvent_;
  std::vector<uint8_t> recvBuffer_;
  size_t readPosition_ = 0;
  std::mutex tokensLock_;
  std::condition_variable tokenEvent_;
  int64_t tokens_ = 0;
  std::recursive_mutex channelsLock_;
  std::atomic<bool> closed_{false};
};
