// Named objects in shared memory.
//
// One segment per named object: a file in its scope's folder (see PalNamedNames.h), holding the
// name (to tell hash collisions apart), a change word, and the state as atomic words: the event
// flag, the semaphore count, the mutex's owner. There are no locks in a segment: every operation
// is one compare-and-swap or store followed, for a change, by bumping the change word and waking
// everyone asleep on it. Waiters sleep on the change words of all their objects at once (see
// PalWaitHub.h).
//
// A mutex's owner word holds the owning thread as (pid << 32 | tid), 0 when free and kAbandoned
// when free after its owner ended without releasing it. A thread of the layer that ends gives its
// mutexes up as abandoned itself; for a process that dies, whoever finds the mutex held by a
// process that is gone marks it abandoned, and a process with a waiter on it watches the owner's
// pidfd (the exit watch) so that the death wakes the waiter at once.
//
// Liveness: every process holding an object keeps a shared open-file-description lock on byte 0
// of its file; the kernel drops it when the process ends. The last one to let go (the one that can
// take the lock exclusively) removes the name, and the folder when that leaves it empty. An opener
// that can take the lock exclusively knows that only dead processes held it and removes the
// leftover first. A segment is built under a private name and published with link(), so no one
// ever opens a half-built one; an opener that finds its file unlinked after locking (st_nlink == 0)
// starts again.
//
// In this process one object (and one mapping) stands for each segment: a registry keyed by path
// hands out the live one, so the same name opened twice is the same object (a wait-all sees the
// duplicate). Lock order: registry, then file locks; the registry lock is never held with the hub
// lock.
#include "pal/wait/PalNamedObjects.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "pal/base/PalLastError.h"
#include "pal/files/PalLocations.h"
#include "pal/text/PalErrorText.h"
#include "pal/wait/PalFutex.h"
#include "pal/wait/PalNamedNames.h"
#include "pal/wait/PalWaitHub.h"

namespace pal {
namespace detail {
namespace {

constexpr uint32_t kMagic = 0x7476714Eu;  // "tvqN"
constexpr uint32_t kLayout = 2;
constexpr size_t kNameBytes = 1088;  // 260 UTF-16 units are at most 1040 UTF-8 bytes
constexpr uint64_t kAbandoned = 1;   // pid 0 is no process

struct Segment {
  uint32_t magic;
  uint32_t layout;
  uint32_t family;
  uint32_t nameLength;
  char name[kNameBytes];
  uint32_t manualReset;
  int32_t maximum;
  std::atomic<uint32_t> change;  // bumped, and its sleepers woken, on every change
  std::atomic<uint32_t> signalled;
  std::atomic<int32_t> count;
  std::atomic<uint64_t> owner;
};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);

constexpr size_t kSegmentSize = (sizeof(Segment) + 4095) / 4096 * 4096;

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, std::weak_ptr<Object>> objects;
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// One process's mapping of a segment and its liveness lock.
class Mapping {
 public:
  Mapping(std::shared_ptr<Folder> folder, std::string file, int fd, Segment* segment)
      : folder_(std::move(folder)), file_(std::move(file)), fd_(fd), segment_(segment) {}
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    {
      Registry& r = registry();
      std::lock_guard lock(r.mutex);
      auto it = r.objects.find(key());
      if (it != r.objects.end() && it->second.expired()) r.objects.erase(it);
    }
    struct stat st;
    const bool last = segmentLock(fd_, F_WRLCK, false) == 0;
    if (last && ::fstat(fd_, &st) == 0 && st.st_nlink > 0) ::unlinkat(folder_->fd, file_.c_str(), 0);
    ::munmap(segment_, kSegmentSize);
    ::close(fd_);
    if (last) removeIfEmpty(*folder_);
  }
  Segment& segment() const { return *segment_; }
  std::string key() const { return folder_->path + "/" + file_; }

 private:
  const std::shared_ptr<Folder> folder_;
  const std::string file_;
  const int fd_;
  Segment* const segment_;
};

void changed(Segment& s) { futexBump(s.change, true); }

class NamedObjectBase {
 protected:
  explicit NamedObjectBase(std::unique_ptr<Mapping> m) : map_(std::move(m)) {}
  Segment& seg() const { return map_->segment(); }
  std::unique_ptr<Mapping> map_;
};

class NamedEvent final : public EventObject, NamedObjectBase {
 public:
  explicit NamedEvent(std::unique_ptr<Mapping> m) : EventObject(Family::Event, true), NamedObjectBase(std::move(m)) {}

