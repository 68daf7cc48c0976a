// JDataPipe: moves files and memory blocks to the pipe at the partner's end over one byte stream.
//
// Threads: the main thread runs the state check every 50 ms (announcing, compressing, inflating,
// finishing); "PacketWriter" sends queued frames; "PacketReader" cuts received bytes into frames
// and handles them; one pool worker delivers unhandled commands and runs the asynchronous
// cancels. Locks, outermost first: pipe, send info, receive info, packet, connection.
#pragma once
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"
#include "runtime/threads/ZTThreadPool.h"
#include "transfer/pipe/DataPipeDefs.h"
#include "transfer/pipe/IPipeStream.h"
#include "transfer/pipe/JTransferObject.h"
#include "transfer/pipe/ZTDataPipeMessage.h"

class JDataPipe;
class PipeThread;

struct ZTPipeEvent {
  uint32_t code = 0;
  uint32_t side = 0;
  JDataPipe* pipe = nullptr;
  JTransferObjectPtr object;
  uint32_t data[2] = {0, 0};
  uint32_t getData(int32_t index) const;
};
using ZTPipeEventPtr = std::shared_ptr<ZTPipeEvent>;

struct PipeNotice {
  static constexpr int32_t ePipeEvent = 101;
  static constexpr int32_t eUnhandledMessage = 102;
  int32_t type = 0;
  ZTPipeEventPtr event;
  ZTMemBlockPtr payload;
  uint8_t command = 0;
};

class IDataPipeListener {
 public:
  virtual ~IDataPipeListener() = default;
  virtual ZTResult handlePipeNotification(const PipeNotice& notice) = 0;
};

class JDataPipe : public IDataPipeMessageSink {
 public:
  static constexpr int32_t eConnStatusClosed = 0;
  static constexpr int32_t eConnStatusConnected = 1;
  static constexpr int32_t eConnStatusStarted = 2;
  static constexpr int32_t ePipeOpening = 1;
  static constexpr int32_t ePipeOpen = 2;
  static constexpr int32_t ePipeClosing = 3;
  static constexpr int32_t ePipeClosed = 4;

  explicit JDataPipe(const ZTString& name);
  ~JDataPipe() override;
  JDataPipe(const JDataPipe&) = delete;
  JDataPipe& operator=(const JDataPipe&) = delete;

  void SetStream(const std::shared_ptr<IPipeStream>& stream);
  void AddListener(IDataPipeListener* listener);
  // Returns once no call of the listener runs on another thread: its owner may go then.
  void RemoveListener(IDataPipeListener* listener);
  ZTResult OpenPipe(bool async);
  ZTResult ClosePipe(bool remoteClose);

  bool IsInitialized() const { return initialized_; }
  bool IsConnected() const { return connStatus_ != eConnStatusClosed; }
  bool IsLinkActive() const { return connected_; }
  bool IsClosed() const { return pipeStatus_ == ePipeClosed; }
  bool IsClosing() const { return closing_; }
  bool IsSending();
  bool IsReceiving();
  bool IsBusy() { return IsSending() || IsReceiving(); }
  uint32_t GetSendQueueLength();
  const ZTString& GetName() const { return name_; }
  uint32_t GetIdleSeconds() const;
  uint32_t GetCompressionFlags() const { return datapipe::kCompressionZlib; }

  // Send side. The batch id travels with the call: a separate setter raced between callers.
  ZTResult Send(const JTransferObjectPtr& object, uint32_t batchId);
  ZTResult SendCommand(uint8_t command);
  ZTResult SendCommand(uint8_t command, const void* data, int32_t length);
  ZTResult SendCommandValue(uint8_t command, uint32_t value);
  ZTResult SendFrame(const ZTMemBlockPtr& frame);
  bool CancelSend(bool cancelAll);
  bool CancelSend(const JTransferObjectPtr& object);
  ZTResult CancelSendBatch(uint32_t batchId);

