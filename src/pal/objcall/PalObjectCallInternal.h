// The parts of the object-call system that its sources share: connections, the endpoint with its
// poller and call threads, the export table, the class registry and the run folders.
//
// Reading a connection: at most one thread reads a connection at a time. A thread waiting for a
// reply reads its own connection while it waits: replies for other waiting threads are handed to
// them, a callback of its own call chain is served on the spot, other calls go to the call
// threads. A call thread that reads a call serves it at once and hands the reading on only when
// another frame is already there or the call takes longer than a tick. A connection nobody reads
// for a tick is watched by the poller, which starts a reader when bytes arrive.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "pal/objcall/PalObjectCall.h"
#include "pal/objcall/PalObjectCallFrame.h"
#include "pal/objcall/PalObjectCallInterface.h"
#include "pal/objcall/PalComApartment.h"

namespace pal::objcall {

using Clock = std::chrono::steady_clock;

// Limits per peer process; going past one is refused and logged.
inline constexpr uint32_t kMaxConnectionsPerPeer = 20;
inline constexpr uint32_t kMaxCallsPerPeer = 64;
inline constexpr size_t kMaxUnsentBytesPerPeer = size_t{96} << 20;
// A connection unread for this long is handed to the poller; a call served for this long hands
// the reading of its connection to another thread.
inline constexpr auto kTick = std::chrono::milliseconds(2);
// How long a receive waits before the reader checks whether it is still needed.
inline constexpr int kIdleReadMs = 200;
// Making a connection to another process, handshake included.
inline constexpr int kConnectMs = 3000;
// The call threads: enough for any burst of nested calls and callbacks; past kMaxCallThreads only
// peers with few tasks pooled get a thread, up to kReserveThreads more, and never beyond.
inline constexpr uint32_t kMaxCallThreads = 1024;
inline constexpr uint32_t kReserveThreads = 256;
// Connections this process makes to one peer for calls of several threads at once.
inline constexpr uint32_t kCallConnections = 8;

// Keys of the poller's events besides the connections' serials.
inline constexpr uint64_t kListenKey = 1;
inline constexpr uint64_t kDoorKeyBit = uint64_t{1} << 63;  // | the door's socket
// How long a knock at a door waits for its process's admission.
inline constexpr int kAdmitWaitMs = 1000;

HRESULT errnoResult(int e);
// The accepting side's verdict, on a new connection; on an established one it ends that
// connection alone (the peer process stays).
bool sendWelcome(int fd, HRESULT verdict);
// The client's side: the verdict of the welcome on `fd`, read to its last byte and no further.
HRESULT readWelcome(int fd, Clock::time_point deadline);
void logRefusal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The call chain of the calling thread: that of the call it serves, else its own.
uint64_t currentChain();
class ChainScope {
 public:
  explicit ChainScope(uint64_t chain);
  ~ChainScope();

 private:
  uint64_t previous_;
};

// What one peer process may still use.
struct PeerState {
  int32_t pid = 0;
  std::atomic<uint32_t> connections{0};
  std::atomic<uint32_t> calls{0};
  std::atomic<size_t> unsent{0};
  uint32_t pooled = 0;  // its calls running on or waiting for call threads; under the pool's lock
};

class Connection;
using ConnectionPtr = std::shared_ptr<Connection>;
// The connection whose call the calling thread serves; null outside an incoming call.
Connection* servingConnection();

// A thread waiting for the answer to a call.
struct Waiter {
  uint64_t id = 0;
  uint64_t chain = 0;
  std::atomic<uint32_t> signal{0};  // set when done or offered the reading
  bool done = false;
  HRESULT failure = hr::S_OK_;
  Frame reply;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(int fd, const CallerIdentity& peer, std::shared_ptr<PeerState> state, uint64_t serial);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const CallerIdentity& peer() const { return peer_; }
  int32_t pid() const { return peer_.pid; }
  int fd() const { return fd_; }
  uint64_t serial() const { return serial_; }
  PeerState& peerState() { return *state_; }
  bool alive();
  // Threads that chose this connection for their calls (Endpoint::connectionFor) and have not
  // left it (leave).
  uint32_t callers() const { return callers_.load(std::memory_order_relaxed); }
  void join() { ++callers_; }
  // Joins only a connection nobody else calls on; false when another thread got there first.
  bool joinAlone() {
    uint32_t none = 0;
    return callers_.compare_exchange_strong(none, 1);
  }
  void leave() { --callers_; }
  // Calls read from the connection whose answers are not sent yet.
  void callBegun() { ++calls_; }
  void callEnded() { --calls_; }
  // Answers this connection still owes its peer (calls read and not answered, answers queued),
  // `ownCall` less when the calling thread serves one of them; none once it is dead.
  bool owesAnswers(bool ownCall);
  // Makes an idle connection dead for every use: nobody reads, calls or waits on it, none of its
  // calls is served, no bytes wait in either direction. `since` is when it was last used; false,
  // and the connection untouched, when it is not idle.
  bool takeIfIdle(Clock::time_point& since);
  // When it was last used, for choosing the idlest; false when it is in use.
  bool idleSince(Clock::time_point& since) { return checkIdle(since, false); }

