#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "pal/net/PalSocket.h"
#include "pal/objcall/PalObjectCallInternal.h"
#include "pal/thread/PalThread.h"

namespace pal::objcall {
namespace {

// After an accept fails for lack of descriptors or memory, the listening socket rests this long.
constexpr auto kAcceptBackOff = std::chrono::milliseconds(100);
constexpr auto kStayAwake = std::chrono::milliseconds(200);
constexpr auto kTrimEvery = std::chrono::milliseconds(250);
constexpr uint64_t kWakeKey = 0;

std::atomic<ObjectCallLogSink> gLogSink{nullptr};

bool peerCredentials(int fd, CallerIdentity& who) {
  ucred c{};
  socklen_t n = sizeof c;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &n) != 0) return false;
  who = CallerIdentity{c.pid, c.uid, c.gid};
  return true;
}

}  // namespace

bool sendWelcome(int fd, HRESULT verdict) {
  PayloadWriter w;
  w.i32(verdict);
  uint8_t header[kFrameHeaderBytes];
  encodeHeader(FrameHeader{FrameType::Welcome, 0, w.size(), 0, 0}, header);
  FramePiece pieces[4];
  const size_t n = w.writePieces(header, pieces);
  uint8_t bytes[64];
  size_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(bytes + at, pieces[i].data, pieces[i].length);
    at += pieces[i].length;
  }
  return ::send(fd, bytes, at, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(at);
}

// Reads exactly the other side's welcome within the deadline: its verdict, or a failure. The
// server may send its first call right behind the welcome; those bytes are the connection's.
HRESULT readWelcome(int fd, Clock::time_point deadline) {
  uint8_t bytes[64];
  size_t got = 0, want = kFrameHeaderBytes;
  bool headed = false;
  for (;;) {
    if (got == want && !headed) {
      FrameHeader h;
      if (!decodeHeader(bytes, h) || h.type != FrameType::Welcome || h.length > sizeof bytes - kFrameHeaderBytes)
        return hr::RPC_S_SERVER_UNAVAILABLE_;
      headed = true;
      want += h.length;
    }
    if (got == want) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return hr::RPC_S_SERVER_UNAVAILABLE_;
    const ssize_t n = ::recv(fd, bytes + got, want - got, MSG_DONTWAIT);
    if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN))) return hr::RPC_S_SERVER_UNAVAILABLE_;
    if (n > 0) got += static_cast<size_t>(n);
  }
  FrameAssembler assembler;
  const auto [at, room] = assembler.space();
  if (room < got) return hr::RPC_S_SERVER_UNAVAILABLE_;
  std::memcpy(at, bytes, got);
  assembler.received(got);
  Frame frame;
  if (assembler.next(frame) != FrameAssembler::Status::Frame) return hr::RPC_S_SERVER_UNAVAILABLE_;
  int32_t verdict = 0;
  PayloadReader r = frame.payload.reader();
  // A refusing server closes without a word only when it could not even answer.
  if (!r.i32(verdict) || !r.atEnd()) return hr::RPC_S_SERVER_UNAVAILABLE_;
  return verdict;
}

namespace {

// Connects within the deadline: a listener whose queue is full answers EAGAIN until it accepts.
bool connectWithin(int fd, const sockaddr_un& addr, Clock::time_point deadline, int& error) {
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
    error = errno;
    if (error == EISCONN) return true;
    if (error != EAGAIN && error != EINPROGRESS && error != EINTR) return false;
    if (error == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      int e = 0;
      socklen_t n = sizeof e;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &n);
      error = e;
      return e == 0;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  error = ETIMEDOUT;
  logRefusal("connecting to %s gave up after %d ms", addr.sun_path, kConnectMs);
  return false;
}

}  // namespace

void logRefusal(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (ObjectCallLogSink sink = gLogSink.load())
    sink(line);
  else
    std::fprintf(stderr, "objcall[%d]: %s\n", static_cast<int>(::getpid()), line);
}

HRESULT errnoResult(int e) {
  if (e == EACCES || e == EPERM) return hr::E_ACCESSDENIED_;
  if (e == ENOENT || e == ECONNREFUSED || e == ECONNRESET || e == EPIPE || e == ETIMEDOUT)
    return hr::RPC_S_SERVER_UNAVAILABLE_;
  if (e == ENOMEM || e == ENOBUFS) return hr::E_OUTOFMEMORY_;
  return hr::E_FAIL_;
}

