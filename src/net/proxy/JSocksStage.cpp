#include "net/proxy/JSocksStage.h"

#include <mutex>
#include <string>
#include <vector>

#include "net/socket/JSocket.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/platform/ZTPlatform.h"

namespace comm::dodiv {

namespace {

constexpr uint8_t kSocksVersion = 4;
constexpr uint8_t kSocksConnect = 1;
constexpr uint8_t kSocksGranted = 90;
constexpr uint8_t kSocksRejected = 91;
constexpr uint8_t kSocksNoIdentd = 92;
constexpr uint8_t kSocksUserMismatch = 93;

// Version 4, command 1 (CONNECT), port and address in network order, the user id and a zero.
std::vector<uint8_t> socksRequest(uint32_t address, uint16_t port, const std::string& userId) {
  std::vector<uint8_t> bytes{kSocksVersion, kSocksConnect, static_cast<uint8_t>(port >> 8),
                             static_cast<uint8_t>(port & 0xFF)};
  // The address is in network order already: its first octet is its lowest byte.
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(address >> shift));
  bytes.insert(bytes.end(), userId.begin(), userId.end());
  bytes.push_back(0);
  return bytes;
}

// The login name alone: a name in "domain\user" form has its domain dropped. Empty when the
// name cannot be read.
std::string socksUserId() {
  ZTString name;
  if (ZTPlatform::getUserName(name, false).isError()) return std::string();
  const int32_t slash = name.findLastOneOf(u"\\");
  if (slash >= 0) name = name.substr(slash + 1);
  ZTAsciiString id;
  if (id.assign(name).isError() || !id.data()) return std::string();
  return std::string(id.data(), static_cast<size_t>(id.byteLength()));
}

}  // namespace

// Asks for the user id on a pool worker; the stage hears of it on the scheduler thread.
class JSocksUserTask : public JInterThreadTask {
 public:
  explicit JSocksUserTask(JSocksStage* stage) : stage_(stage) {}
  ZTResult doWork() override {
    // Only this worker touches the id until the trigger is set.
    userId_ = socksUserId();
    return ZTError::eNoError;
  }
  void onComplete(JScheduler&) override {
    JSocksStage* stage = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock_);
      stage = stage_;
    }
    if (stage) stage->sendRequest(userId_);
  }
  void clearStage() {
    std::lock_guard<std::mutex> guard(lock_);
    stage_ = nullptr;
  }

 private:
  std::string userId_;
  std::mutex lock_;
  JSocksStage* stage_;
};

JSocksStage::~JSocksStage() { withdrawTask(); }

void JSocksStage::withdrawTask() {
  if (!task_) return;
  task_->clearStage();
  if (JScheduler* scheduler = scheduler_.get()) scheduler->cancelInterThreadTask(task_);
  task_.reset();
}

void JSocksStage::cancel() {
  withdrawTask();
  JSocketStage::cancel();
}

void JSocksStage::begin() {
  withdrawTask();
  JScheduler* scheduler = scheduler_.get();
  if (!socket_ || !scheduler) {
    notifyFailed(ZTResult(ZTNetworkError::eConnectError, u"SOCKS stage without socket"));
    return;
  }
  task_ = std::make_shared<JSocksUserTask>(this);
  scheduler->runInterThreadTask(task_);
}

void JSocksStage::sendRequest(const std::string& userId) {
  // Keeps the task alive while it calls.
  std::shared_ptr<JSocksUserTask> task = std::move(task_);
  if (task) task->clearStage();
  const std::vector<uint8_t> hello = socksRequest(address_, port_, userId);
  const uint32_t length = static_cast<uint32_t>(hello.size());
  uint32_t written = 0;
  ZTResult wrote = socket_->write(hello.data(), length, written);
  if (wrote.isError()) {
    wrote.appendMessage(u"Failed to send out the SOCKS HELLO message");
    notifyFailed(wrote);
    return;
  }
  if (written < length) {
    notifyFailed(ZTResult(ZTError::eIOError, u"Failed to send out the complete SOCKS HELLO message"));
    return;
  }
  replied_ = 0;
  ZTResult registered = registerFor(JSocketEvent::eReadable);
  if (registered.isError()) {
    registered.setCode(ZTNetworkError::eConnectError);
    notifyFailed(registered);
  }
}

void JSocksStage::onSocketReady(JSocketMonitorEntry&, uint32_t readyFlags) {
  if (!(readyFlags & JSocketEvent::eReadable)) return;
  // A local reference: a report may release the stage's last owner.
  std::shared_ptr<JSocket> socket = socket_;
  uint32_t got = 0;
  ZTResult read = socket->read(reply_ + replied_, kReplyBytes - replied_, got);
  // Nothing there after all (a non-blocking read): the next event brings it.
  if (read.getCode() == ZTError::eTimeout) return;
  if (read.isError()) {
    read.appendMessage(u"Failed to read the SOCKS response");
    notifyFailed(read);
    return;
  }
  replied_ += got;
  if (replied_ < kReplyBytes) return;
  checkReply();
}

void JSocksStage::checkReply() {
  const char16_t* text = u"Malformed reply from SOCKS server";
  // Servers answer version 0, as the protocol asks, or echo the request's 4.
  if (reply_[0] == 0 || reply_[0] == kSocksVersion) {
    switch (reply_[1]) {
      case kSocksGranted:
        notifySucceeded();
        return;
      case kSocksRejected:
      case kSocksNoIdentd:
        text = u"SOCKS server cannot connect to identd";
        break;
      case kSocksUserMismatch:
        text = u"User name does not match identd name";
        break;
      default:
        break;
    }
  }
  notifyFailed(ZTResult(ZTNetworkError::eConnectError, u"%s", text));
}

}  // namespace comm::dodiv