  // Receive side.
  void AcceptPushRequest(bool accept, bool keepBatch, uint32_t batchId);
  bool ReceiveToMemory();
  ZTResult CancelRecv(bool cancelAll);
  ZTResult CancelRecv(const JTransferObjectPtr& object);
  ZTResult CancelRecvBatch(uint32_t batchId);
  ZTResult CancelRecvAsync(bool cancelAll);
  ZTResult CancelRecvBatchAsync(uint32_t batchId);

  ZTResult IncomingMessage(uint8_t command, const ZTMemBlockPtr& payload) override;
  void CheckState();

 private:
  friend class PipeThread;
  // Life cycle and connection.
  ZTResult Connect_();
  ZTResult Disconnect_();
  ZTResult SetConnectionStatus(int32_t status);
  void PurgeMessageQueues_();
  void ResetSharedData(bool send, bool receive);
  void countActivity();
  void runMain();
  void wakeMain();
  void runWriter();
  void runReader();
  ZTResult PacketWriterThreadService();
  ZTResult PacketReaderThreadService();
  ZTResult SendBytes_(const ZTMemBlock& frame, bool flush);
  ZTResult QueueFrame_(const ZTMemBlockPtr& frame);
  ZTResult SendPipeCommand_(uint8_t command, const void* data, int32_t length);
  ZTResult PostEvent_(uint32_t code, uint32_t side, uint32_t data0, uint32_t data1);
  ZTResult NotifyListeners_(const PipeNotice& notice);
  ZTResult postTask(const char16_t* name, std::function<ZTResult()> work);

  // Send side (JDataPipeSend.cpp).
  ZTResult AddToSendQueue_(const JTransferObjectPtr& object);
  ZTResult Send_(const JTransferObjectPtr& object);
  ZTResult PrepareSend_();
  bool HandlePushReply_();
  bool HandleSending_();
  void HandleSendFinished_();
  void HandleSendError_(bool notify);
  ZTResult SendUpdate(uint32_t alert, const ZTResult& result);
  ZTResult SenderAlert(uint32_t alert, ZTMemReader& rest);
  void SendFailedLocally_(const ZTResult& error);
  ZTResult SendNextObject_();
  bool PurgeSendQueue_(uint32_t batchId);
  void KillAllDataPackets();
  void PrepareBatchInfo_(uint32_t& files, uint64_t& bytes);
  ZTResult SendBatchInfo_();
  ZTResult InitCompressor();
  void EndCompressor();
  ZTResult receiveAcceptOrDeny(uint8_t command, ZTMemReader& reader);
  ZTResult receiveCancelBatch(ZTMemReader& reader);
  bool compressPass(uint32_t& frames, uint64_t& content, uint64_t& wire, bool& ended);

  // Receive side (JDataPipeRecv.cpp).
  ZTResult receivePushCommand_(const ZTMemBlockPtr& payload);
  ZTResult denyUnwantedPush(uint32_t batchId);
  void RecvBatchInfo_(uint32_t batchId, uint32_t files, uint64_t bytes);
  ZTResult AppendDataToBuffer(const ZTMemBlockPtr& payload);
  void HandleWaitingForPush_();
  ZTResult HandleRecvConfirm_();
  bool HandleRecvFile_();
  bool inflateInto(const uint8_t* data, uint32_t size, uint64_t& written);
  void HandleRecvFinish_();
  void HandleRecvError_(bool notify);
  void HandleRecvAbort_(bool notify);
  ZTResult RecvUpdate(uint32_t alert, uint32_t result, uint32_t value);
  ZTResult ReceiverAlert(uint32_t alert, ZTMemReader& rest);
  void RecvFailedLocally_(const ZTResult& error);
  ZTResult InitDecompressor();
  void EndDecompressor();
  ZTResult queueSmallFrame(uint8_t command, std::initializer_list<uint32_t> words);

