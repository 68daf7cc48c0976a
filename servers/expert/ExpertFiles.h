// The expert's end of file transfer: the file-transfer plug-in's own core on the expert's
// session, with the customer as its one partner. The expert names the customer among its
// "FileTransferPeers", which has the customer's session control connect its FILETRANSFER
// plug-in to the expert; then either end may offer files, and the receiving end chooses where
// they go.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/threads/ZTThreadPool.h"
#include "sessioncontrol/core/CCoreSession.h"
#include "transfer/plugin/CFileTransferCore.h"

namespace expert {

// What the expert's core reported, kept for the steps that wait for it. Reports arrive on the
// core's pool.
class TransferEvents : public IFileTransferEvents {
 public:
  struct Offer {
    int32_t cookie;
    std::vector<std::string> names;  // the offered items' file names
  };

  ZTResult fileTransferSetDirectoryEvent(const ZTContainer& info) override;
  ZTResult fileTransferAbortedEvent(const ZTContainer& info) override { return ended(info, "aborted"); }
  ZTResult fileTransferErrorEvent(const ZTContainer& info) override;
  ZTResult fileTransferCanceledEvent(const ZTContainer& info) override { return ended(info, "cancelled"); }
  ZTResult fileTransferDoneEvent(const ZTContainer& info) override;
  ZTResult fileTransferStatusEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult fileTransferPrepareEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult fileTransferExistsEvent(const ZTContainer& info) override;

  void setCore(std::weak_ptr<CFileTransferCore> core, int32_t partner);
  // Until the transfer of `cookie` in that direction is done (empty) or failed (why), within `seconds`.
  std::string awaitDone(int32_t cookie, bool receiving, int seconds);
  // The first offer naming `name` within `seconds`; false when none came.
  bool awaitOffer(const std::string& name, int seconds, Offer& out);

 private:
  ZTResult ended(const ZTContainer& info, const std::string& why);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Offer> offers_;
  // Per direction and cookie: "" done, else why it failed.
  std::vector<std::tuple<bool, int32_t, std::string>> ended_;
  std::weak_ptr<CFileTransferCore> core_;
  int32_t partner_ = 0;
};

class FileExchange {
 public:
  FileExchange();
  ~FileExchange();
  FileExchange(const FileExchange&) = delete;
  FileExchange& operator=(const FileExchange&) = delete;

  // Names the customer among the expert's transfer partners and connects this end to it.
  ZTResult start(CCoreSession& core, int32_t customer);
  // Offers the file at `path` to the customer; empty once it arrived there, else why not.
  std::string send(const std::string& path, int seconds);
  // Waits for the customer to offer a file named `name` and takes it into `folder`; empty once
  // it is there, else why not.
  std::string receive(const std::string& name, const std::string& folder, int seconds);

 private:
  std::shared_ptr<ZTThreadPool> pool_;
  std::shared_ptr<CFileTransferCore> core_;
  std::shared_ptr<TransferEvents> events_;
  int32_t customer_ = 0;
};

}  // namespace expert
