// The call threads, and the share of threads and descriptors each peer gets.
//
// The pool grows to kMaxCallThreads for calls and readers; past it a task waits for a free thread,
// unless its peer has fewer than kCallsBeyondTheCap tasks pooled: a peer set whose calls never end
// (callbacks their callers leave unanswered) cannot lock a fresh peer out, and the pool grows past
// the cap by at most kReserveThreads, never further. A reader serves the calls it reads, so it
// counts as one of its peer's tasks like a call; a reader that waits goes to the front of the
// queue, since it is what frees the others. A waiting caller reads its own answers, so no reply
// ever waits for a pool thread. A task that makes a thread is that thread's first, so it never
// waits behind the ones queued. Threads beyond kKeptThreads end after kIdleExit without work.
//
// Descriptors (all this process has open, counted once half the limit is reached): past seven
// eighths of the limit a peer gets only its first two connections, and those only below fifteen
// sixteenths. Past that, a newcomer still gets its connection when another peer holds at least two
// and more than the newcomer then would: the idlest connection of the peer holding the most is
// closed for it. So any mix of peers holding idle connections evens out, and a fresh peer is served.
#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

#include "pal/objcall/PalObjectCallInternal.h"
#include "pal/thread/PalThread.h"

namespace pal::objcall {
namespace {

constexpr uint32_t kCallsBeyondTheCap = 2;
constexpr uint32_t kFirstConnections = 2;
// Idle threads beyond these end after this long.
constexpr uint32_t kKeptThreads = 16;
constexpr auto kIdleExit = std::chrono::seconds(2);

// The descriptors this process has open, pipes and files included; `fallback` without /proc.
size_t openDescriptors(size_t fallback) {
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return fallback;
  size_t n = 0;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n > 0 ? n - 1 : fallback;  // less the listing's own
}

}  // namespace

bool Endpoint::descriptorsAllow(uint32_t held) {
  size_t open = 0;
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    open = all_.size() + knocks_.size();
  }
  rlimit now{};
  const uint64_t limit = ::getrlimit(RLIMIT_NOFILE, &now) == 0 && now.rlim_cur != RLIM_INFINITY ? now.rlim_cur : 1u << 20;
  // Counted only when it may matter: the listing costs a pass over every descriptor.
  if (open >= limit / 2) open = openDescriptors(open);
  return open < (held < kFirstConnections ? limit - limit / 16 : limit - limit / 8);
}

bool Endpoint::evictForPeer(int32_t pid, uint32_t held) {
  std::vector<ConnectionPtr> candidates;
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    std::map<int32_t, uint32_t> counts;
    int32_t most = 0;
    for (const auto& [serial, c] : all_) {
      if (c->pid() == pid || c->pid() == selfPid_ || !c->alive()) continue;
      const uint32_t n = ++counts[c->pid()];
      if (n > counts[most] || (n == counts[most] && c->pid() < most)) most = c->pid();
    }
    // A peer's last connection stays: its references go with it.
    const uint32_t count = counts[most];
    if (count < kFirstConnections || count <= held + 1) return false;
    for (const auto& [serial, c] : all_)
      if (c->pid() == most) candidates.push_back(c);
  }
  // The idlest first; one that got busy meanwhile is passed over.
  std::vector<std::pair<Clock::time_point, ConnectionPtr>> idle;
  for (const ConnectionPtr& c : candidates) {
    Clock::time_point since{};
    if (c->idleSince(since)) idle.emplace_back(since, c);
  }
  std::sort(idle.begin(), idle.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [since, c] : idle) {
    Clock::time_point now{};
    if (!c->takeIfIdle(now)) continue;
    logRefusal("descriptors are short: the idlest of the %zu connections of peer %d closed for peer %d",
               candidates.size(), c->pid(), pid);
    sendWelcome(c->fd(), hr::RPC_S_SERVER_TOO_BUSY_);
    c->close();
    return true;
  }
  return false;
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
  c->callBegun();
  enqueue(Task{c, std::move(frame), false}, false);
}

void Endpoint::enqueue(Task&& task, bool reader) {
  std::unique_lock<std::mutex> lock(poolMutex_);
  PeerState& peer = task.connection->peerState();
  const bool grow = tasks_.size() >= idle_ &&
                    (threads_ < kMaxCallThreads ||
                     (peer.pooled < kCallsBeyondTheCap && threads_ < kMaxCallThreads + kReserveThreads));
  ++peer.pooled;
  if (grow) {
    ++threads_;
    lock.unlock();
    std::thread([this, first = std::move(task)]() mutable { runCalls(std::move(first)); }).detach();
    return;
  }
  if (reader)
    tasks_.push_front(std::move(task));
  else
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
