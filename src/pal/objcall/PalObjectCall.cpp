/*
 * Carries calls on component objects between processes over Unix stream sockets, one listening
 * socket per process, named after its pid. An object sent out gets an export entry that counts
 * references by process, and the receiver builds a ProxyManager that turns local calls into frames
 * for the owner. A pool of threads shares the work: one reads a frame, passes the reading on as a
 * new task and serves the frame itself. Small files naming a pid announce registered classes to
 * other processes. Endpoint ties this together, and its start must succeed before anything is
 * exported or connected; most paths start it on first use.
 */
#include "pal/objcall/PalObjectCall.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "pal/objcall/PalComApartment.h"
#include "pal/files/PalLocations.h"
#include "pal/objcall/PalObjectCallInterface.h"
#include "pal/thread/PalThread.h"

namespace pal {
namespace objcall {
namespace {

// {5C0E3B4A-91D2-4E7F-A6C8-3D1F0B9E2A57}: answered only by this layer's proxies.
constexpr GUID IID_ProxyManager_ = {0x5C0E3B4A, 0x91D2, 0x4E7F, {0xA6, 0xC8, 0x3D, 0x1F, 0x0B, 0x9E, 0x2A, 0x57}};

// Enough for any burst of nested calls and callbacks; beyond it calls wait for a free thread.
constexpr uint32_t kMaxCallThreads = 1024;
// Only the handshake of a new connection waits with a limit: a process that accepts and never
// answers must not hold the connecting caller forever.
constexpr int kHandshakeSeconds = 30;

std::string baseFolder() { return systemRoot() + "/run/tvq/objcall"; }
std::string uidFolder(uint32_t uid) { return baseFolder() + "/" + std::to_string(uid); }
std::string classFileName(const GUID& clsid) {
  std::u16string t = stringFromClsid(clsid);
  return "class-" + std::string(t.begin(), t.end());
}

// Folds socket and file errors into the results callers expect. ECONNREFUSED, for instance, is
// what a socket file without a listener gives, so it reads as an unavailable server; whatever is
// not listed becomes E_FAIL_.
HRESULT errnoResult(int e) {
  if (e == EACCES || e == EPERM) return hr::E_ACCESSDENIED_;
  if (e == ENOENT || e == ECONNREFUSED || e == ECONNRESET || e == EPIPE) return hr::RPC_S_SERVER_UNAVAILABLE_;
  if (e == ENOMEM || e == ENOBUFS) return hr::E_OUTOFMEMORY_;
  return hr::E_FAIL_;
}

// The peer whose frame this thread is serving, null at other times. It points into the Connection,
// which the task being served keeps alive.
thread_local const CallerIdentity* tCaller = nullptr;

// Restores the previous caller instead of null, so scopes can nest on one thread.
class CallerScope {
 public:
  explicit CallerScope(const CallerIdentity* caller) : previous_(tCaller) { tCaller = caller; }
  ~CallerScope() { tCaller = previous_; }

 private:
  const CallerIdentity* previous_;
};

// False on end of stream, on an error and when a receive timeout set on the socket runs out. Bytes
// already read are lost then, so the caller has to give up the stream.
bool readExact(int fd, void* buffer, size_t length) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    const ssize_t n = ::recv(fd, p, length, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Writes a header and its payload as one frame. It takes no lock: on a shared connection the
// caller must keep other writers out until it returns, or frames would mix. False may mean that
// part of the frame is already sent.
bool sendFrame(int fd, FrameType type, uint64_t callId, const PayloadWriter& payload) {
  uint8_t header[kFrameHeaderBytes];
  encodeHeader(FrameHeader{type, 0, payload.size(), callId}, header);
  std::vector<iovec> pieces;
  for (const FramePiece& p : payload.pieces(header)) pieces.push_back(iovec{const_cast<void*>(p.data), p.length});
  size_t first = 0;
  while (first < pieces.size()) {
    msghdr m{};
    m.msg_iov = pieces.data() + first;
    // sendmsg refuses more than IOV_MAX pieces at once, so a long list goes out in several rounds.
    m.msg_iovlen = std::min<size_t>(pieces.size() - first, IOV_MAX);
    // With MSG_NOSIGNAL a vanished peer shows up as EPIPE here instead of a SIGPIPE that would end
    // the process.
    const ssize_t n = ::sendmsg(fd, &m, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Short writes are resumed. With pieces of 24 and 100 bytes and 60 sent, the first piece is
    // passed over, 36 remain, and the second now starts 36 bytes further on with 64 bytes left.
    size_t sent = static_cast<size_t>(n);
    while (first < pieces.size() && sent >= pieces[first].iov_len) sent -= pieces[first++].iov_len;
    if (sent > 0) {
      pieces[first].iov_base = static_cast<uint8_t*>(pieces[first].iov_base) + sent;
      pieces[first].iov_len -= sent;
    }
  }
  return true;
}

// The identity comes from the kernel, not from anything the peer writes, which is why access
// checks can rest on it.
bool peerCredentials(int fd, CallerIdentity& who) {
  ucred c{};
  socklen_t n = sizeof c;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &n) != 0) return false;
  who = CallerIdentity{c.pid, c.uid, c.gid};
  return true;
}

// ---- connections ----

struct Pending {
  // A Pending lives on the stack of the thread waiting in Connection::call. Its fields change
  // under the connection's mutex_, and it must be out of pending_ before that thread returns.
  std::condition_variable done;
  bool finished = false;
  HRESULT failure = hr::S_OK_;
  Payload reply;
};

// One socket used in both directions: this process's calls and the peer's calls share it, and call
// ids match answers to callers. sendMutex_ keeps outgoing frames whole, while mutex_ guards the
// waiting calls and the dead_ flag; they are separate so that a blocked send does not hold up the
// delivery of answers. The descriptor closes with the last shared_ptr, so a thread still using the
// connection cannot meet a reused number.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(int fd, const CallerIdentity& peer) : fd_(fd), peer_(peer) {}
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const CallerIdentity& peer() const { return peer_; }
  int32_t pid() const { return peer_.pid; }

  bool alive() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !dead_;
  }

  // Ends the connection; the reader then fails what is pending.
  void shutdown() { ::shutdown(fd_, SHUT_RDWR); }