namespace {

// The socket goes with the process however its main ends, also without a stop; a forked child
// that exits leaves its parent's socket alone.
char gExitSocketPath[sizeof(sockaddr_un::sun_path)];
std::atomic<pid_t> gExitSocketPid{0};

void unlinkSocketAtExit() {
  if (gExitSocketPid.load() == ::getpid()) ::unlink(gExitSocketPath);
}

void unlinkSocketAtExit(const std::string& path) {
  static std::once_flag registered;
  std::memcpy(gExitSocketPath, path.c_str(), path.size() + 1);
  gExitSocketPid.store(::getpid());
  std::call_once(registered, [] { std::atexit(static_cast<void (*)()>(unlinkSocketAtExit)); });
}

}  // namespace

Endpoint& Endpoint::get() {
  // Never destroyed: detached call threads may still reach it while the process exits.
  static Endpoint* const e = new Endpoint;
  return *e;
}

Endpoint::Endpoint() : selfPid_(static_cast<int32_t>(::getpid())) { setMarshalerRegistrar(this); }

const bool gRegistrarInstalled = (Endpoint::get(), true);

bool Endpoint::ensureStarted() {
  {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    if (running_) return true;
    if (stopped_) return false;
  }
  return !hrFailed(start());
}

HRESULT Endpoint::start() {
  std::lock_guard<std::mutex> startLock(startMutex_);
  if (running_) return hr::S_FALSE_;
  HRESULT failure = hr::S_OK_;
  // Each peer takes descriptors; a soft limit below the hard one only locks peers out sooner.
  net::raiseDescriptorLimit(UINT64_MAX);
  const std::string folder = chooseOwnFolder(failure);
  if (folder.empty()) return failure;
  const std::string path = folder + "/" + std::to_string(selfPid_) + ".sock";
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return hrFromWin32(win32::ERROR_FILENAME_EXCED_RANGE_);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errnoResult(errno);
  ::unlink(path.c_str());  // left by an earlier process of the same pid
  // Kept for the process's life: a thread that kicks the poller while the endpoint stops must
  // never write to a number that another thread's new descriptor took.
  if (wakeFd_ < 0) wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const int ep = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event le{EPOLLIN, {.u64 = kListenKey}}, we{EPOLLIN, {.u64 = kWakeKey}};
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 128) != 0 || ep < 0 || wakeFd_ < 0 || ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &le) != 0 ||
      ::epoll_ctl(ep, EPOLL_CTL_ADD, wakeFd_, &we) != 0) {
    const int e = errno;
    for (int f : {fd, ep})
      if (f >= 0) ::close(f);
    ::unlink(path.c_str());
    return errnoResult(e);
  }
  {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    listenFd_ = fd;
    epollFd_ = ep;
    folder_ = folder;
    socketPath_ = path;
    running_ = true;
    stopped_ = false;
  }
  stopping_ = false;
  unlinkSocketAtExit(path);
  poller_ = std::thread([this] { pollLoop(); });
  return hr::S_OK_;
}

void Endpoint::stop() {
  std::lock_guard<std::mutex> startLock(startMutex_);
  std::map<uint64_t, ConnectionPtr> connections;
  {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    stopped_ = true;
    if (!running_) return;
    running_ = false;
    connections = all_;
  }
  revokeAllClasses();
  stopping_ = true;
  const uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
  poller_.join();
  closeDoors();
  ::close(listenFd_);
  ::unlink(socketPath_.c_str());
  for (auto& [serial, c] : connections) c->close();
  connections.clear();
  {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    allClosed_.wait(lock, [&] { return all_.empty(); });
    listenFd_ = -1;
  }
  ::close(epollFd_);
  epollFd_ = -1;
  releaseAllExports();
}

bool Endpoint::waitForServedCalls(uint32_t ms) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
  const Connection* own = servingConnection();
  for (;;) {
    std::vector<ConnectionPtr> connections;
    {
      std::shared_lock<std::shared_mutex> lock(mutex_);
      for (const auto& [serial, c] : all_) connections.push_back(c);
    }
    bool owed = false;
    for (const ConnectionPtr& c : connections) owed = owed || c->owesAnswers(c.get() == own);
    if (!owed) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Endpoint::kickPoller() {
  if (pollerIdle_.exchange(false)) {
    const uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
  }
}

void Endpoint::watch(const Connection& c, bool readable, bool writable) {
  epoll_event e{};
  e.events = EPOLLONESHOT | (readable ? EPOLLIN | EPOLLRDHUP : 0u) | (writable ? EPOLLOUT : 0u);
  e.data.u64 = c.serial();
  ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, c.fd(), &e);
}