  bool set() override {
    seg().signalled.store(1);
    changed(seg());
    return true;
  }
  bool reset() override {
    seg().signalled.store(0);
    return true;
  }
  Try tryAcquire(ThreadState&) override {
    const bool got = seg().manualReset != 0 ? seg().signalled.load() != 0 : seg().signalled.exchange(0) != 0;
    return got ? Try::Acquired : Try::NotSignalled;
  }
  void undoAcquire(ThreadState&, bool) override {
    if (seg().manualReset != 0) return;
    seg().signalled.store(1);
    changed(seg());
  }
  const std::atomic<uint32_t>* changeWord() const override { return &seg().change; }
};

class NamedSemaphore final : public SemaphoreObject, NamedObjectBase {
 public:
  explicit NamedSemaphore(std::unique_ptr<Mapping> m)
      : SemaphoreObject(Family::Semaphore, true), NamedObjectBase(std::move(m)) {}

  bool release(int32_t count, int32_t* previous) override {
    if (count <= 0) {
      setLastError(win32::ERROR_INVALID_PARAMETER_);
      return false;
    }
    Segment& s = seg();
    int32_t current = s.count.load();
    do {
      if (int64_t{current} + count > int64_t{s.maximum}) {
        setLastError(win32::ERROR_TOO_MANY_POSTS_);
        return false;
      }
    } while (!s.count.compare_exchange_weak(current, current + count));
    if (previous != nullptr) *previous = current;
    changed(s);
    return true;
  }
  Try tryAcquire(ThreadState&) override {
    int32_t current = seg().count.load();
    while (current > 0)
      if (seg().count.compare_exchange_weak(current, current - 1)) return Try::Acquired;
    return Try::NotSignalled;
  }
  void undoAcquire(ThreadState&, bool) override {
    seg().count.fetch_add(1);
    changed(seg());
  }
  const std::atomic<uint32_t>* changeWord() const override { return &seg().change; }
};

uint64_t ownerValue(uint32_t tid) { return uint64_t{currentProcessId()} << 32 | tid; }
int32_t ownerPid(uint64_t owner) { return static_cast<int32_t>(owner >> 32); }

// Whether the owning thread may still live. Threads of this process give their mutexes up when
// they end, so only other processes' owners can be gone while still named.
bool ownerMayLive(uint64_t owner) {
  const int32_t pid = ownerPid(owner);
  if (pid == static_cast<int32_t>(currentProcessId())) return true;
  if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH)) return false;
  // A process with that id lives; without the thread among its tasks the id was reused.
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (::access(tasks.c_str(), F_OK) != 0) return true;  // no /proc to tell
  return ::access((tasks + "/" + std::to_string(static_cast<uint32_t>(owner))).c_str(), F_OK) == 0;
}

void watchOwnerProcess(int32_t pid);

class NamedMutex final : public MutexObject, NamedObjectBase {
 public:
  explicit NamedMutex(std::unique_ptr<Mapping> m) : MutexObject(Family::Mutex, true), NamedObjectBase(std::move(m)) {}

  // Called by the acquiring thread only.
  Try tryAcquire(ThreadState& self) override {
    std::atomic<uint64_t>& owner = seg().owner;
    const uint64_t me = ownerValue(self.tid);
    for (int attempt = 0; attempt < 8; ++attempt) {
      uint64_t v = owner.load();
      if (v == me && self.holdsNamed(this)) {
        self.addNamedHold(shared_from_this());
        return Try::Acquired;
      }
      if (v == 0 || v == kAbandoned || v == me) {
        if (!owner.compare_exchange_strong(v, me)) continue;
        self.addNamedHold(shared_from_this());
        return v == kAbandoned ? Try::AcquiredAbandoned : Try::Acquired;
      }
      if (!ownerMayLive(v)) {
        owner.compare_exchange_strong(v, kAbandoned);
        continue;
      }
      watchOwnerProcess(ownerPid(v));
      return Try::NotSignalled;
    }
    return Try::NotSignalled;
  }
  void undoAcquire(ThreadState& self, bool abandoned) override {
    if (auto ref = self.dropNamedHold(this)) giveUp(abandoned);  // the waiter still refers to it
  }
  bool release(ThreadState& self) override {
    if (!self.holdsNamed(this)) {
      setLastError(win32::ERROR_NOT_OWNER_);
      return false;
    }
    if (auto ref = self.dropNamedHold(this)) giveUp(false);  // the caller still holds a handle
    return true;
  }
  void abandonOnThreadExit(ThreadState&, uint32_t) override { giveUp(true); }
  const std::atomic<uint32_t>* changeWord() const override { return &seg().change; }