  // Sends a frame and blocks until the reader delivers the answer or the connection fails. There
  // is no time limit on the wait. The result tells only whether an answer came; the peer's own
  // result is inside the reply payload.
  HRESULT call(FrameType type, const PayloadWriter& payload, Payload& reply) {
    if (payload.size() > kMaxPayloadBytes) return hr::E_INVALIDARG_;
    Pending pending;
    uint64_t id;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (dead_) return hr::RPC_S_SERVER_UNAVAILABLE_;
      id = nextCall_++;
      // Entered before sending, since the answer may arrive on the reading thread before post
      // returns.
      pending_[id] = &pending;
    }
    const bool sent = post(type, id, payload);
    std::unique_lock<std::mutex> lock(mutex_);
    // If the reader failed this call meanwhile, the entry is already out of the map and the
    // failure is set, so the wait below returns at once. Otherwise the entry must be erased here,
    // as it points to this stack frame.
    if (!sent && !pending.finished) {
      // A frame cut short leaves the stream unusable.
      pending_.erase(id);
      lock.unlock();
      shutdown();
      return hr::RPC_S_CALL_FAILED_;
    }
    pending.done.wait(lock, [&] { return pending.finished; });
    if (hrFailed(pending.failure)) return pending.failure;
    reply = std::move(pending.reply);
    return hr::S_OK_;
  }

  bool post(FrameType type, uint64_t callId, const PayloadWriter& payload) {
    // Refused before a byte is written, so an oversized payload leaves the stream intact.
    if (payload.size() > kMaxPayloadBytes) return false;
    std::lock_guard<std::mutex> lock(sendMutex_);
    return sendFrame(fd_, type, callId, payload);
  }

  void readLoop();

 private:
  // dead_ is set under the same lock that call() checks it under, so no call can register after
  // this sweep and wait forever. The notification also happens under the lock: the waiter cannot
  // return and destroy its Pending before the loop is done with it.
  void fail() {
    std::lock_guard<std::mutex> lock(mutex_);
    dead_ = true;
    for (auto& [id, p] : pending_) {
      p->failure = hr::RPC_S_CALL_FAILED_;
      p->finished = true;
      p->done.notify_one();
    }
    pending_.clear();
  }

  const int fd_;
  const CallerIdentity peer_;
  std::mutex sendMutex_;
  std::mutex mutex_;
  std::map<uint64_t, Pending*> pending_;
  // Starts at 1; frames that await no answer, such as Release, are sent with id 0.
  uint64_t nextCall_ = 1;
  bool dead_ = false;
};

// A frame to serve, or the reading of a connection.
struct Task {
  std::shared_ptr<Connection> connection;
  FrameHeader header;
  Payload payload;
  // When true, a call thread runs the connection's readLoop, and header and payload stay empty.
  bool read = false;
};

// ---- proxies ----

}  // namespace

// The local identity of one object in another process, named by the owner's pid and its export id.
// Two counts are kept: refs_ for local holders, and remoteRefs_ for what the owner has counted for
// this process. The remote count goes back in one frame when the last local holder leaves. The
// private destructor makes Release the way to end it.
class ProxyManager final : public IUnknown {
 public:
  ProxyManager(int32_t owner, uint64_t exportId, std::shared_ptr<Connection> connection)
      : owner_(owner), exportId_(exportId), connection_(std::move(connection)) {}

  HRESULT QueryInterface(const GUID& iid, void** object) override;
  uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
  uint32_t Release() override;

  // A reference the owner counts for us arrived; false when this proxy is on its way out.
  bool adopt(const GUID& knownIid) {
    uint32_t n = refs_.load();
    // A count of 0 must not be raised again, because Release is already deleting this proxy. A
    // plain increment would bring it from 0 to 1 and hand out a dying object.
    do {
      if (n == 0) return false;
    } while (!refs_.compare_exchange_weak(n, n + 1));
    remoteRefs_.fetch_add(1);
    know(knownIid);
    return true;
  }
  void know(const GUID& iid) {
    // IUnknown is answered locally without asking the owner, so it needs no entry.
    if (iid == IID_IUnknown_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    known_.insert(iid);
  }

  const int32_t owner_;
  const uint64_t exportId_;
  const std::shared_ptr<Connection> connection_;
  // Starts at 1 for the reference that arrived with the ObjectRef this proxy was made from. If the
  // same object is received twice more, it stands at 3, and the destructor gives back 3.
  std::atomic<uint32_t> remoteRefs_{1};

 private:
  ~ProxyManager();

  std::atomic<uint32_t> refs_{1};
  std::mutex mutex_;
  // For each interface, the proxy to delete and the pointer that QueryInterface hands out. Entries
  // stay until the destructor runs, so such a pointer is valid as long as a reference is held.
  std::map<GUID, std::pair<ProxyBase*, void*>> interfaces_;
  // Interfaces the owner is known to support, which spares the question over the connection.
  std::set<GUID> known_;
};

namespace {

// The stand-in class object of every described interface's marshaller: marshalling needs no
// per-interface object here, the description is enough.
class MarshalerClassObject final : public IUnknown {
 public:
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (!object) return hr::E_POINTER_;
    *object = iid == IID_IUnknown_ ? this : nullptr;
    return *object ? hr::S_OK_ : hr::E_NOINTERFACE_;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
};

// This mutex and the map below are built on first use, so registering an interface works even from
// a static initialiser that runs before this file's own.
std::mutex& interfacesMutex() {
  static std::mutex m;
  return m;
}
std::map<GUID, const InterfaceDesc*>& interfaces() {
  static std::map<GUID, const InterfaceDesc*> m;
  return m;
}

// ---- the endpoint ----

class Endpoint final : public MarshalerRegistrar {
 public:
  static Endpoint& get() {
    // Never destroyed: detached call threads may still reach it while the process exits.
    static Endpoint* const e = new Endpoint;
    return *e;
  }

  HRESULT start();
  void stop();
  // Starts on first use, unless stopped on purpose: what runs after a stop must not bring the
  // endpoint back.
  bool ensureStarted() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (running_) return true;
      if (stopped_) return false;
    }
    // Called without mutex_, which start() locks itself. If two threads get here together, the
    // second waits on startMutex_ and receives S_FALSE_, which is not a failure.
    return !hrFailed(start());
  }

  void admit(uint32_t uid) {
    std::lock_guard<std::mutex> lock(mutex_);
    extraUids_.insert(uid);
  }
  // Root, this process's own effective uid and the uids given to admit() may talk to us. The check
  // is made for incoming and outgoing connections.
  bool admitted(uint32_t uid) {
    std::lock_guard<std::mutex> lock(mutex_);
    return uid == 0 || uid == ::geteuid() || extraUids_.count(uid) > 0;
  }
  int32_t selfPid() const { return static_cast<int32_t>(::getpid()); }