void Endpoint::pollLoop() {
  setCurrentThreadName("objcall-poll");
  epoll_event events[64];
  int timeout = kTick.count();
  Clock::time_point lastNeed = Clock::now();
  Clock::time_point lastTrim = Clock::now() - kTrimEvery;
  while (!stopping_) {
    const int n = ::epoll_wait(epollFd_, events, 64, timeout);
    const Clock::time_point now = Clock::now();
    for (int i = 0; i < n; ++i) {
      const uint64_t key = events[i].data.u64;
      if (key == kWakeKey) {
        uint64_t v;
        (void)!::read(wakeFd_, &v, sizeof v);
      } else if (key == kListenKey) {
        acceptReady(listenFd_, now);
      } else if (key & kDoorKeyBit) {
        acceptReady(static_cast<int>(key & 0xFFFFFFFFu), now);
      } else {
        ConnectionPtr c;
        {
          std::shared_lock<std::shared_mutex> lock(mutex_);
          auto it = all_.find(key);
          if (it != all_.end()) c = it->second;
        }
        const uint32_t ev = events[i].events;
        if (c) c->pollerReady(ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR), ev & (EPOLLOUT | EPOLLHUP | EPOLLERR));
      }
    }
    // Idle unless a connection waits for its tick; a kick after this point wakes the wait.
    pollerIdle_ = true;
    std::vector<ConnectionPtr> connections;
    {
      // Shared: callers look their exports up under this lock at every call, and a poller
      // preempted while holding it whole would hold all of them up.
      std::shared_lock<std::shared_mutex> lock(mutex_);
      connections.reserve(all_.size());
      for (auto& [serial, c] : all_) connections.push_back(c);
    }
    bool ticking = false;
    for (const ConnectionPtr& c : connections) ticking = c->tick(now) || ticking;
    // Ticking goes on for a while after the last need, so that busy connections do not kick
    // the poller awake at every call.
    if (ticking) lastNeed = now;
    ticking = ticking || now - lastNeed < kStayAwake;
    if (!knocks_.empty()) {
      recheckKnocks(now);
      ticking = ticking || !knocks_.empty();
    }
    const int trimIn = ticking ? -1 : trimWhenDue(now, lastTrim);
    if (ticking) pollerIdle_ = false;
    timeout = ticking ? static_cast<int>(kTick.count()) : trimIn;
    if (acceptPausedUntil_ > now) {
      timeout = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(acceptPausedUntil_ - now).count()) + 1;
    } else if (acceptPausedUntil_ != Clock::time_point{}) {
      acceptPausedUntil_ = {};
      setAccepting(true);
      timeout = 0;
    }
  }
}

int Endpoint::trimWhenDue(Clock::time_point now, Clock::time_point& lastTrim) {
  // What closed connections held lies free in the call threads' arenas, where the allocator
  // keeps it: given back once things are quiet, at most every kTrimEvery.
  if (!trimWanted_.load(std::memory_order_relaxed)) return -1;
  const auto since = now - lastTrim;
  if (since < kTrimEvery)
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kTrimEvery - since).count()) + 1;
  trimWanted_ = false;
  lastTrim = now;
  ::malloc_trim(0);
  return -1;
}

void Endpoint::acceptReady(int fromFd, Clock::time_point now) {
  for (int i = 0; i < 32; ++i) {
    const int fd = ::accept4(fromFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The connection stays queued; trying again at once would only spin.
        logRefusal("accepting failed (%s); pausing for %lld ms", std::strerror(errno),
                   static_cast<long long>(kAcceptBackOff.count()));
        acceptPausedUntil_ = now + kAcceptBackOff;
        setAccepting(false);
      }
      return;
    }
    CallerIdentity peer;
    const bool known = peerCredentials(fd, peer);
    admit(fd, peer, known, fromFd != listenFd_, now);
  }
}

void Endpoint::setAccepting(bool on) {
  std::vector<int> fds{listenFd_};
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    for (const auto& [uid, fd] : doors_) fds.push_back(fd);
  }
  for (int fd : fds) {
    epoll_event le{on ? static_cast<uint32_t>(EPOLLIN) : 0u, {.u64 = fd == listenFd_ ? kListenKey : kDoorKeyBit | static_cast<uint32_t>(fd)}};
    ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &le);
  }
}