  const ZTString name_;
  std::atomic<bool> initialized_{false};
  std::atomic<bool> busy_{false};
  std::atomic<bool> connected_{false};
  std::atomic<int32_t> connStatus_{eConnStatusClosed};
  std::atomic<int32_t> pipeStatus_{ePipeClosed};
  std::atomic<bool> closing_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<uint32_t> activity_{0};

  std::recursive_mutex pipeMutex_;
  std::recursive_mutex sendInfoMutex_;
  std::recursive_mutex recvInfoMutex_;
  std::mutex packetMutex_;
  std::condition_variable packetCondition_;
  std::recursive_mutex connectionMutex_;
  std::recursive_mutex listenerMutex_;
  // Signalled as each listener call ends.
  std::condition_variable_any listenerCallEnded_;

  // Send shared data.
  std::atomic<bool> sendingBit_{false};
  JTransferObjectPtr sendObject_;
  // Read without the lock by IsSending and the state check's wake-up test.
  std::atomic<int32_t> sendState_{datapipe::StateIdle};
  uint32_t sendAlertReceived_ = 0;
  uint32_t sendAlertSent_ = 0;
  uint32_t sendError_ = ZTError::eNoError;
  bool sendLocalError_ = false;
  bool sendLocalAbort_ = false;
  int32_t sendPushStatus_ = datapipe::ePushNone;
  uint64_t sendStart_ = 0;
  uint32_t currentBatchId_ = 0;
  uint32_t batchFiles_ = 0;
  uint64_t batchBytes_ = 0;
  bool replyKeepBatch_ = false;
  uint32_t replyBatchId_ = 0;
  std::deque<JTransferObjectPtr> sendQueue_;
  z_stream deflate_{};
  bool deflateReady_ = false;
  bool contentDelivered_ = false;
  std::vector<uint8_t> deflateIn_;
  std::vector<uint8_t> deflateOut_;

  // Receive shared data.
  std::atomic<bool> receivingBit_{false};
  JTransferObjectPtr recvObject_;
  std::atomic<int32_t> recvState_{datapipe::StateIdle};
  uint32_t recvAlertReceived_ = 0;
  uint32_t recvAlertSent_ = 0;
  uint32_t recvError_ = ZTError::eNoError;
  bool recvLocalError_ = false;
  bool recvLocalAbort_ = false;
  bool recvChecked_ = false;
  int32_t recvPushStatus_ = datapipe::ePushNone;
  uint64_t recvStart_ = 0;
  uint32_t announcedBatchId_ = 0;
  uint32_t announcedFiles_ = 0;
  uint64_t announcedBytes_ = 0;
  uint32_t announcedCompression_ = 0;
  bool refusalKeepBatch_ = false;
  uint32_t refusalBatchId_ = 0;
  std::vector<uint8_t> recvBuffer_;
  z_stream inflate_{};
  bool inflateReady_ = false;
  std::vector<uint8_t> inflateOut_;

  // Frames.
  std::deque<std::shared_ptr<ZTDataPipeMessage>> outgoing_;
  std::unique_ptr<ZTDataPipeMessage> incoming_;

  std::shared_ptr<IPipeStream> stream_;
  std::vector<IDataPipeListener*> listeners_;
  // The listener calls under way, each with the thread it runs on.
  std::vector<std::pair<IDataPipeListener*, std::thread::id>> listenerCalls_;
  std::unique_ptr<PipeThread> main_;
  std::unique_ptr<PipeThread> writer_;
  std::unique_ptr<PipeThread> reader_;
  std::unique_ptr<ZTThreadPool> pool_;
  std::atomic<uint64_t> lastActivityMs_{0};
  // Wakes the state check before its 50 ms are up when a frame or the owner moved a state on.
  std::mutex wakeMutex_;
  std::condition_variable wakeCondition_;
  bool wake_ = false;
};

using JDataPipePtr = std::shared_ptr<JDataPipe>;
