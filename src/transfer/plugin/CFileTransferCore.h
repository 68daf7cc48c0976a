// CFileTransferCore: what the FILETRANSFER plug-in does behind its served interfaces — one
// data-pipe manager per partner participant, the listeners of the customer UI, and the
// operations of the control, transfer and activity interfaces. The interface objects of the
// inter-process binding forward to it one to one.
//
// Listener deliveries run on the plug-in's pool, never on the caller's thread, each listener
// with its own copy of the record. The managers report to a relay of the core's, not to the core
// itself: holding the core while they report on a pipe's thread, they would end it there when
// its owner let go meanwhile, and with it that pipe, on its own thread.
#pragma once
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/threads/ZTThreadPool.h"
#include "session/mcapi/IMSession.h"
#include "transfer/manager/DataPipeManager.h"

class CFileTransferCore : public IFileTransferEvents, public std::enable_shared_from_this<CFileTransferCore> {
 public:
  explicit CFileTransferCore(std::shared_ptr<ZTThreadPool> pool);
  ~CFileTransferCore() override;

  // Control.
  ZTResult initialize(const std::shared_ptr<comm::mcapi::IMSession>& session);
  ZTResult connectTo(int32_t participantId);
  ZTResult participantLeft(int32_t participantId);
  // Transfers.
  ZTResult sendFiles(const std::list<ZTString>& files, int32_t participantId, int32_t& sendCookie);
  ZTResult setTargetDirectory(const ZTString& directory, int32_t participantId, int32_t sendCookie);
  ZTResult setOverWrite(int32_t participantId, int32_t overwrite, int32_t sendCookie);
  ZTResult abortTransfer(bool notifyPeer);
  ZTResult cancelSend(int32_t participantId, int32_t sendCookie);
  ZTResult cancelReceive(int32_t participantId, int32_t sendCookie);
  ZTResult registerListener(const std::shared_ptr<IFileTransferEvents>& listener);
  ZTResult unregisterListener(const std::shared_ptr<IFileTransferEvents>& listener);
  // Activity: the smallest idle time of the partners' pipes, 2147483647 without any.
  ZTResult getTimeSinceActivity(int32_t& seconds);

  // The managers' notifications, handed on to every listener.
  ZTResult fileTransferSetDirectoryEvent(const ZTContainer& info) override;
  ZTResult fileTransferAbortedEvent(const ZTContainer& info) override;
  ZTResult fileTransferErrorEvent(const ZTContainer& info) override;
  ZTResult fileTransferCanceledEvent(const ZTContainer& info) override;
  ZTResult fileTransferDoneEvent(const ZTContainer& info) override;
  ZTResult fileTransferStatusEvent(const ZTContainer& info) override;
  ZTResult fileTransferPrepareEvent(const ZTContainer& info) override;
  ZTResult fileTransferExistsEvent(const ZTContainer& info) override;

  size_t managerCount();

 private:
  class Relay;
  ZTResult withManager(int32_t participantId, const std::function<ZTResult(DataPipeManager&)>& work);

  std::shared_ptr<ZTThreadPool> pool_;
  std::shared_ptr<Relay> relay_;
  std::recursive_mutex pipeMgrMutex_;
  std::map<int32_t, std::shared_ptr<DataPipeManager>> managers_;
  int32_t localId_ = 0;
  std::shared_ptr<comm::mcapi::IMSession> session_;
};