  // The process `pid` has ended: if it owned the mutex, the mutex is abandoned.
  void ownerProcessEnded(int32_t pid) {
    uint64_t v = seg().owner.load();
    if (v > kAbandoned && ownerPid(v) == pid && seg().owner.compare_exchange_strong(v, kAbandoned)) changed(seg());
  }

 private:
  void giveUp(bool abandoned) {
    seg().owner.store(abandoned ? kAbandoned : 0);
    changed(seg());
  }
};

// Processes whose end this process watches because a wait here found a mutex owned there.
std::mutex gOwnersLock;
std::unordered_set<int32_t>& watchedOwners() {
  static auto* set = new std::unordered_set<int32_t>;
  return *set;
}

void ownerProcessEnded(int32_t pid) {
  {
    std::lock_guard lock(gOwnersLock);
    watchedOwners().erase(pid);
  }
  std::vector<std::shared_ptr<Object>> live;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& [key, weak] : r.objects)
      if (auto o = weak.lock(); o && o->family() == Family::Mutex) live.push_back(std::move(o));
  }
  for (auto& o : live) static_cast<NamedMutex&>(*o).ownerProcessEnded(pid);
  // `live` is dropped here, outside every lock (the last reference may remove a segment).
}

void watchOwnerProcess(int32_t pid) {
  {
    std::lock_guard lock(gOwnersLock);
    if (!watchedOwners().insert(pid).second) return;
  }
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // A process already gone is found by the next test (ownerMayLive); nothing to watch then.
  if (fd < 0 || watchExit(fd, [pid] { ownerProcessEnded(pid); }) == 0) {
    std::lock_guard lock(gOwnersLock);
    watchedOwners().erase(pid);
  }
}

struct Params {
  Family family = Family::Event;
  NamedAccess access = NamedAccess::Owner;
  bool manualReset = false;
  bool initiallySet = false;
  bool initiallyOwned = false;
  int32_t initialCount = 0;
  int32_t maximumCount = 0;
};

std::shared_ptr<Object> objectFor(Family family, std::unique_ptr<Mapping> m) {
  switch (family) {
    case Family::Event:
      return std::make_shared<NamedEvent>(std::move(m));
    case Family::Mutex:
      return std::make_shared<NamedMutex>(std::move(m));
    case Family::Semaphore:
      return std::make_shared<NamedSemaphore>(std::move(m));
    default:
      return nullptr;
  }
}

Segment* initSegment(void* mem, const ResolvedName& rn, const Params& p, uint64_t owner) {
  auto* s = new (mem) Segment{};
  s->magic = kMagic;
  s->layout = kLayout;
  s->family = static_cast<uint32_t>(p.family);
  s->nameLength = static_cast<uint32_t>(rn.rest.size());
  std::memcpy(s->name, rn.rest.data(), rn.rest.size());
  s->manualReset = p.manualReset ? 1 : 0;
  s->maximum = p.maximumCount;
  s->signalled.store(p.initiallySet ? 1 : 0);
  s->count.store(p.initialCount);
  s->owner.store(owner);
  return s;
}

struct Outcome {
  std::shared_ptr<Object> object;
  bool existed = false;
  bool ownedByCreator = false;
  bool raced = false;  // someone published the name first: open theirs
  uint32_t error = 0;
};

Outcome fail(uint32_t error) {
  Outcome o;
  o.error = error;
  return o;
}