  HRESULT connectTo(int32_t pid, std::shared_ptr<Connection>& out);
  void dispatch(Task task);
  void connectionClosed(const std::shared_ptr<Connection>& c);
  void serve(Task& task);
  void readerEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    --readers_;
    readersDone_.notify_all();
  }

  HRESULT exportObject(IUnknown* object, int32_t forPid, uint64_t& id);
  HRESULT takeHomeReference(uint64_t id, IUnknown** object);
  HRESULT proxyFor(const ObjectRef& ref, IUnknown** object);
  void proxyGone(ProxyManager* m) {
    std::lock_guard<std::mutex> lock(proxiesMutex_);
    // The slot may already hold a newer proxy for the same object, put there when this one could
    // not be adopted, so it is erased only if it still points here.
    auto it = proxies_.find({m->owner_, m->exportId_});
    if (it != proxies_.end() && it->second == m) proxies_.erase(it);
  }

  HRESULT getClassObject(const GUID& classId, const GUID& iid, void** object);

  // MarshalerRegistrar
  HRESULT getClassObject(const GUID& interfaceId, void** classObject) override {
    if (!findInterface(interfaceId)) return hr::CLASS_E_CLASSNOTAVAILABLE_;
    *classObject = static_cast<IUnknown*>(&marshaler_);
    return hr::S_OK_;
  }
  HRESULT registerClassObject(const GUID& classId, void* classObject, uint32_t* cookie) override;
  // The class id is ignored, because one marshaller serves every described interface; what counts
  // is whether a description exists.
  HRESULT registerPSClsid(const GUID& interfaceId, const GUID&) override {
    return findInterface(interfaceId) ? hr::S_OK_ : hr::REGDB_E_IIDNOTREG_;
  }
  HRESULT revokeClassObject(uint32_t cookie) override;

 private:
  Endpoint() { setMarshalerRegistrar(this); }

  // An object other processes may hold. The entry owns one reference to the identity however many
  // are counted in refs, and it is removed when refs becomes empty.
  struct Export {
    IUnknown* identity;
    std::map<int32_t, uint32_t> refs;  // references held, by process
  };
  struct ClassEntry {
    GUID classId;
    IUnknown* object;  // null for a marshaller's stand-in
  };

  void acceptLoop();
  void adopt(int fd, const CallerIdentity& peer);
  void reply(const std::shared_ptr<Connection>& c, uint64_t callId, HRESULT h) {
    PayloadWriter w;
    w.i32(h);
    c->post(FrameType::Return, callId, w);
  }
  IUnknown* heldBy(uint64_t id, int32_t pid);
  void releaseReferences(uint64_t id, int32_t pid, uint32_t count);
  HRESULT handOff(uint64_t id, int32_t fromPid, int32_t toPid);
  void dropReferencesOf(int32_t pid);
  void writeClassFile(const GUID& classId);
  void removeClassFile(const GUID& classId);
  std::vector<std::string> lookupFolders();

  MarshalerClassObject marshaler_;
  std::mutex startMutex_;  // start and stop
  // Guards the state below down to the class table. Apart from AddRef, no method of an exported or
  // registered object is called while it is held, since such code may come back into the endpoint.
  // Where startMutex_ is needed too, it is taken first.
  std::mutex mutex_;
  bool running_ = false;
  bool stopped_ = false;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread acceptThread_;
  std::string folder_, socketPath_;
  std::set<uint32_t> extraUids_;
  std::map<int32_t, std::shared_ptr<Connection>> connections_;  // the one used for calls, by pid
  // Every connection with a reader. A pid can appear more than once here, for example when two
  // processes connect to each other at the same moment, while connections_ names the one used for
  // calls.
  std::set<std::shared_ptr<Connection>> all_;
  // Connections whose reading has not ended, raised in adopt() and lowered by readerEnded().
  // stop() waits for 0.
  uint32_t readers_ = 0;
  std::condition_variable readersDone_;
  std::map<uint64_t, Export> exports_;
  // Keyed by the IUnknown pointer, which is the same for all interfaces of an object, so exporting
  // an object again yields the id it already has.
  std::map<IUnknown*, uint64_t> exportIds_;
  uint64_t nextExport_ = 1;
  std::map<uint32_t, ClassEntry> classes_;
  uint32_t nextCookie_ = 1;

  std::mutex proxiesMutex_;
  // Plain pointers without a reference: a proxy takes itself out through proxyGone before it is
  // deleted.
  std::map<std::pair<int32_t, uint64_t>, ProxyManager*> proxies_;

  // The pool of call threads: grows whenever a task finds no idle thread.
  void runCalls();
  std::mutex poolMutex_;
  std::condition_variable poolWake_;
  std::deque<Task> tasks_;
  uint32_t idle_ = 0;
  uint32_t threads_ = 0;
};

// Creates the endpoint during static initialisation, which installs it as marshaller registrar. No
// socket is opened by this.
const bool gRegistrarInstalled = (Endpoint::get(), true);

// Prepares the folders, binds the socket and starts the accepting thread; S_FALSE_ if already
// running. An explicit start also lifts an earlier stop, which ensureStarted does not do.
HRESULT Endpoint::start() {
  std::lock_guard<std::mutex> startLock(startMutex_);
  // Read without mutex_: running_ changes only while startMutex_ is held, as it is here.
  if (running_) return hr::S_FALSE_;
  std::error_code ec;
  std::filesystem::create_directories(systemRoot() + "/run/tvq", ec);
  // The shared parent is sticky and world-writable, so every uid can make its own folder and
  // nobody can move another's away.
  const std::string base = baseFolder();
  // mkdir applies the umask, so with 022 the folder would end up as 01755; the chmod restores the
  // full mode. Only the process that created the folder does this.
  if (::mkdir(base.c_str(), 01777) == 0) ::chmod(base.c_str(), 01777);
  struct stat st{};
  if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return hr::E_ACCESSDENIED_;
  const uint32_t uid = ::geteuid();
  const std::string folder = uidFolder(uid);
  ::mkdir(folder.c_str(), 0700);
  // A folder someone else made, or one opened up, is not used.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 07777) != 0700)
    return hr::E_ACCESSDENIED_;
  const std::string path = folder + "/" + std::to_string(::getpid()) + ".sock";
  sockaddr_un addr{};
  // The terminating zero must fit as well. On Linux sun_path has 108 bytes, so a path of 107
  // characters is accepted and one of 108 is refused.
  if (path.size() >= sizeof addr.sun_path) return hrFromWin32(win32::ERROR_FILENAME_EXCED_RANGE_);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errnoResult(errno);
  ::unlink(path.c_str());  // left by an earlier process of the same pid
  // The mode is set before listen, and until listen a connect is refused, so no peer gets in under
  // the wider mode.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 128) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    // Saved first, as close and unlink may overwrite errno.
    const int e = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return errnoResult(e);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listenFd_ = fd;
    folder_ = folder;
    socketPath_ = path;
    running_ = true;
    stopped_ = false;
  }
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return hr::S_OK_;
}

