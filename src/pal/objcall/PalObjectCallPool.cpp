// The call threads, and the share of threads and descriptors each peer gets.
//
// The pool grows to kMaxCallThreads for calls; past it a call waits for a free thread, unless its
// peer has fewer than kCallsBeyondTheCap calls pooled: a peer set whose calls never end (callbacks
// their callers leave unanswered) cannot lock a fresh peer out, and the pool grows past the cap by
// at most kReserveThreads. Readers always get a thread: they are what frees the others. A task
// that makes a thread is that thread's first, so it never waits behind the ones queued. Threads
// beyond kKeptThreads end after kIdleExit without work.
//
// Descriptors: past seven eighths of the limit a peer gets only its first two connections, and
// those only below fifteen sixteenths, so peers holding many idle connections leave room for
// fresh ones.
#include <sys/resource.h>

#include "pal/objcall/PalObjectCallInternal.h"
#include "pal/thread/PalThread.h"

namespace pal::objcall {
namespace {

// Enough for any burst of nested calls and callbacks; beyond it calls wait for a free thread.
constexpr uint32_t kMaxCallThreads = 1024;
constexpr uint32_t kReserveThreads = 256;
constexpr uint32_t kCallsBeyondTheCap = 2;
constexpr uint32_t kFirstConnections = 2;
// Idle threads beyond these end after this long.
constexpr uint32_t kKeptThreads = 16;
constexpr auto kIdleExit = std::chrono::seconds(2);

}  // namespace

bool Endpoint::descriptorsAllow(uint32_t held) {
  size_t open = 0;
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    open = all_.size() + knocks_.size();
  }
  rlimit now{};
  const uint64_t limit = ::getrlimit(RLIMIT_NOFILE, &now) == 0 && now.rlim_cur != RLIM_INFINITY ? now.rlim_cur : 1u << 20;
  return open < (held < kFirstConnections ? limit - limit / 16 : limit - limit / 8);
}

void Endpoint::dispatchRead(const ConnectionPtr& c) { enqueue(Task{c, {}, true}, true); }

void Endpoint::dispatchCall(const ConnectionPtr& c, Frame&& frame) {
  PeerState& peer = c->peerState();
  if (peer.calls.fetch_add(1) >= kMaxCallsPerPeer) {
    --peer.calls;
    logRefusal("peer %d has %u calls waiting already; refused", c->pid(), kMaxCallsPerPeer);
    if (frame.header.type != FrameType::Release) {
      PayloadWriter w;
      w.i32(hr::RPC_S_SERVER_TOO_BUSY_);
      c->post(FrameType::Return, frame.header.callId, w);
    }
    return;
  }
  enqueue(Task{c, std::move(frame), false}, false);
}

void Endpoint::enqueue(Task&& task, bool mayGrow) {
  std::unique_lock<std::mutex> lock(poolMutex_);
  PeerState& peer = task.connection->peerState();
  const bool grow = tasks_.size() >= idle_ &&
                    (mayGrow || threads_ < kMaxCallThreads ||
                     (peer.pooled < kCallsBeyondTheCap && threads_ < kMaxCallThreads + kReserveThreads));
  ++peer.pooled;
  if (grow) {
    ++threads_;
    lock.unlock();
    std::thread([this, first = std::move(task)]() mutable { runCalls(std::move(first)); }).detach();
    return;
  }
  tasks_.push_back(std::move(task));
  lock.unlock();
  poolWake_.notify_one();
}

void Endpoint::runTask(Task& task) {
  if (task.read) {
    task.connection->readAsCallThread();
  } else {
    serve(task.connection, task.frame, true);
  }
  std::lock_guard<std::mutex> lock(poolMutex_);
  --task.connection->peerState().pooled;
}

void Endpoint::runCalls(Task first) {
  setCurrentThreadName("objcall-call");
  coInitializeEx(true);
  runTask(first);
  first = Task{};
  for (;;) {
    std::unique_lock<std::mutex> lock(poolMutex_);
    ++idle_;
    const bool woken = poolWake_.wait_for(lock, kIdleExit, [&] { return !tasks_.empty(); });
    --idle_;
    // A burst's threads go when it is over, their stacks with them.
    if (!woken && threads_ > kKeptThreads) {
      --threads_;
      return;
    }
    if (!woken) continue;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    runTask(task);
  }
}

}  // namespace pal::objcall