Outcome createSegment(const std::shared_ptr<Folder>& folder, const ResolvedName& rn, const Params& p, uint32_t tid) {
  // Only the folder's owner makes objects in it, so every segment there is the owner's.
  if (::geteuid() != folder->owner) return fail(win32::ERROR_ACCESS_DENIED_);
  static std::atomic<uint32_t> counter{0};
  const std::string temp = rn.file + ".new." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  const mode_t mode = p.access == NamedAccess::Everyone ? 0666 : 0600;
  const int dir = folder->fd;
  const int fd = ::openat(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fail(win32ErrorFromErrno(errno));
  void* mem = MAP_FAILED;
  if (::fchmod(fd, mode) != 0 || ::ftruncate(fd, kSegmentSize) != 0 || segmentLock(fd, F_RDLCK, false) != 0 ||
      (mem = ::mmap(nullptr, kSegmentSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED) {
    const int e = errno;
    ::close(fd);
    ::unlinkat(dir, temp.c_str(), 0);
    return fail(win32ErrorFromErrno(e));
  }
  // Owned before anyone can see it, so creation with an owner is one step for everybody else.
  const bool owned = p.family == Family::Mutex && p.initiallyOwned;
  Segment* s = initSegment(mem, rn, p, owned ? ownerValue(tid) : 0);

  if (::linkat(dir, temp.c_str(), dir, rn.file.c_str(), 0) != 0) {
    const int e = errno;
    ::munmap(mem, kSegmentSize);
    ::close(fd);
    ::unlinkat(dir, temp.c_str(), 0);
    if (e == EEXIST) {
      Outcome o;
      o.raced = true;
      return o;
    }
    return fail(win32ErrorFromErrno(e));
  }
  ::unlinkat(dir, temp.c_str(), 0);
  Outcome o;
  o.object = objectFor(p.family, std::make_unique<Mapping>(folder, rn.file, fd, s));
  o.ownedByCreator = owned;
  return o;
}

bool validSegment(const Segment& s, const ResolvedName& rn) {
  return s.magic == kMagic && s.layout == kLayout && s.nameLength == rn.rest.size() &&
         std::memcmp(s.name, rn.rest.data(), rn.rest.size()) == 0 &&
         s.family <= static_cast<uint32_t>(Family::Semaphore);
}

// Maps an existing segment; 0, or a Windows error, or -1 to start again (it went away).
int64_t mapExisting(const std::shared_ptr<Folder>& folder, const ResolvedName& rn, int fd, Outcome& out) {
  const int dir = folder->fd;
  struct stat st;
  if (::fstat(fd, &st) != 0) return win32ErrorFromErrno(errno);
  // Only the folder's owner may have made it; anything else in there is not to be trusted.
  if (!S_ISREG(st.st_mode) || st.st_uid != folder->owner) return win32::ERROR_ACCESS_DENIED_;
  if (segmentLock(fd, F_WRLCK, false) == 0) {
    // Nobody alive holds it: a leftover of ended processes (or one being removed right now).
    if (::fstat(fd, &st) == 0 && st.st_nlink > 0 && ::unlinkat(dir, rn.file.c_str(), 0) != 0 && errno != ENOENT)
      return win32ErrorFromErrno(errno);
    return -1;
  }
  if (segmentLock(fd, F_RDLCK, true) != 0) return win32ErrorFromErrno(errno);
  if (::fstat(fd, &st) != 0 || st.st_nlink == 0) return -1;
  if (static_cast<size_t>(st.st_size) < kSegmentSize) return win32::ERROR_INVALID_HANDLE_;
  void* mem = ::mmap(nullptr, kSegmentSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mem == MAP_FAILED) return win32ErrorFromErrno(errno);
  auto* s = static_cast<Segment*>(mem);
  if (!validSegment(*s, rn)) {
    ::munmap(mem, kSegmentSize);
    return win32::ERROR_INVALID_HANDLE_;
  }
  out.object = objectFor(static_cast<Family>(s->family), std::make_unique<Mapping>(folder, rn.file, fd, s));
  out.existed = true;
  return 0;
}

// Registry lock held.
Outcome openOrCreateSegment(const std::shared_ptr<Folder>& folder, const ResolvedName& rn, const Params& p,
                            bool create, uint32_t tid) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::openat(folder->fd, rn.file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == EACCES || errno == EPERM || errno == ELOOP) return fail(win32::ERROR_ACCESS_DENIED_);
      if (errno != ENOENT) return fail(win32ErrorFromErrno(errno));
      if (!create) return fail(win32::ERROR_FILE_NOT_FOUND_);
      Outcome o = createSegment(folder, rn, p, tid);
      if (o.raced) continue;
      return o;
    }
    Outcome o;
    const int64_t r = mapExisting(folder, rn, fd, o);
    if (r == 0) return o;  // the mapping owns fd now
    ::close(fd);
    if (r > 0) return fail(static_cast<uint32_t>(r));
  }
  return fail(win32::ERROR_SHARING_VIOLATION_);
}