// Shuts down in a fixed order: no new connections, then classes, then existing connections, and
// exports last, once no reader is left that could still look them up. Objects are released outside
// mutex_, because their code may call the endpoint.
void Endpoint::stop() {
  std::lock_guard<std::mutex> startLock(startMutex_);
  std::map<uint32_t, ClassEntry> classes;
  std::set<std::shared_ptr<Connection>> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set even when nothing is running, so that a later first use does not start the endpoint.
    stopped_ = true;
    if (!running_) return;
    running_ = false;
    classes.swap(classes_);
    connections = all_;
  }
  // One byte in the pipe makes the poll in acceptLoop return, and the thread ends. The descriptors
  // it polls may be closed only after the join.
  const char wake = 1;
  (void)!::write(wake_[1], &wake, 1);
  acceptThread_.join();
  ::close(listenFd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  ::unlink(socketPath_.c_str());
  for (auto& [cookie, entry] : classes) {
    removeClassFile(entry.classId);
    if (entry.object) entry.object->Release();
  }
  // Each reader's recv now ends, and its readLoop drops the peer's references, fails the waiting
  // calls and reports through readerEnded.
  for (const auto& c : connections) c->shutdown();
  connections.clear();
  std::map<uint64_t, Export> exports;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    readersDone_.wait(lock, [&] { return readers_ == 0; });
    // Closed connections have dropped their peers' references. What can remain are, for example,
    // references counted for this process itself, which no connection stands for.
    exports.swap(exports_);
    exportIds_.clear();
    listenFd_ = -1;
  }
  for (auto& [id, e] : exports) e.identity->Release();
}

void Endpoint::acceptLoop() {
  setCurrentThreadName("objcall-accept");
  for (;;) {
    // Waits without a limit on the listening socket and on the pipe that stop() writes to.
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A client may vanish between poll and accept; that must not end the loop.
    if (fd < 0) continue;
    CallerIdentity peer;
    const bool known = peerCredentials(fd, peer);
    const HRESULT verdict = known && admitted(peer.uid) ? hr::S_OK_ : hr::E_ACCESSDENIED_;
    PayloadWriter w;
    w.i32(verdict);
    if (hrFailed(verdict) || !sendFrame(fd, FrameType::Welcome, 0, w)) {
      ::close(fd);
      continue;
    }
    adopt(fd, peer);
  }
}

// Takes ownership of the descriptor for both accepted and outgoing connections and queues the
// first read. If the endpoint is stopping, the local shared_ptr is the last one and closes the
// socket on return.
void Endpoint::adopt(int fd, const CallerIdentity& peer) {
  auto c = std::make_shared<Connection>(fd, peer);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return;  // stopping: nothing may outlive the stop
    all_.insert(c);
    auto& primary = connections_[peer.pid];
    // A working connection to the pid stays the one used for calls; the new one replaces it only
    // if it is missing or dead.
    if (!primary || !primary->alive()) primary = c;
    ++readers_;
  }
  dispatch(Task{c, {}, {}, true});
}

// One thread at a time reads a connection. Answers are delivered to their waiting callers and
// reading goes on; for any other frame the reading passes to another task, and this thread leaves
// the loop after serving. The code behind the loop thus runs once, in whichever thread finds the
// stream ended or broken.
void Connection::readLoop() {
  Endpoint& e = Endpoint::get();
  for (;;) {
    FrameHeader h;
    Payload p;
    if (!readFrame([this](void* b, size_t n) { return readExact(fd_, b, n); }, h, p)) break;
    if (h.type == FrameType::Welcome) break;
    if (h.type == FrameType::Return) {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = pending_.find(h.callId);
      if (it == pending_.end()) break;  // an answer nobody asked for
      it->second->reply = std::move(p);
      it->second->finished = true;
      it->second->done.notify_one();
      pending_.erase(it);
      continue;
    }
    // The next frame is read by another call thread while this one serves, so the serving
    // thread needs no hand-over and a call back into this process still finds a reader.
    e.dispatch(Task{shared_from_this(), {}, {}, true});
    Task task{shared_from_this(), h, std::move(p)};
    e.serve(task);
    return;
  }
  // The peer's references go before its pending calls fail, so a caller that sees the failure
  // sees the references gone too.
  shutdown();
  e.connectionClosed(shared_from_this());
  fail();
  e.readerEnded();
}

void Endpoint::connectionClosed(const std::shared_ptr<Connection>& c) {
  // A process may have several connections, and its references belong to the process. They are
  // dropped only when no other live connection to that pid is left.
  bool gone = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    all_.erase(c);
    auto it = connections_.find(c->pid());
    if (it != connections_.end() && it->second == c) connections_.erase(it);
    for (const auto& other : all_)
      if (other->pid() == c->pid() && other->alive()) gone = false;
  }
  if (gone) dropReferencesOf(c->pid());
}