  // Ends the connection: the reader sees its end and fails what is pending.
  void shutdown();
  // Sends a request and waits for its answer, reading the connection meanwhile.
  HRESULT call(FrameType type, const PayloadWriter& payload, Frame& reply);
  // Sends a frame that needs no answer, or an answer. Never waits for the peer to read: what does
  // not fit into the socket is queued within the peer's limit.
  bool post(FrameType type, uint64_t callId, const PayloadWriter& payload);

  // The reading of a connection by a call thread, until nobody needs it read.
  void readAsCallThread();
  // The poller's part: a tick has passed; true while the connection needs further ticks.
  bool tick(Clock::time_point now);
  // The poller saw the socket readable or writable.
  void pollerReady(bool readable, bool writable);
  // Marks the connection closed once: references of the peer go, then waiters fail. With
  // `peerGone` (the peer ended it) the peer's other connections close first.
  void close(bool peerGone = false);

 private:
  using WakeList = std::vector<std::atomic<uint32_t>*>;
  bool checkIdle(Clock::time_point& since, bool take);
  enum class Read : uint8_t { Frame, Wait, End, Malformed };
  Read readFrame(Frame& frame);
  void readLoop(std::unique_lock<std::mutex>& lock, Waiter* self);
  bool deliver(Frame& frame, Waiter* self, WakeList& wake);
  // Serves or hands on an incoming call; false when this thread no longer reads.
  bool handleCall(Frame& frame, std::unique_lock<std::mutex>& lock, Waiter* self, WakeList& wake);
  void takeReading(std::unique_lock<std::mutex>& lock);
  void releaseReading(std::unique_lock<std::mutex>& lock, WakeList& wake);
  void waitForReply(Waiter& w, std::unique_lock<std::mutex>& lock);
  void updatePoller(std::unique_lock<std::mutex>& lock);
  bool send(const FrameHeader& header, const PayloadWriter& payload, bool mayBlock);
  bool queueBytes(const FramePiece* pieces, size_t count, size_t skip, bool front);
  bool sendPieces(const FramePiece* pieces, size_t count, bool mayBlock);
  void flushQueue(bool mayBlock);

  const int fd_;
  const CallerIdentity peer_;
  const std::shared_ptr<PeerState> state_;
  const uint64_t serial_;
  FrameAssembler assembler_;  // used by the reader only

  std::atomic<uint32_t> callers_{0};
  std::atomic<uint32_t> calls_{0};
  std::mutex mutex_;
  std::vector<Waiter*> waiters_;
  uint64_t nextCall_ = 1;
  // Written under mutex_; read without it by alive(), which every call asks.
  std::atomic<bool> dead_{false};
  bool closed_ = false;
  bool reading_ = false;
  bool watched_ = false;       // the poller waits for its bytes
  bool wantWritable_ = false;  // queued bytes wait for room in the socket
  bool readerPending_ = false;  // a call thread is on its way to read
  Clock::time_point unreadSince_{};
  // Bytes that did not fit into the socket, in order; `sending_` while a thread writes.
  std::deque<WipedBuffer> queue_;
  bool sending_ = false;
};

class ProxyManager;

class Endpoint final : public MarshalerRegistrar {
 public:
  static Endpoint& get();

  HRESULT start();
  void stop();
  // See pal::waitForServedCalls.
  bool waitForServedCalls(uint32_t ms);
  // Starts on first use, unless stopped on purpose.
  bool ensureStarted();
  int32_t selfPid() const { return selfPid_; }