bool Endpoint::admit(int fd, const CallerIdentity& peer, bool known, bool door, Clock::time_point now) {
  HRESULT verdict = known && admitted(peer) ? hr::S_OK_ : hr::E_ACCESSDENIED_;
  if (hrFailed(verdict) && known && door && now != Clock::time_point{}) {
    knocks_.push_back(Knock{fd, peer, now + std::chrono::milliseconds(kAdmitWaitMs)});
    return false;
  }
  if (!hrFailed(verdict)) {
    const uint32_t held = peerState(peer.pid)->connections;
    if (held >= kMaxConnectionsPerPeer) {
      logRefusal("peer %d has %u connections already; refused", peer.pid, kMaxConnectionsPerPeer);
      verdict = hr::RPC_S_SERVER_TOO_BUSY_;
    } else if (!descriptorsAllow(held) && !evictForPeer(peer.pid, held)) {
      logRefusal("descriptors are short: peer %d with %u connections refused", peer.pid, held);
      verdict = hr::RPC_S_SERVER_TOO_BUSY_;
    }
  }
  if (hrFailed(verdict)) {
    if (verdict == hr::E_ACCESSDENIED_) logRefusal("process %d (uid %u) is not admitted", peer.pid, peer.uid);
    sendWelcome(fd, verdict);
    ::close(fd);
    return true;
  }
  if (!sendWelcome(fd, verdict)) {
    ::close(fd);
    return true;
  }
  adopt(fd, peer);
  return true;
}

std::shared_ptr<PeerState> Endpoint::peerState(int32_t pid) {
  std::lock_guard<std::shared_mutex> lock(mutex_);
  auto& weak = peers_[pid];
  std::shared_ptr<PeerState> s = weak.lock();
  if (!s) {
    s = std::make_shared<PeerState>();
    s->pid = pid;
    weak = s;
    // Peers that went leave expired entries; a new peer is rare enough to sweep them then.
    std::erase_if(peers_, [](const auto& entry) { return entry.second.expired(); });
  }
  return s;
}

ConnectionPtr Endpoint::adopt(int fd, const CallerIdentity& peer) {
  std::shared_ptr<PeerState> state = peerState(peer.pid);
  std::lock_guard<std::shared_mutex> lock(mutex_);
  if (!running_) {  // stopping: nothing may outlive the stop
    ::close(fd);
    return nullptr;
  }
  const uint64_t serial = ++nextSerial_ + kListenKey;
  auto c = std::make_shared<Connection>(fd, peer, std::move(state), serial);
  all_[serial] = c;
  auto& primary = connections_[peer.pid];
  if (!primary || !primary->alive()) primary = c;
  // Watched from the start: the first frame may come at once.
  epoll_event e{EPOLLONESHOT | EPOLLIN | EPOLLRDHUP, {.u64 = serial}};
  ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &e);
  c->tick(Clock::now() + kTick);
  return c;
}

void Endpoint::connectionClosed(const ConnectionPtr& c, bool peerGone) {
  bool gone = true;
  std::vector<ConnectionPtr> others;
  {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    if (epollFd_ >= 0) ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, c->fd(), nullptr);
    all_.erase(c->serial());
    auto it = connections_.find(c->pid());
    if (it != connections_.end() && it->second == c) connections_.erase(it);
    for (const auto& [serial, other] : all_)
      if (other->pid() == c->pid() && other->alive()) {
        gone = false;
        others.push_back(other);
      }
    if (all_.empty()) allClosed_.notify_all();
  }
  trimWanted_ = true;
  kickPoller();
  // A peer ends its connections only when it goes: the others are dead too, even if nobody has
  // read their end yet. Our own process's raw connections are independent.
  if (peerGone && c->pid() != selfPid()) {
    for (const ConnectionPtr& o : others) o->close();
    gone = true;
  }
  if (gone) dropReferencesOf(c->pid());
}

HRESULT Endpoint::connectionFor(const ConnectionPtr& known, ConnectionPtr& out) {
  const int32_t pid = known->pid();
  if (Connection* serving = servingConnection(); serving && serving->pid() == pid && serving->alive()) {
    out = serving->shared_from_this();
    out->join();
    return hr::S_OK_;
  }
  // A thread keeps to the connection it called on last while nobody else calls on it, so that
  // steady callers neither meet on a lock nor share a connection.
  thread_local std::weak_ptr<Connection> tLast;
  if (ConnectionPtr last = tLast.lock(); last && last->pid() == pid && last->alive() && last->joinAlone()) {
    out = std::move(last);
    return hr::S_OK_;
  }
  for (;;) {
    uint32_t count = 0;
    {
      std::shared_lock<std::shared_mutex> lock(mutex_);
      for (auto& [serial, c] : all_) {
        if (c->pid() != pid || !c->alive()) continue;
        ++count;
        if (!out || c->callers() < out->callers()) out = c;
      }
    }
    if (!out) break;
    if (out->joinAlone()) {
      tLast = out;
      return hr::S_OK_;
    }
    if (count >= kCallConnections) {
      out->join();
      return hr::S_OK_;
    }
    if (out->callers() > 0) break;  // all busy: one more connection
    out.reset();                     // another thread took the idle one first: choose again
  }
  ConnectionPtr fresh;
  if (!hrFailed(connectTo(pid, fresh, true))) out = fresh;
  if (!out) out = known;
  out->join();
  tLast = out;
  return hr::S_OK_;
}