// Finds or makes the connection to a process. Without one in the table, it looks for the pid's
// socket in the lookup folders, connects, checks who answers and waits for the Welcome frame
// before the connection is adopted.
HRESULT Endpoint::connectTo(int32_t pid, std::shared_ptr<Connection>& out) {
  if (pid <= 0 || pid == selfPid()) return hr::E_INVALIDARG_;
  if (!ensureStarted()) return hr::RPC_S_SERVER_UNAVAILABLE_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = connections_.find(pid);
    if (it != connections_.end() && it->second->alive()) {
      out = it->second;
      return hr::S_OK_;
    }
  }
  // The socket lies in the folder of the process's uid; a folder we may not enter is a refusal.
  std::string path;
  bool denied = false;
  for (const std::string& folder : lookupFolders()) {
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
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errnoResult(errno);
  // Closes the socket on every early return. In calls such as failWith(errnoResult(errno)) the
  // argument is evaluated first, so close cannot change the error reported.
  auto failWith = [fd](HRESULT h) {
    ::close(fd);
    return h;
  };
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return failWith(errnoResult(errno));
  // The server must be the process we asked for, of a uid we may talk to.
  CallerIdentity peer;
  // The file name alone proves nothing about the listener, so the pid the kernel reports must
  // match the one asked for.
  if (!peerCredentials(fd, peer) || peer.pid != pid) return failWith(hr::RPC_S_SERVER_UNAVAILABLE_);
  if (!admitted(peer.uid)) return failWith(hr::E_ACCESSDENIED_);
  timeval limit{kHandshakeSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  FrameHeader h;
  Payload p;
  int32_t verdict = 0;
  if (!readFrame([fd](void* b, size_t n) { return readExact(fd, b, n); }, h, p) || h.type != FrameType::Welcome) {
    // A refusing server closes without a word only when it could not even answer.
    return failWith(hr::RPC_S_SERVER_UNAVAILABLE_);
  }
  PayloadReader r = p.reader();
  if (!r.i32(verdict) || !r.atEnd()) return failWith(hr::RPC_S_SERVER_UNAVAILABLE_);
  if (hrFailed(verdict)) return failWith(verdict);
  // A zero timeout means no limit. With the handshake limit left in place, a connection idle for
  // 30 seconds would look broken to its reader.
  limit = timeval{0, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  adopt(fd, peer);
  // Looked up again because adopt() may have kept a connection the peer opened meanwhile, or
  // refused ours during a stop, in which case no entry is found.
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = connections_.find(pid);
  if (it == connections_.end()) return hr::RPC_S_SERVER_UNAVAILABLE_;
  out = it->second;
  return hr::S_OK_;
}

std::vector<std::string> Endpoint::lookupFolders() {
  // Our own uid first, then root's, then the admitted ones, then the rest: a process of a uid we
  // do not trust cannot hide a registration of a trusted one.
  std::vector<uint32_t> order{static_cast<uint32_t>(::geteuid()), 0};
  std::set<uint32_t> rest;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    order.insert(order.end(), extraUids_.begin(), extraUids_.end());
  }
  if (DIR* d = ::opendir(baseFolder().c_str())) {
    while (dirent* e = ::readdir(d)) {
      char* end = nullptr;
      const unsigned long uid = std::strtoul(e->d_name, &end, 10);
      // Folder names that are not entirely a decimal number within 32 bits are skipped, which also
      // drops "." and "..".
      if (end != e->d_name && *end == 0 && uid <= UINT32_MAX) rest.insert(static_cast<uint32_t>(uid));
    }
    ::closedir(d);
  }
  std::vector<std::string> folders;
  std::set<uint32_t> seen;
  for (uint32_t uid : order)
    if (seen.insert(uid).second) folders.push_back(uidFolder(uid));
  for (uint32_t uid : rest)
    if (seen.insert(uid).second) folders.push_back(uidFolder(uid));
  return folders;
}

// ---- exports ----

HRESULT Endpoint::exportObject(IUnknown* object, int32_t forPid, uint64_t& id) {
  if (!ensureStarted()) return hr::RPC_S_SERVER_UNAVAILABLE_;
  void* raw = nullptr;
  const HRESULT h = object->QueryInterface(IID_IUnknown_, &raw);
  if (hrFailed(h)) return h;
  auto* identity = static_cast<IUnknown*>(raw);
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = exportIds_.find(identity);
    if (it != exportIds_.end()) {
      known = true;
      id = it->second;
    } else {
      id = nextExport_++;
      exportIds_[identity] = id;
      exports_[id] = Export{identity, {}};  // keeps the reference QueryInterface gave
    }
    ++exports_[id].refs[forPid];
  }
  // The existing entry already owns a reference, so the one just obtained by QueryInterface is
  // surplus.
  if (known) identity->Release();
  return hr::S_OK_;
}

// Returns the object with an added reference, but only if the given process has one counted; a
// guessed id thus leads nowhere. The added reference keeps the object alive even if the peer's
// Release frame is served on another thread meanwhile.
IUnknown* Endpoint::heldBy(uint64_t id, int32_t pid) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = exports_.find(id);
  if (it == exports_.end() || !it->second.refs.count(pid)) return nullptr;
  it->second.identity->AddRef();
  return it->second.identity;
}

// If a peer holding 2 gives back 5, min() takes 2 off, the count reaches 0 and the peer's entry
// goes. When no process is left, the export itself ends.
void Endpoint::releaseReferences(uint64_t id, int32_t pid, uint32_t count) {
  IUnknown* last = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = exports_.find(id);
    if (it == exports_.end()) return;
    auto ref = it->second.refs.find(pid);
    if (ref == it->second.refs.end()) return;
    // A peer never gives back more than it holds.
    ref->second -= std::min(count, ref->second);
    if (ref->second == 0) it->second.refs.erase(ref);
    if (it->second.refs.empty()) {
      last = it->second.identity;
      exportIds_.erase(last);
      exports_.erase(it);
    }
  }
  // Outside the lock, since the object's destructor may release proxies or exports of its own.
  if (last) last->Release();
}