  // Admission of peers.
  void admitProcess(int32_t pid);
  bool admitted(const CallerIdentity& peer);
  // As root: a second listening socket of this process in the folder of `uid`, for the processes
  // of that uid it admits, which cannot enter root's own folder. S_FALSE when there is one.
  HRESULT openDoor(uint32_t uid);
  // Admits `pid` (while it is the process that started at `started`) on the word of `voucher`, a
  // peer of root or of our own uid, which could reach us as that process anyway; as root, with a
  // door in the folder of its uid. E_ACCESSDENIED for any other voucher.
  HRESULT admitVouched(const CallerIdentity& voucher, int32_t pid, uint64_t started);
  // Before a reference to `owner`'s object goes to `receiver`: when they are of different uids and
  // the owner is not root, the receiver hears that we answer for the owner, which will reach it.
  void vouchForOwner(int32_t owner, int32_t receiver);

  // The connection used for calls to `pid`, made when there is none; with `fresh` a new one.
  HRESULT connectTo(int32_t pid, ConnectionPtr& out, bool fresh = false);
  // The connection for a call to the owner of `known`: the one whose call this thread serves, so
  // that a callback reaches the waiting caller; else one nobody waits on, made when there are
  // fewer than kCallConnections; else the least busy one. The caller has joined it.
  HRESULT connectionFor(const ConnectionPtr& known, ConnectionPtr& out);
  void connectionClosed(const ConnectionPtr& c, bool peerGone);
  // Serves one frame of `c` on the calling thread.
  // `counted`: the call counts against the peer's limit already.
  void serve(const ConnectionPtr& c, Frame& frame, bool counted);
  // Hands a call to the call threads, or refuses it past the peer's limit.
  void dispatchCall(const ConnectionPtr& c, Frame&& frame);
  // Starts a call thread reading `c`.
  void dispatchRead(const ConnectionPtr& c);
  // The poller must look at connections (one left unread, or bytes queued).
  void kickPoller();
  void watch(const Connection& c, bool readable, bool writable);

  // Exports (PalObjectCallExports.cpp).
  HRESULT exportObject(IUnknown* object, int32_t forPid, uint64_t& id);
  IUnknown* heldBy(uint64_t id, int32_t pid);
  void releaseReferences(uint64_t id, int32_t pid, uint32_t count);
  HRESULT handOff(uint64_t id, int32_t fromPid, int32_t toPid);
  HRESULT takeHomeReference(uint64_t id, IUnknown** object);
  void dropReferencesOf(int32_t pid);
  void releaseAllExports();
  // Forgets the export of `object` whoever holds it; false when it was not exported.
  bool disconnectObject(IUnknown* object);

  HRESULT proxyFor(const ObjectRef& ref, IUnknown** object);
  void proxyGone(ProxyManager* m);

  // Class objects (PalObjectCallClasses.cpp).
  HRESULT getClassObject(const GUID& classId, const GUID& iid, void** object);
  IUnknown* localClassObject(const GUID& classId);
  void revokeAllClasses();

  // MarshalerRegistrar
  HRESULT getClassObject(const GUID& interfaceId, void** classObject) override;
  HRESULT registerClassObject(const GUID& classId, void* classObject, uint32_t* cookie) override;
  HRESULT registerPSClsid(const GUID& interfaceId, const GUID&) override;
  HRESULT revokeClassObject(uint32_t cookie) override;

  const std::string& folder() const { return folder_; }
  std::vector<uint32_t> trustedUids();

 private:
  Endpoint();
  struct Export {
    IUnknown* identity;
    std::map<int32_t, uint32_t> refs;  // references held, by process
  };
  struct ClassEntry {
    GUID classId;
    IUnknown* object;  // null for a marshaller's stand-in
  };
  struct Task {
    ConnectionPtr connection;
    Frame frame;
    bool read = false;
  };

  // A connection through a door from a process not admitted yet: its launcher admits it as soon
  // as the start returns, which may be just after the process knocks.
  struct Knock {
    int fd;
    CallerIdentity peer;
    Clock::time_point until;
  };

