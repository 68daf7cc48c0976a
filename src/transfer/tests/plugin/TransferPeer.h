// One end of the cross-process file-transfer test: a file-transfer core on a session joined to
// the multicast stand-in, which sends its own selection to the other end and takes everything
// the other end sends into its inbox.
#pragma once
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "screenshare/channels/MulticastChannelsManager.h"
#include "screenshare/tests/channels/ChannelsPeer.h"
#include "transfer/plugin/CFileTransferCore.h"

namespace transferpeer {

class Side : public IFileTransferEvents {
 public:
  Side(std::shared_ptr<CFileTransferCore> core, int32_t peer, std::string inbox)
      : core_(std::move(core)), peer_(peer), inbox_(std::move(inbox)) {}
  ZTResult fileTransferSetDirectoryEvent(const ZTContainer& i) override {
    return core_->setTargetDirectory(ZTString(inbox_.c_str()), peer_, FileTransferNotification::getSendCookie(i));
  }
  ZTResult fileTransferAbortedEvent(const ZTContainer&) override { return count(failures_); }
  ZTResult fileTransferErrorEvent(const ZTContainer&) override { return count(failures_); }
  ZTResult fileTransferCanceledEvent(const ZTContainer&) override { return count(failures_); }
  ZTResult fileTransferDoneEvent(const ZTContainer& i) override {
    return count(FileTransferNotification::isReceiving(i) ? received_ : sent_);
  }
  ZTResult fileTransferStatusEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult fileTransferPrepareEvent(const ZTContainer&) override { return ZTError::eNoError; }
  // A repeated transfer into the same inbox replaces what an earlier one left.
  ZTResult fileTransferExistsEvent(const ZTContainer& i) override {
    return core_->setOverWrite(peer_, 3, FileTransferNotification::getSendCookie(i));
  }
  // Until `sent` transfers went out and `received` came in, or a failure, within `seconds`.
  bool await(int sent, int received, int seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_for(lock, std::chrono::seconds(seconds),
                          [&] { return failures_ > 0 || (sent_ >= sent && received_ >= received); }) &&
           failures_ == 0;
  }

 private:
  ZTResult count(int& n) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++n;
    wake_.notify_all();
    return ZTError::eNoError;
  }
  std::shared_ptr<CFileTransferCore> core_;
  int32_t peer_;
  std::string inbox_;
  std::mutex mutex_;
  std::condition_variable wake_;
  int sent_ = 0, received_ = 0, failures_ = 0;
};

// Connects to `peer`, sends each of `selections` as one transfer, and waits until all went out
// and `incoming` transfers came in. An empty text on success, else what failed.
inline std::string run(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t peer,
                       const std::vector<std::string>& selections, int incoming, const std::string& inbox) {
  auto pool = std::make_shared<ZTThreadPool>(u"TransferPeer", 4, 8);
  auto core = std::make_shared<CFileTransferCore>(pool);
  auto side = std::make_shared<Side>(core, peer, inbox);
  std::string failure;
  ZTResult r = core->registerListener(side);
  if (!r.isError()) r = core->initialize(session);
  if (!r.isError()) r = core->connectTo(peer);
  int32_t cookie = 0;
  for (const std::string& selection : selections)
    if (!r.isError()) r = core->sendFiles({ZTString(selection.c_str())}, peer, cookie);
  if (r.isError()) failure = "start: " + channelpeer::describe(r);
  else if (!side->await(static_cast<int>(selections.size()), incoming, 900)) failure = "the transfers did not finish";
  // The other end may still be finishing what this end acknowledged.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  core.reset();
  pool->flush(30000);
  return failure;
}

// The third participant's session traffic beside the transfers: numbered records on a recordable
// channel, one every 10 ms, from once the reader is ready until `folder`/done appears; then the
// count sent goes to `folder`/chatter-sent. An empty text on success, else what failed.
inline std::string chatter(const std::shared_ptr<comm::mcapi::IMSession>& session, const std::string& folder) {
  std::shared_ptr<IChannelsManager> manager;
  std::shared_ptr<IWriteChannel> out;
  ZTResult r = RecordableChannelsManagerFactory::create(session, RecordableChannelsManagerFactory::kChatSpace, manager);
  if (!r.isError()) r = manager->createWriteChannel(channelpeer::kChannel, comm::mcapi::IdSet{2}, 0, out);
  if (r.isError()) return "channel: " + channelpeer::describe(r);
  int64_t reader = 0, now = 0;
  if (!channelpeer::awaitValue(folder + "/reader-ready", reader, 120)) return "no reader";
  // Stamped after the reader's start by this participant's clock as well.
  for (int i = 0; i < 20000 && (session->getTime(now).isError() || now <= reader); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int32_t sent = 0;
  for (; !std::filesystem::exists(folder + "/done"); ++sent) {
    ZTContainer record;
    record.setInt32(u"n", sent);
    if ((r = out->send(record)).isError()) return "send: " + channelpeer::describe(r);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  channelpeer::writeValue(folder + "/chatter-sent", sent);
  int64_t read = 0;
  if (!channelpeer::awaitValue(folder + "/chatter-read", read, 120)) return "the reader did not finish";
  out.reset();
  manager.reset();
  return "";
}

}  // namespace transferpeer