void Endpoint::dropReferencesOf(int32_t pid) {
  std::vector<IUnknown*> last;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = exports_.begin(); it != exports_.end();) {
      it->second.refs.erase(pid);
      if (it->second.refs.empty()) {
        last.push_back(it->second.identity);
        exportIds_.erase(it->second.identity);
        it = exports_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (IUnknown* o : last) o->Release();
}

// Lets a holder pass its object on to a third process: the owner counts a reference for the
// receiver. The sender must hold one itself, which the first lookup checks.
HRESULT Endpoint::handOff(uint64_t id, int32_t fromPid, int32_t toPid) {
  IUnknown* held = heldBy(id, fromPid);
  if (!held) return hr::RPC_E_DISCONNECTED_;
  held->Release();
  // The receiver's references go when it does, so we must see it go: connect first.
  if (toPid != selfPid()) {
    std::shared_ptr<Connection> c;
    const HRESULT h = connectTo(toPid, c);
    if (hrFailed(h)) return h;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Searched again, because the lock was not held while connecting and the export may have ended
  // since.
  auto it = exports_.find(id);
  if (it == exports_.end()) return hr::RPC_E_DISCONNECTED_;
  ++it->second.refs[toPid];
  return hr::S_OK_;
}

// An object of this process has come back, so the caller gets the real object and no proxy. heldBy
// adds the caller's reference before the counted one is given up; in the reverse order the object
// could be destroyed in between.
HRESULT Endpoint::takeHomeReference(uint64_t id, IUnknown** object) {
  const int32_t self = selfPid();
  IUnknown* identity = heldBy(id, self);
  if (!identity) return hr::RPC_E_DISCONNECTED_;
  releaseReferences(id, self, 1);
  *object = identity;
  return hr::S_OK_;
}

// Keeps one proxy per remote object, so that equal objects compare equal by pointer. The
// connection is made before proxiesMutex_ is taken, as a handshake can last many seconds.
HRESULT Endpoint::proxyFor(const ObjectRef& ref, IUnknown** object) {
  std::shared_ptr<Connection> c;
  const HRESULT h = connectTo(ref.pid, c);
  if (hrFailed(h)) return h;
  std::lock_guard<std::mutex> lock(proxiesMutex_);
  ProxyManager*& slot = proxies_[{ref.pid, ref.exportId}];
  // A proxy on a dead connection is not reused, since the owner may have dropped its references.
  // Its holders keep it, but the slot goes to a new proxy, which begins with one local and one
  // remote reference.
  if (slot && slot->connection_->alive() && slot->adopt(ref.iid)) {
    *object = slot;
    return hr::S_OK_;
  }
  auto* m = new ProxyManager(ref.pid, ref.exportId, c);
  m->know(ref.iid);
  slot = m;
  *object = m;
  return hr::S_OK_;
}

// ---- incoming frames ----

void Endpoint::dispatch(Task task) {
  std::unique_lock<std::mutex> lock(poolMutex_);
  tasks_.push_back(std::move(task));
  // Tasks still waiting in the queue count against the idle threads. With 2 idle threads and 2
  // tasks not yet picked up, a third task gives 3 > 2 and starts a thread; a plain check for idle
  // threads would leave it waiting behind calls that may depend on it.
  if (tasks_.size() > idle_ && threads_ < kMaxCallThreads) {
    ++threads_;
    lock.unlock();
    std::thread([this] { runCalls(); }).detach();
    return;
  }
  poolWake_.notify_one();
}

void Endpoint::runCalls() {
  setCurrentThreadName("objcall-call");
  // Served calls run in the multithreaded apartment. There is no matching leave, because the loop
  // below does not end.
  coInitializeEx(true);
  for (;;) {
    std::unique_lock<std::mutex> lock(poolMutex_);
    ++idle_;
    poolWake_.wait(lock, [&] { return !tasks_.empty(); });
    --idle_;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    if (task.read)
      task.connection->readLoop();
    else
      serve(task);
  }
}

// Sends what a served method answers as the Return frame for its call id. The plain reference is
// enough: the sink lives inside serve(), whose task holds the connection.
class ConnectionSink final : public ReplySink {
 public:
  ConnectionSink(Connection& c, uint64_t callId) : c_(c), callId_(callId) {}
  void send(PayloadWriter& w) override { c_.post(FrameType::Return, callId_, w); }

 private:
  Connection& c_;
  uint64_t callId_;
};

// Carries out one request of a peer. Requests that cannot be parsed end the connection at the
// bottom, while well-formed ones that fail are answered with a result. The caller's identity is
// set for the whole duration, so currentCaller() works inside the called method.
void Endpoint::serve(Task& task) {
  const std::shared_ptr<Connection>& c = task.connection;
  const CallerScope caller(&c->peer());
  const int32_t pid = c->pid();
  const uint64_t callId = task.header.callId;
  PayloadReader r = task.payload.reader();
  bool wellFormed = true;
  switch (task.header.type) {
    case FrameType::Call: {
      uint64_t id = 0;
      GUID iid{};
      int32_t method = 0;
      if (!r.id(id) || !r.guid(iid) || !r.i32(method)) {
        wellFormed = false;
        break;
      }
      IUnknown* identity = heldBy(id, pid);
      if (!identity) {
        reply(c, callId, hr::RPC_E_DISCONNECTED_);
        break;
      }
      const InterfaceDesc* desc = findInterface(iid);
      void* object = nullptr;
      // An interface needs both a description here and support by the object; without a
      // description there is no code to unpack its arguments.
      const HRESULT h = desc ? identity->QueryInterface(iid, &object) : hr::E_NOINTERFACE_;
      identity->Release();
      if (hrFailed(h)) {
        reply(c, callId, h);
      } else if (method < 0 || static_cast<uint32_t>(method) >= desc->methodCount) {
        reply(c, callId, hr::RPC_S_PROCNUM_OUT_OF_RANGE_);
      } else {
        ConnectionSink sink(*c, callId);
        // The reader now stands behind id, interface and method number, where the arguments begin.
        // The reply goes through the sink; false means the arguments were malformed.
        wellFormed = desc->serve(object, static_cast<uint32_t>(method), r, pid, sink);
      }
      // Also reached when the method number was refused; object is null if the interface was.
      if (object) static_cast<IUnknown*>(object)->Release();
      break;
    }
    case FrameType::Release: {
      uint64_t id = 0;
      int32_t count = 0;
      // A negative count must be stopped here: -1 cast to unsigned is 4294967295, which would take
      // away all the peer's references. This frame gets no answer.
      wellFormed = r.id(id) && r.i32(count) && r.atEnd() && count > 0;
      if (wellFormed) releaseReferences(id, pid, static_cast<uint32_t>(count));
      break;
    }
    case FrameType::QueryInterface: {
      uint64_t id = 0;
      GUID iid{};
      if (!r.id(id) || !r.guid(iid) || !r.atEnd()) {
        wellFormed = false;
        break;
      }
      IUnknown* identity = heldBy(id, pid);
      HRESULT h = hr::RPC_E_DISCONNECTED_;
      if (identity) {
        void* object = nullptr;
        h = findInterface(iid) ? identity->QueryInterface(iid, &object) : hr::E_NOINTERFACE_;
        // The query is only a test. The peer's counted reference is on the identity and covers
        // every interface, so nothing more is kept.
        if (object) static_cast<IUnknown*>(object)->Release();
        identity->Release();
      }
      reply(c, callId, h);
      break;
    }
    case FrameType::HandOff: {
      uint64_t id = 0;
      int32_t to = 0;
      if (!r.id(id) || !r.i32(to) || !r.atEnd()) {
        wellFormed = false;
        break;
      }
      reply(c, callId, handOff(id, pid, to));
      break;
    }
    case FrameType::GetClassObject: {
      GUID classId{}, iid{};
      if (!r.guid(classId) || !r.guid(iid) || !r.atEnd()) {
        wellFormed = false;
        break;
      }
      IUnknown* object = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [cookie, entry] : classes_)
          if (entry.object && entry.classId == classId) {
            object = entry.object;
            // Taken under the lock, so a revoke on another thread cannot release the object first.
            object->AddRef();
            break;
          }
      }
      HRESULT h = hr::REGDB_E_CLASSNOTREG_;
      ObjectRef ref;
      if (object) {
        void* typed = nullptr;
        h = object->QueryInterface(iid, &typed);
        if (!hrFailed(h)) {
          h = marshalObject(static_cast<IUnknown*>(typed), pid, ref);
          // marshalObject fills in IUnknown. With the queried interface instead, the receiver's
          // proxy knows it from the start and need not ask for it.
          ref.iid = iid;
          static_cast<IUnknown*>(typed)->Release();
        }
        object->Release();
      }
      PayloadWriter w;
      w.i32(h);
      if (!hrFailed(h)) w.object(&ref);
      c->post(FrameType::Return, callId, w);
      break;
    }
    default:
      wellFormed = false;
  }
  // After bytes that make no sense the stream cannot be relied on. Shutting it down makes the
  // reading thread clean up.
  if (!wellFormed) c->shutdown();
}

// ---- class objects ----