  void pollLoop();
  // Gives freed memory back when due: the poller's time-out until then, else -1.
  int trimWhenDue(Clock::time_point now, Clock::time_point& lastTrim);
  void acceptReady(int listenFd, Clock::time_point now);
  // Welcomes or refuses a new connection; false when it waits for its admission.
  bool admit(int fd, const CallerIdentity& peer, bool known, bool door, Clock::time_point now);
  void recheckKnocks(Clock::time_point now);
  void setAccepting(bool on);
  void closeDoors();
  ConnectionPtr adopt(int fd, const CallerIdentity& peer);
  std::shared_ptr<PeerState> peerState(int32_t pid);
  // A reader that cannot have a thread at once waits before the calls.
  void enqueue(Task&& task, bool reader);
  void runCalls(Task first);
  void runTask(Task& task);
  // Whether a peer holding `held` connections may have one more with the descriptors left.
  bool descriptorsAllow(uint32_t held);
  // Makes room for a peer holding `held` connections: closes the idlest connection of the peer
  // that holds the most, when that one holds two or more and more than the newcomer would.
  bool evictForPeer(int32_t pid, uint32_t held);
  std::vector<std::string> lookupFolders();
  HRESULT classObjectIn(const std::string& folder, const GUID& classId, const GUID& iid, void** object, bool& denied);
  HRESULT classObjectOf(int32_t pid, const GUID& classId, const GUID& iid, void** object, bool& denied);
  // Asks the processes of other uids whose doors lie in our folder.
  HRESULT classObjectBehindDoors(const GUID& classId, const GUID& iid, void** object, bool& denied);
  void writeClassFile(const GUID& classId);
  void removeClassFile(const GUID& classId);

  class MarshalerClassObject final : public IUnknown {
   public:
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
  };

  const int32_t selfPid_;
  MarshalerClassObject marshaler_;
  std::mutex startMutex_;  // start and stop
  // Shared by the lookups of every call (exports, connections); changes take it whole.
  std::shared_mutex mutex_;
  bool running_ = false;
  bool stopped_ = false;
  int listenFd_ = -1;
  int epollFd_ = -1;
  int wakeFd_ = -1;  // made at the first start and never closed
  std::atomic<bool> pollerIdle_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> trimWanted_{false};  // connections closed since the last trim
  std::thread poller_;
  Clock::time_point acceptPausedUntil_{};
  std::string folder_, socketPath_;
  std::map<int32_t, uint64_t> admittedProcesses_;  // pid -> start time
  std::map<uint32_t, int> doors_;                   // uid -> listening socket in its folder
  std::vector<Knock> knocks_;                       // the poller's own
  std::map<int32_t, ConnectionPtr> connections_;    // the one used for calls, by pid
  std::map<uint64_t, ConnectionPtr> all_;            // by serial
  std::map<int32_t, std::weak_ptr<PeerState>> peers_;
  std::condition_variable_any allClosed_;
  uint64_t nextSerial_ = 1;
  std::map<uint64_t, Export> exports_;
  std::map<IUnknown*, uint64_t> exportIds_;
  uint64_t nextExport_ = 1;
  std::map<uint32_t, ClassEntry> classes_;
  uint32_t nextCookie_ = 1;

  std::mutex proxiesMutex_;
  std::map<std::pair<int32_t, uint64_t>, ProxyManager*> proxies_;

  std::mutex poolMutex_;
  std::condition_variable poolWake_;
  std::deque<Task> tasks_;
  uint32_t idle_ = 0;
  uint32_t threads_ = 0;
};

// Run folders (PalObjectCallFolders.cpp).
// The folder this process's socket lives in, made or checked, and cleared of the sockets and class
// files of processes that ended without removing them; empty with `failure` when none is safely
// ours.
std::string chooseOwnFolder(HRESULT& failure);
// The folders in which sockets and class files of `uid` may lie, safest first.
std::vector<std::string> foldersOfUid(uint32_t uid);
// Where root's door for the processes of `uid` lies (root makes that folder).
std::string doorFolder(uint32_t uid);
// Every uid that has a folder, for class lookups beyond the trusted ones.
std::vector<uint32_t> uidsWithFolders();
// The uid a running process runs as; false when it is gone.
bool uidOfProcess(int32_t pid, uint32_t& uid);
// The start time of a running process (clock ticks after boot); 0 when it is gone.
uint64_t processStartTime(int32_t pid);

}  // namespace pal::objcall