Handle namedIn(const std::shared_ptr<Folder>& folder, const ResolvedName& rn, const Params& p, bool create);

Handle named(std::string_view name, const Params& p, bool create) {
  sweepLeftoversOnce();
  ResolvedName rn;
  if (const uint32_t e = resolveName(name, rn); e != 0) {
    setLastError(e);
    return Handle();
  }
  uint32_t error = 0;
  if (rn.global && globalIsNotMine()) {
    // The machine's object when it has one, else the one of our own user's machine folder.
    if (std::shared_ptr<Folder> machine = openFolder(true, false, error)) {
      Handle h = namedIn(machine, rn, p, false);
      if (h || lastError() != win32::ERROR_FILE_NOT_FOUND_) {
        if (h && create) setLastError(win32::ERROR_ALREADY_EXISTS_);
        return h;
      }
    }
    if (std::shared_ptr<Folder> own = openUserGlobalFolder(error)) return namedIn(own, rn, p, create);
    if (!create) error = win32::ERROR_FILE_NOT_FOUND_;
    setLastError(error);
    return Handle();
  }
  for (int attempt = 0;; ++attempt) {
    const std::shared_ptr<Folder> folder = openFolder(rn.global, create, error);
    if (!folder) {
      setLastError(error);
      return Handle();
    }
    // Its last object's process removed the folder before we came in: made again at the next
    // attempt. While we are in, it stays.
    if (!enterFolder(*folder) && attempt < 16) continue;
    Handle h = namedIn(folder, rn, p, create);
    leaveFolder(*folder);
    return h;
  }
}

Handle namedIn(const std::shared_ptr<Folder>& folder, const ResolvedName& rn, const Params& p, bool create) {
  ThreadState& self = currentThreadState();
  Outcome o;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const std::string key = folder->path + "/" + rn.file;
    auto& slot = r.objects[key];
    if (auto live = slot.lock()) {
      o.object = std::move(live);
      o.existed = true;
    } else {
      o = openOrCreateSegment(folder, rn, p, create, self.tid);
      if (o.object)
        slot = o.object;
      else
        r.objects.erase(key);
    }
  }
  if (!o.object) {
    setLastError(o.error);
    return Handle();
  }
  if (o.object->family() != p.family) {
    setLastError(win32::ERROR_INVALID_HANDLE_);
    return Handle();
  }
  if (o.ownedByCreator) self.addNamedHold(o.object);
  if (create) setLastError(o.existed ? win32::ERROR_ALREADY_EXISTS_ : win32::ERROR_SUCCESS_);
  return insertHandle(std::move(o.object));
}

Handle openOnly(std::string_view name, Family family) {
  if (name.empty()) {
    setLastError(win32::ERROR_INVALID_NAME_);
    return Handle();
  }
  Params p;
  p.family = family;
  return named(name, p, false);
}

}  // namespace
}  // namespace detail

using detail::Family;

Handle makeNamedEvent(std::string_view name, EventReset reset, bool initiallySet, NamedAccess access) {
  if (name.empty()) return makeEvent(reset, initiallySet);
  detail::Params p;
  p.family = Family::Event;
  p.access = access;
  p.manualReset = reset == EventReset::Manual;
  p.initiallySet = initiallySet;
  return detail::named(name, p, true);
}

Handle openNamedEvent(std::string_view name) { return detail::openOnly(name, Family::Event); }

Handle makeNamedMutex(std::string_view name, bool initiallyOwned, NamedAccess access) {
  if (name.empty()) return makeMutex(initiallyOwned);
  detail::Params p;
  p.family = Family::Mutex;
  p.access = access;
  p.initiallyOwned = initiallyOwned;
  return detail::named(name, p, true);
}

Handle openNamedMutex(std::string_view name) { return detail::openOnly(name, Family::Mutex); }

Handle makeNamedSemaphore(std::string_view name, int32_t initialCount, int32_t maximumCount, NamedAccess access) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return Handle();
  }
  if (name.empty()) return makeSemaphore(initialCount, maximumCount);
  detail::Params p;
  p.family = Family::Semaphore;
  p.access = access;
  p.initialCount = initialCount;
  p.maximumCount = maximumCount;
  return detail::named(name, p, true);
}

Handle openNamedSemaphore(std::string_view name) { return detail::openOnly(name, Family::Semaphore); }

}  // namespace pal