HRESULT Endpoint::registerClassObject(const GUID& classId, void* classObject, uint32_t* cookie) {
  if (!classObject || !cookie) return hr::E_INVALIDARG_;
  auto* object = static_cast<IUnknown*>(classObject);
  // Registering the shared marshaller needs neither a running endpoint nor a class file. It is
  // stored as null, which the class lookups pass over.
  const bool marshaler = object == &marshaler_;
  if (!marshaler) {
    if (!ensureStarted()) return hr::RPC_S_SERVER_UNAVAILABLE_;
    object->AddRef();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    *cookie = nextCookie_++;
    classes_[*cookie] = ClassEntry{classId, marshaler ? nullptr : object};
  }
  // Written after the table entry, so a process that finds the file can already be served.
  if (!marshaler) writeClassFile(classId);
  return hr::S_OK_;
}

HRESULT Endpoint::revokeClassObject(uint32_t cookie) {
  ClassEntry entry{};
  bool stillServed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = classes_.find(cookie);
    if (it == classes_.end()) return hr::CO_E_OBJNOTREG_;
    entry = it->second;
    classes_.erase(it);
    // The same class may be registered more than once. Its file stays until the last of these
    // registrations is revoked.
    for (auto& [c, other] : classes_)
      if (other.object && other.classId == entry.classId) stillServed = true;
  }
  if (entry.object) {
    if (!stillServed) removeClassFile(entry.classId);
    entry.object->Release();
  }
  return hr::S_OK_;
}

void Endpoint::writeClassFile(const GUID& classId) {
  const std::string path = folder_ + "/" + classFileName(classId);
  // Written under a name of its own and then renamed, so a reader sees either the old file or the
  // complete new one, and not an empty one.
  const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << ::getpid() << "\n";
  }
  ::chmod(temporary.c_str(), 0600);
  ::rename(temporary.c_str(), path.c_str());
}

void Endpoint::removeClassFile(const GUID& classId) {
  // Only our own registration: a later process may have taken the name over.
  const std::string path = folder_ + "/" + classFileName(classId);
  std::ifstream in(path);
  long pid = 0;
  if (in >> pid && pid == ::getpid()) ::unlink(path.c_str());
}

// Serves a class of this process directly, without a proxy. Otherwise it walks the class files in
// lookup order and moves on past stale files, unreachable processes and classes revoked meanwhile.
// The caller passes a non-null object that is already set to null.
HRESULT Endpoint::getClassObject(const GUID& classId, const GUID& iid, void** object) {
  IUnknown* local = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [cookie, entry] : classes_)
      if (entry.object && entry.classId == classId) {
        local = entry.object;
        local->AddRef();
        break;
      }
  }
  if (local) {
    const HRESULT h = local->QueryInterface(iid, object);
    local->Release();
    return h;
  }
  if (!ensureStarted()) return hr::REGDB_E_CLASSNOTREG_;
  bool denied = false;
  for (const std::string& folder : lookupFolders()) {
    const std::string path = folder + "/" + classFileName(classId);
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
      if (errno == EACCES) denied = true;
      continue;
    }
    // Our own pid is skipped because the table was searched above. Signal 0 sends nothing and only
    // tests for the process; ESRCH alone means it is gone, whereas EPERM means it exists under
    // another uid.
    long pid = 0;
    const bool read = std::fscanf(f, "%ld", &pid) == 1;
    std::fclose(f);
    // A registration whose process is gone is ignored.
    if (!read || pid <= 0 || pid > INT32_MAX || pid == ::getpid() || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
      continue;
    std::shared_ptr<Connection> c;
    HRESULT h = connectTo(static_cast<int32_t>(pid), c);
    if (h == hr::E_ACCESSDENIED_) denied = true;
    if (hrFailed(h)) continue;
    PayloadWriter w;
    w.guid(classId);
    w.guid(iid);
    Payload answer;
    h = c->call(FrameType::GetClassObject, w, answer);
    if (hrFailed(h)) continue;
    PayloadReader r = answer.reader();
    int32_t result = 0;
    if (!r.i32(result)) continue;
    if (result == hr::REGDB_E_CLASSNOTREG_) continue;  // revoked meanwhile
    // Any other failure is the class's own answer, such as an unsupported interface, and ends the
    // search.
    if (hrFailed(result)) return result;
    ObjectRef ref;
    bool present = false;
    if (!r.object(ref, present) || !present || !r.atEnd()) return hr::RPC_S_CALL_FAILED_;
    IUnknown* unknown = nullptr;
    h = unmarshalObject(ref, &unknown);
    if (hrFailed(h)) return h;
    h = unknown->QueryInterface(iid, object);
    unknown->Release();
    return h;
  }
  return denied ? hr::E_ACCESSDENIED_ : hr::REGDB_E_CLASSNOTREG_;
}

}  // namespace

// ---- proxies ----

ProxyManager::~ProxyManager() {
  // The remote references go back in a single frame with id 0, for which no answer is awaited. On
  // a dead connection nothing is sent, as the owner drops the references of a vanished peer
  // itself.
  for (auto& [iid, proxy] : interfaces_) delete proxy.first;
  const uint32_t refs = remoteRefs_.load();
  if (refs > 0 && connection_->alive()) {
    PayloadWriter w;
    w.id(exportId_);
    w.i32(static_cast<int32_t>(refs));
    connection_->post(FrameType::Release, 0, w);
  }
}

uint32_t ProxyManager::Release() {
  const uint32_t n = refs_.fetch_sub(1) - 1;
  if (n == 0) {
    // Must come before the delete: proxyFor reads the slot under the same mutex that proxyGone
    // takes, so it cannot reach freed memory.
    Endpoint::get().proxyGone(this);
    delete this;
  }
  return n;
}

// Answers from what is known locally first: the identity, then proxies already made, then
// interfaces the owner has confirmed. Only an unknown interface costs a round trip, and mutex_ is
// not held during it.
HRESULT ProxyManager::QueryInterface(const GUID& iid, void** object) {
  if (!object) return hr::E_POINTER_;
  *object = nullptr;
  if (iid == IID_IUnknown_ || iid == IID_ProxyManager_) {
    AddRef();
    *object = static_cast<IUnknown*>(this);
    return hr::S_OK_;
  }
  const InterfaceDesc* desc = findInterface(iid);
  if (!desc) return hr::E_NOINTERFACE_;
  bool known;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = interfaces_.find(iid);
    if (it != interfaces_.end()) {
      AddRef();
      *object = it->second.second;
      return hr::S_OK_;
    }
    known = known_.count(iid) > 0;
  }
  if (!known) {
    PayloadWriter w;
    w.id(exportId_);
    w.guid(iid);
    Payload answer;
    HRESULT h = connection_->call(FrameType::QueryInterface, w, answer);
    if (hrFailed(h)) return h;
    PayloadReader r = answer.reader();
    int32_t result = 0;
    if (!r.i32(result) || !r.atEnd()) return hr::RPC_S_CALL_FAILED_;
    if (hrFailed(result)) return result;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  known_.insert(iid);
  auto& entry = interfaces_[iid];
  // Another thread may have made this proxy while the lock was free. Checking again keeps one
  // proxy per interface, so the pointer stays the same.
  if (!entry.first) entry.first = desc->makeProxy(this, &entry.second);
  AddRef();
  *object = entry.second;
  return hr::S_OK_;
}

