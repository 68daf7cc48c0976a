// Two data pipes joined by an in-memory stream: each send is one packet to the other end, which
// can be watched or changed on its way; and a listener that records the pipe's events.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/TvqEventually.h"
#include "transfer/pipe/IPipeStream.h"
#include "transfer/pipe/JDataPipe.h"

namespace pipetest {

// Connects two JDataPipe objects inside one process so that a test can drive both ends. PipePair
// crosses two byte queues, so what one MemoryStream appends in send, the other takes out in
// receive, under the queue's mutex and woken by its condition variable. Each pipe reports to a
// Recorder, whose own mutex lets the test thread read copies of the events meanwhile. Streams and
// listeners are attached before open, and the pipes go away before the recorders they point to.
struct Wire {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<uint8_t> bytes;
  bool closed = false;
};

class MemoryStream : public IPipeStream {
 public:
  MemoryStream(std::shared_ptr<Wire> in, std::shared_ptr<Wire> out) : in_(std::move(in)), out_(std::move(out)) {}
  ZTResult joinChannel() override { return ZTError::eNoError; }
  ZTResult leaveChannel() override { return ZTError::eNoError; }
  ZTResult send(const uint8_t* bytes, int32_t length, int32_t, int32_t* sent) override {
    std::vector<uint8_t> packet(bytes, bytes + length);
    // The hook runs before the lock is taken, so it may block without holding up this queue's
    // reader. It may also resize the packet: the changed bytes are queued, while sent still
    // reports the caller's length.
    if (onSend) onSend(packet);
    std::lock_guard<std::mutex> lock(out_->mutex);
    if (out_->closed || closed_) return ZTError::eBadStatus;
    out_->bytes.insert(out_->bytes.end(), packet.begin(), packet.end());
    out_->cv.notify_all();
    *sent = length;
    return ZTError::eNoError;
  }
  ZTResult receive(uint8_t* buffer, int32_t capacity, int32_t, int32_t* received) override {
    std::unique_lock<std::mutex> lock(in_->mutex);
    in_->cv.wait(lock, [&] { return closed_ || in_->closed || !in_->bytes.empty(); });
    // Close wins over data: bytes still queued are not handed out once this end is closed.
    if (closed_ || in_->closed) return ZTError::eBadStatus;
    int32_t n = 0;
    // Packet borders are lost in the queue: with 5 bytes waiting and a capacity of 3, one call
    // gives 3 and the next 2.
    while (n < capacity && !in_->bytes.empty()) {
      buffer[n++] = in_->bytes.front();
      in_->bytes.pop_front();
    }
    *received = n;
    return ZTError::eNoError;
  }
  ZTResult flush() override { return ZTError::eNoError; }
  void close() override {
    closed_ = true;
    // closed_ is set before each mutex is taken, so a reader either sees it in its wait condition
    // or is already waiting when notified. The peer's reader wakes too, finds its own closed_
    // false and waits on.
    for (auto& w : {in_, out_}) {
      std::lock_guard<std::mutex> lock(w->mutex);
      w->cv.notify_all();
    }
  }
  // Sees (and may change) each packet before it goes out; runs on the writer thread.
  std::function<void(std::vector<uint8_t>&)> onSend;

 private:
  std::shared_ptr<Wire> in_, out_;
  std::atomic<bool> closed_{false};
};

struct Seen {
  uint32_t code, side, data0;
  JTransferObjectPtr object;
};

class Recorder : public IDataPipeListener {
 public:
  ZTResult handlePipeNotification(const PipeNotice& notice) override {
    if (notice.type == PipeNotice::ePipeEvent) {
      const auto& e = *notice.event;
      // Called without mutex_ held, so the handler may query this recorder, and before the event
      // is stored, so a test that finds the event recorded knows the handler has returned.
      if (onEvent) onEvent(e);
      std::lock_guard<std::mutex> lock(mutex_);
      if (e.code != datapipe::DPX_PUSH_PENDING) events_.push_back({e.code, e.side, e.data[0], e.object});
    } else {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.push_back(notice.command);
    }
    return ZTError::eNoError;
  }
  size_t count(uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (auto& e : events_) n += e.code == code;
    return n;
  }
  // Counts from the last clear(), so an event that came before the call satisfies the wait at
  // once.
  bool waitFor(uint32_t code, size_t n = 1) {
    return tvqtest::eventually([&] { return count(code) >= n; });
  }
  std::vector<Seen> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<uint8_t> commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  Seen last(uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
      if (it->code == code) return *it;
    // No match gives a zeroed Seen with an empty object.
    return {};
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }
  std::function<void(const ZTPipeEvent&)> onEvent;

 private:
  std::mutex mutex_;
  std::vector<Seen> events_;
  std::vector<uint8_t> commands_;
};

inline std::string describe(Recorder& r) {
  std::string out;
  for (auto& e : r.events()) out += std::to_string(e.code) + ":" + std::to_string(e.data0) + " ";
  return out;
}

// Two connected pipes, A and B, with a recorder on each.
struct PipePair {
  PipePair() {
    auto ab = std::make_shared<Wire>(), ba = std::make_shared<Wire>();
    streamA = std::make_shared<MemoryStream>(ba, ab);
    streamB = std::make_shared<MemoryStream>(ab, ba);
    a = std::make_unique<JDataPipe>(u"A");
    b = std::make_unique<JDataPipe>(u"B");
    a->SetStream(streamA);
    b->SetStream(streamB);
    a->AddListener(&eventsA);
    b->AddListener(&eventsB);
  }
  bool open() {
    return !a->OpenPipe(false).isError() && !b->OpenPipe(false).isError() && eventsA.waitFor(datapipe::DPX_READY) &&
           eventsB.waitFor(datapipe::DPX_READY);
  }
  // The pipes hold plain pointers to eventsA and eventsB, so they are destroyed while both
  // recorders still exist.
  ~PipePair() {
    a.reset();
    b.reset();
  }
  std::shared_ptr<MemoryStream> streamA, streamB;
  Recorder eventsA, eventsB;
  std::unique_ptr<JDataPipe> a, b;
};

}  // namespace pipetest