HRESULT Endpoint::connectTo(int32_t pid, ConnectionPtr& out, bool fresh) {
  if (pid <= 0 || pid == selfPid()) return hr::E_INVALIDARG_;
  if (!ensureStarted()) return hr::RPC_S_SERVER_UNAVAILABLE_;
  if (!fresh) {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    auto it = connections_.find(pid);
    if (it != connections_.end() && it->second->alive()) {
      out = it->second;
      return hr::S_OK_;
    }
  }
  // The socket lies in a folder of the process's uid; a folder we may not enter is a refusal.
  uint32_t uid = 0;
  if (!uidOfProcess(pid, uid)) return hr::RPC_S_SERVER_UNAVAILABLE_;
  std::string path;
  bool denied = false;
  // Last, a door that root opened for us in our own folder.
  std::vector<std::string> folders = foldersOfUid(uid);
  if (uid != ::geteuid()) folders.push_back(folder_);
  for (const std::string& folder : folders) {
    const std::string candidate = folder + "/" + std::to_string(pid) + ".sock";
    struct stat st{};
    if (::lstat(candidate.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      path = candidate;
      break;
    }
    if (errno == EACCES) denied = true;
  }
  if (path.empty()) return denied ? hr::E_ACCESSDENIED_ : hr::RPC_S_SERVER_UNAVAILABLE_;
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return hr::RPC_S_SERVER_UNAVAILABLE_;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errnoResult(errno);
  auto failWith = [fd](HRESULT h) {
    ::close(fd);
    return h;
  };
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kConnectMs);
  int error = 0;
  if (!connectWithin(fd, addr, deadline, error)) return failWith(errnoResult(error));
  // The server must be the process we asked for, of a uid we may talk to.
  CallerIdentity peer;
  if (!peerCredentials(fd, peer) || peer.pid != pid) return failWith(hr::RPC_S_SERVER_UNAVAILABLE_);
  if (!admitted(peer)) return failWith(hr::E_ACCESSDENIED_);
  const HRESULT verdict = readWelcome(fd, deadline);
  if (hrFailed(verdict)) return failWith(verdict);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ConnectionPtr made = adopt(fd, peer);
  if (fresh && made) {
    out = made;
    return hr::S_OK_;
  }
  std::lock_guard<std::shared_mutex> lock(mutex_);
  auto it = connections_.find(pid);
  if (it == connections_.end()) return hr::RPC_S_SERVER_UNAVAILABLE_;
  out = it->second;
  return hr::S_OK_;
}

// ---- admission ----

void Endpoint::admitProcess(int32_t pid) {
  const uint64_t started = processStartTime(pid);
  if (!started) return;
  {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    admittedProcesses_[pid] = started;
  }
  // It may be knocking at a door already.
  kickPoller();
}

bool Endpoint::admitted(const CallerIdentity& peer) {
  if (peer.uid == 0 || peer.uid == ::geteuid()) return true;
  uint64_t started = 0;
  {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    auto it = admittedProcesses_.find(peer.pid);
    if (it == admittedProcesses_.end()) return false;
    started = it->second;
  }
  // The same pid may since belong to another process.
  return processStartTime(peer.pid) == started;
}

std::vector<uint32_t> Endpoint::trustedUids() {
  std::vector<uint32_t> uids{static_cast<uint32_t>(::geteuid()), 0};
  std::vector<int32_t> pids;
  {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    for (auto& [pid, started] : admittedProcesses_) pids.push_back(pid);
  }
  for (int32_t pid : pids) {
    uint32_t uid = 0;
    if (uidOfProcess(pid, uid)) uids.push_back(uid);
  }
  return uids;
}

}  // namespace pal::objcall

namespace pal {

HRESULT startObjectCalls() { return objcall::Endpoint::get().start(); }
void stopObjectCalls() { objcall::Endpoint::get().stop(); }
bool waitForServedCalls(uint32_t ms) { return objcall::Endpoint::get().waitForServedCalls(ms); }
void admitPeerProcess(int32_t pid) { objcall::Endpoint::get().admitProcess(pid); }
void setObjectCallLogSink(ObjectCallLogSink sink) { objcall::gLogSink.store(sink); }

}  // namespace pal