// Turns an object into a reference that destPid can use. A local object is exported; a proxy is
// handed off by its owner, so calls do not pass through this process. If process 200 sends 300 its
// proxy for export 7 of process 100, it asks 100 to count a reference for 300 and returns {100,
// 7}, and 300 then talks to 100 directly.
HRESULT marshalObject(IUnknown* object, int32_t destPid, ObjectRef& ref) {
  void* raw = nullptr;
  if (!hrFailed(object->QueryInterface(IID_ProxyManager_, &raw))) {
    // The pointer was handed out as an IUnknown*, so the cast goes back through that type.
    auto* m = static_cast<ProxyManager*>(static_cast<IUnknown*>(raw));
    // The owner counts a reference for the receiver before it gets one from us.
    PayloadWriter w;
    w.id(m->exportId_);
    w.i32(destPid);
    Payload answer;
    HRESULT h = m->connection_->call(FrameType::HandOff, w, answer);
    if (!hrFailed(h)) {
      PayloadReader r = answer.reader();
      int32_t result = 0;
      h = r.i32(result) && r.atEnd() ? result : hr::RPC_S_CALL_FAILED_;
    }
    ref = ObjectRef{m->owner_, m->exportId_, IID_IUnknown_};
    m->Release();
    return h;
  }
  Endpoint& e = Endpoint::get();
  uint64_t id = 0;
  const HRESULT h = e.exportObject(object, destPid, id);
  if (hrFailed(h)) return h;
  ref = ObjectRef{e.selfPid(), id, IID_IUnknown_};
  return hr::S_OK_;
}

// Uses up the one reference counted for this process, so a given ObjectRef must be turned into an
// object once, not repeatedly.
HRESULT unmarshalObject(const ObjectRef& ref, IUnknown** object) {
  *object = nullptr;
  Endpoint& e = Endpoint::get();
  if (ref.pid == e.selfPid()) return e.takeHomeReference(ref.exportId, object);
  return e.proxyFor(ref, object);
}

int32_t proxyOwner(ProxyManager* m) { return m->owner_; }

// Writes the start of a Call frame in the order serve() reads it: export id, interface, method
// number. The arguments follow.
void beginCall(ProxyManager* m, PayloadWriter& w, const GUID& iid, uint32_t method) {
  w.id(m->exportId_);
  w.guid(iid);
  w.i32(static_cast<int32_t>(method));
}

HRESULT proxyCall(ProxyManager* m, PayloadWriter& w, Payload& reply) {
  return m->connection_->call(FrameType::Call, w, reply);
}

HRESULT proxyQueryInterface(ProxyManager* m, const GUID& iid, void** object) { return m->QueryInterface(iid, object); }
uint32_t proxyAddRef(ProxyManager* m) { return m->AddRef(); }
uint32_t proxyRelease(ProxyManager* m) { return m->Release(); }

void registerInterface(const InterfaceDesc& desc) {
  std::lock_guard<std::mutex> lock(interfacesMutex());
  // Only the address is stored, so the description must outlive its use here. A second
  // registration of the same interface is ignored, as emplace keeps the first.
  interfaces().emplace(desc.iid, &desc);
}

const InterfaceDesc* findInterface(const GUID& iid) {
  std::lock_guard<std::mutex> lock(interfacesMutex());
  auto it = interfaces().find(iid);
  return it == interfaces().end() ? nullptr : it->second;
}

}  // namespace objcall

HRESULT startObjectCalls() { return objcall::Endpoint::get().start(); }
void stopObjectCalls() { objcall::Endpoint::get().stop(); }
void admitPeerUid(uint32_t uid) { objcall::Endpoint::get().admit(uid); }

bool currentCaller(CallerIdentity& caller) {
  // On a thread that is not serving a peer's request there is no caller, and the argument is left
  // untouched.
  if (!objcall::tCaller) return false;
  caller = *objcall::tCaller;
  return true;
}

HRESULT coGetClassObject(const GUID& classId, const GUID& iid, void** object) {
  if (!object) return hr::E_POINTER_;
  *object = nullptr;
  return objcall::Endpoint::get().getClassObject(classId, iid, object);
}

std::u16string stringFromClsid(const GUID& g) {
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  // 32 hex digits, 4 dashes and 2 braces make 38 characters; the 39th byte of the buffer is the
  // terminating zero, which is not copied.
  return std::u16string(text, text + 38);
}

// Accepts the braced form with digits in either case and nothing before or after it. classId is
// written only once the whole text has passed, so it keeps its value on failure.
HRESULT clsidFromString(const char16_t* text, GUID& classId) {
  if (!text) return hr::CO_E_CLASSSTRING_;
  // Digits per group and where the dashes stand.
  static constexpr int kDigits[] = {8, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2};
  static constexpr bool kDashAfter[] = {true, true, true, false, true, false, false, false, false, false, false};
  const char16_t* p = text;
  if (*p++ != u'{') return hr::CO_E_CLASSSTRING_;
  uint64_t values[11];
  for (int i = 0; i < 11; ++i) {
    uint64_t v = 0;
    // Text that is too short is caught here: its terminating zero is no hex digit, so reading
    // stops there.
    for (int d = 0; d < kDigits[i]; ++d, ++p) {
      const char16_t c = *p;
      int digit;
      if (c >= u'0' && c <= u'9') digit = c - u'0';
      else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
      else return hr::CO_E_CLASSSTRING_;
      v = v * 16 + static_cast<uint64_t>(digit);
    }
    values[i] = v;
    // The fourth group of the text covers two bytes and the fifth covers six, hence a dash after
    // the fifth value and none after the fourth.
    if (kDashAfter[i] && *p++ != u'-') return hr::CO_E_CLASSSTRING_;
  }
  if (*p++ != u'}' || *p != 0) return hr::CO_E_CLASSSTRING_;
  classId.Data1 = static_cast<uint32_t>(values[0]);
  classId.Data2 = static_cast<uint16_t>(values[1]);
  classId.Data3 = static_cast<uint16_t>(values[2]);
  for (int i = 0; i < 8; ++i) classId.Data4[i] = static_cast<uint8_t>(values[3 + i]);
  return hr::S_OK_;
}

}  // namespace pal
