// Named objects in POSIX shared memory.
//
// One segment per named object: a file in /dev/shm (where shm_open keeps them) called
// "tvq.<root tag>.<scope>.<encoded name>", holding
//   - guard:   a robust process-shared mutex, held only for a few instructions around state;
//   - changed: a process-shared condition on CLOCK_MONOTONIC, broadcast on every change;
//   - token:   for mutexes, a robust process-shared recursive mutex that the owning thread holds
//              for as long as it owns the named mutex, so the kernel marks it (EOWNERDEAD) when
//              that thread or its process dies;
//   - the state: event flag, semaphore count and maximum, and the abandoned-but-unreported flag.
// The token is only ever try-locked; waiters sleep on `changed` and re-test at least every
// kPollMax because a dead owner cannot broadcast.
//
// Liveness: every process holding an object keeps a shared open-file-description lock on byte 0
// of its file; the kernel drops it when the process ends. The last one to let go (the one that can
// take the lock exclusively) removes the name. An opener that can take the lock exclusively knows
// that only dead processes held it and removes the leftover first. A segment is built under a
// private name and published with link(), so no one ever opens a half-built one; an opener that
// finds its file unlinked after locking (st_nlink == 0) starts again.
//
// In this process one object (and one mapping) stands for each segment: a registry keyed by file
// name hands out the live one, so the same name opened twice is the same object (a wait-all sees
// the duplicate). Lock order: registry, then file locks; the hub lock may be held around a guard.
#include "pal/wait/PalNamedObjects.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_map>

#include "pal/text/PalErrorText.h"
#include "pal/base/PalLastError.h"
#include "pal/files/PalLocations.h"
#include "pal/wait/PalWaitInternal.h"

namespace pal {
namespace detail {
namespace {

constexpr const char* kShmDir = "/dev/shm/";
constexpr uint32_t kMagic = 0x7476714Eu;  // "tvqN"
constexpr uint32_t kLayout = 1;
constexpr size_t kNameBytes = 1088;        // 260 UTF-16 units are at most 1040 UTF-8 bytes
constexpr size_t kEncodedNameLimit = 150;  // longer encodings are replaced by a hash
// How long a single-object event or semaphore wait sleeps before re-testing anyway: a process
// that died inside the condition variable must not cost a wake-up for ever.
constexpr auto kSegmentSafetySlice = std::chrono::milliseconds(250);

struct Segment {
  uint32_t magic;
  uint32_t layout;
  uint32_t family;
  uint32_t nameLength;
  char name[kNameBytes];  // the name after its scope prefix, to tell hash collisions apart
  pthread_mutex_t guard;
  pthread_cond_t changed;
  pthread_mutex_t token;
  // Under guard:
  uint32_t manualReset;
  uint32_t signalled;
  int32_t count;
  int32_t maximum;
  // Under token: a holder gave the mutex back as abandoned; the next owner reports it.
  uint32_t abandonedPending;
};

constexpr size_t kSegmentSize = (sizeof(Segment) + 4095) / 4096 * 4096;

uint64_t fnv1a(std::string_view s, uint64_t h = 0xcbf29ce484222325ull) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string hex16(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string runRoot() {
  const std::string root = systemRoot();
  return root.empty() ? std::string("/") : root;
}

std::string segmentPrefix() { return "tvq." + hex16(fnv1a(runRoot())) + "."; }

// UTF-16 length of well-formed UTF-8 text, -1 for malformed text or a NUL.
long utf16Length(std::string_view s) {
  long units = 0;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t cp;
    if (c == 0) return -1;
    if (c < 0x80) {
      len = 1;
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return -1;
    }
    if (i + len > s.size()) return -1;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return -1;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    units += cp >= 0x10000 ? 2 : 1;
    i += len;
  }
  return units;
}

struct ResolvedName {
  std::string file;  // segment name for shm_open, without the leading slash
  std::string rest;  // the name after its scope prefix
  bool global = false;
};

uint32_t resolveName(std::string_view name, ResolvedName& out) {
  const long units = utf16Length(name);
  if (units < 0) return win32::ERROR_INVALID_NAME_;
  if (static_cast<size_t>(units) > kMaxObjectNameLength) return win32::ERROR_FILENAME_EXCED_RANGE_;
  std::string_view rest = name;
  bool global = false;
  if (rest.starts_with("Global\\")) {
    global = true;
    rest.remove_prefix(7);
  } else if (rest.starts_with("Local\\")) {
    rest.remove_prefix(6);
  }
  if (rest.empty()) return win32::ERROR_INVALID_NAME_;
  if (rest.find('\\') != std::string_view::npos) return win32::ERROR_PATH_NOT_FOUND_;

  std::string encoded;
  for (unsigned char c : rest) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      encoded += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      encoded += buf;
    }
  }
  if (encoded.size() > kEncodedNameLimit) encoded = "~" + hex16(fnv1a(rest)) + hex16(fnv1a(rest, 0x84222325cbf29ce4ull));
  out.file = segmentPrefix() + (global ? std::string("g") : "s" + std::to_string(currentSessionId())) + "." + encoded;
  out.rest = std::string(rest);
  out.global = global;
  return 0;
}

// An open-file-description lock on byte 0: released by the kernel when the process ends.
int fileLock(int fd, short type, bool block) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  for (;;) {
    if (::fcntl(fd, block ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

std::string shmPath(const std::string& file) { return kShmDir + file; }

void lockGuard(Segment& s) {
  if (pthread_mutex_lock(&s.guard) == EOWNERDEAD) pthread_mutex_consistent(&s.guard);
}
void unlockGuard(Segment& s) { pthread_mutex_unlock(&s.guard); }

// Guard held. Sleeps until a broadcast or `until`.
void sleepOnSegment(Segment& s, SteadyClock::time_point until) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  if (pthread_cond_timedwait(&s.changed, &s.guard, &ts) == EOWNERDEAD) pthread_mutex_consistent(&s.guard);
}

void broadcastChange(Segment& s) {
  lockGuard(s);
  pthread_cond_broadcast(&s.changed);
  unlockGuard(s);
}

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
  Mapping(std::string file, int fd, Segment* segment) : file_(std::move(file)), fd_(fd), segment_(segment) {}
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    {
      Registry& r = registry();
      std::lock_guard lock(r.mutex);
      auto it = r.objects.find(file_);
      if (it != r.objects.end() && it->second.expired()) r.objects.erase(it);
    }
    struct stat st;
    if (fileLock(fd_, F_WRLCK, false) == 0 && ::fstat(fd_, &st) == 0 && st.st_nlink > 0) ::shm_unlink(file_.c_str());
    ::munmap(segment_, kSegmentSize);
    ::close(fd_);
  }
  Segment& segment() const { return *segment_; }

 private:
  const std::string file_;
  const int fd_;
  Segment* const segment_;
};

// A change this process made: its own mixed waits re-test now rather than at their next poll.
void kickLocalWaiters(Object& o) {
  Hub& hub = Hub::instance();
  std::lock_guard lock(hub.mutex);
  hub.kick(o);
}

class NamedEvent final : public EventObject {
 public:
  explicit NamedEvent(std::unique_ptr<Mapping> m) : EventObject(Family::Event, true), map_(std::move(m)) {}

  bool set() override {
    Segment& s = map_->segment();
    lockGuard(s);
    s.signalled = 1;
    pthread_cond_broadcast(&s.changed);
    unlockGuard(s);
    kickLocalWaiters(*this);
    return true;
  }
  bool reset() override {
    Segment& s = map_->segment();
    lockGuard(s);
    s.signalled = 0;
    unlockGuard(s);
    return true;
  }
  Try tryAcquire(ThreadState&) override {
    Segment& s = map_->segment();
    lockGuard(s);
    const bool got = take(s);
    unlockGuard(s);
    return got ? Try::Acquired : Try::NotSignalled;
  }
  void undoAcquire(ThreadState&, bool) override {
    Segment& s = map_->segment();
    if (s.manualReset != 0) return;
    lockGuard(s);
    s.signalled = 1;
    pthread_cond_broadcast(&s.changed);
    unlockGuard(s);
  }
  uint32_t waitAlone(ThreadState&, const Deadline& deadline) override {
    Segment& s = map_->segment();
    lockGuard(s);
    for (;;) {
      if (take(s)) {
        unlockGuard(s);
        return win32::WAIT_OBJECT_0_;
      }
      const auto now = SteadyClock::now();
      if (deadline.passed(now)) {
        unlockGuard(s);
        return win32::WAIT_TIMEOUT_;
      }
      sleepOnSegment(s, deadline.capped(now, kSegmentSafetySlice));
    }
  }

 private:
  static bool take(Segment& s) {
    if (s.signalled == 0) return false;
    if (s.manualReset == 0) s.signalled = 0;
    return true;
  }
  std::unique_ptr<Mapping> map_;
};

class NamedSemaphore final : public SemaphoreObject {
 public:
  explicit NamedSemaphore(std::unique_ptr<Mapping> m) : SemaphoreObject(Family::Semaphore, true), map_(std::move(m)) {}

  bool release(int32_t count, int32_t* previous) override {
    if (count <= 0) {
      setLastError(win32::ERROR_INVALID_PARAMETER_);
      return false;
    }
    Segment& s = map_->segment();
    lockGuard(s);
    if (count > s.maximum - s.count) {
      unlockGuard(s);
      setLastError(win32::ERROR_TOO_MANY_POSTS_);
      return false;
    }
    if (previous != nullptr) *previous = s.count;
    s.count += count;
    pthread_cond_broadcast(&s.changed);
    unlockGuard(s);
    kickLocalWaiters(*this);
    return true;
  }
  Try tryAcquire(ThreadState&) override {
    Segment& s = map_->segment();
    lockGuard(s);
    const bool got = s.count > 0;
    if (got) --s.count;
    unlockGuard(s);
    return got ? Try::Acquired : Try::NotSignalled;
  }
  void undoAcquire(ThreadState&, bool) override {
    Segment& s = map_->segment();
    lockGuard(s);
    ++s.count;
    pthread_cond_broadcast(&s.changed);
    unlockGuard(s);
  }
  uint32_t waitAlone(ThreadState&, const Deadline& deadline) override {
    Segment& s = map_->segment();
    lockGuard(s);
    for (;;) {
      if (s.count > 0) {
        --s.count;
        unlockGuard(s);
        return win32::WAIT_OBJECT_0_;
      }
      const auto now = SteadyClock::now();
      if (deadline.passed(now)) {
        unlockGuard(s);
        return win32::WAIT_TIMEOUT_;
      }
      sleepOnSegment(s, deadline.capped(now, kSegmentSafetySlice));
    }
  }

 private:
  std::unique_ptr<Mapping> map_;
};

class NamedMutex final : public MutexObject {
 public:
  explicit NamedMutex(std::unique_ptr<Mapping> m) : MutexObject(Family::Mutex, true), map_(std::move(m)) {}

  // Called by the acquiring thread only (the token belongs to the thread that locks it).
  Try tryAcquire(ThreadState& self) override {
    Segment& s = map_->segment();
    const int r = pthread_mutex_trylock(&s.token);
    if (r == EBUSY) return Try::NotSignalled;
    if (r != 0 && r != EOWNERDEAD) {
      setLastError(win32ErrorFromErrno(r));
      return Try::Failed;
    }
    bool abandoned = r == EOWNERDEAD;
    if (abandoned) pthread_mutex_consistent(&s.token);
    // Only ever set while nobody owns the mutex, so a recursive acquisition never sees it.
    if (s.abandonedPending != 0) {
      abandoned = true;
      s.abandonedPending = 0;
    }
    self.addNamedHold(shared_from_this());
    return abandoned ? Try::AcquiredAbandoned : Try::Acquired;
  }
  void undoAcquire(ThreadState& self, bool abandoned) override {
    Segment& s = map_->segment();
    if (abandoned) s.abandonedPending = 1;
    pthread_mutex_unlock(&s.token);
    auto ref = self.dropNamedHold(this);  // the waiter still refers to this object
    broadcastChange(s);
  }
  bool release(ThreadState& self) override {
    // The holds say whether this thread owns it; unlocking a token the thread does not hold is
    // refused by the C library too, but race detectors report the attempt.
    if (!self.holdsNamed(this)) {
      setLastError(win32::ERROR_NOT_OWNER_);
      return false;
    }
    Segment& s = map_->segment();
    if (const int r = pthread_mutex_unlock(&s.token); r != 0) {
      setLastError(win32ErrorFromErrno(r));
      return false;
    }
    auto ref = self.dropNamedHold(this);  // the caller still holds a handle's reference
    broadcastChange(s);
    kickLocalWaiters(*this);
    return true;
  }
  // What the kernel would do at the thread's death, done before the mapping may go away.
  void abandonOnThreadExit(ThreadState&, uint32_t count) override {
    Segment& s = map_->segment();
    s.abandonedPending = 1;
    for (uint32_t i = 0; i < count; ++i) pthread_mutex_unlock(&s.token);
    broadcastChange(s);
    kickLocalWaiters(*this);
  }
  uint32_t waitAlone(ThreadState& self, const Deadline& deadline) override {
    Segment& s = map_->segment();
    lockGuard(s);
    for (;;) {
      // A release unlocks the token before it broadcasts under the guard, so testing the token
      // under the guard cannot miss the broadcast that follows.
      const Try t = tryAcquire(self);
      if (t != Try::NotSignalled) {
        unlockGuard(s);
        if (t == Try::Failed) return win32::WAIT_FAILED_;
        return t == Try::Acquired ? win32::WAIT_OBJECT_0_ : win32::WAIT_ABANDONED_0_;
      }
      const auto now = SteadyClock::now();
      if (deadline.passed(now)) {
        unlockGuard(s);
        return win32::WAIT_TIMEOUT_;
      }
      sleepOnSegment(s, deadline.capped(now, kPollMax));
    }
  }

 private:
  std::unique_ptr<Mapping> map_;
};

struct Params {
  Family family = Family::Event;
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

void initSegment(Segment& s, const ResolvedName& rn, const Params& p) {
  s.magic = kMagic;
  s.layout = kLayout;
  s.family = static_cast<uint32_t>(p.family);
  s.nameLength = static_cast<uint32_t>(rn.rest.size());
  std::memcpy(s.name, rn.rest.data(), rn.rest.size());

  pthread_mutexattr_t ma;
  pthread_mutexattr_init(&ma);
  pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&s.guard, &ma);
  pthread_mutexattr_settype(&ma, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&s.token, &ma);
  pthread_mutexattr_destroy(&ma);

  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  pthread_cond_init(&s.changed, &ca);
  pthread_condattr_destroy(&ca);

  s.manualReset = p.manualReset ? 1 : 0;
  s.signalled = p.initiallySet ? 1 : 0;
  s.count = p.initialCount;
  s.maximum = p.maximumCount;
  s.abandonedPending = 0;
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

Outcome createSegment(const ResolvedName& rn, const Params& p) {
  static std::atomic<uint32_t> counter{0};
  const std::string temp = rn.file + ".new." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  const mode_t mode = rn.global ? 0666 : 0600;
  const int fd = ::shm_open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fail(win32ErrorFromErrno(errno));
  void* mem = MAP_FAILED;
  if (::fchmod(fd, mode) != 0 || ::ftruncate(fd, kSegmentSize) != 0 || fileLock(fd, F_RDLCK, false) != 0 ||
      (mem = ::mmap(nullptr, kSegmentSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED) {
    const int e = errno;
    ::close(fd);
    ::shm_unlink(temp.c_str());
    return fail(win32ErrorFromErrno(e));
  }
  auto* s = static_cast<Segment*>(mem);
  initSegment(*s, rn, p);
  // Owned before anyone can see it, so creation with an owner is one step for everybody else.
  const bool owned = p.family == Family::Mutex && p.initiallyOwned && pthread_mutex_trylock(&s->token) == 0;

  if (::link(shmPath(temp).c_str(), shmPath(rn.file).c_str()) != 0) {
    const int e = errno;
    if (owned) pthread_mutex_unlock(&s->token);
    ::munmap(mem, kSegmentSize);
    ::close(fd);
    ::shm_unlink(temp.c_str());
    if (e == EEXIST) {
      Outcome o;
      o.raced = true;
      return o;
    }
    return fail(win32ErrorFromErrno(e));
  }
  ::shm_unlink(temp.c_str());
  Outcome o;
  o.object = objectFor(p.family, std::make_unique<Mapping>(rn.file, fd, s));
  o.ownedByCreator = owned;
  return o;
}

// Registry lock held.
Outcome openOrCreateSegment(const ResolvedName& rn, const Params& p, bool create) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::shm_open(rn.file.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
      if (errno != ENOENT) return fail(win32ErrorFromErrno(errno));
      if (!create) return fail(win32::ERROR_FILE_NOT_FOUND_);
      Outcome o = createSegment(rn, p);
      if (o.raced) continue;
      return o;
    }
    struct stat st;
    if (fileLock(fd, F_WRLCK, false) == 0) {
      // Nobody alive holds it: a leftover of ended processes (or one being removed right now).
      if (::fstat(fd, &st) == 0 && st.st_nlink > 0 && ::shm_unlink(rn.file.c_str()) != 0 && errno != ENOENT) {
        // Another user's leftover that cannot be removed: take it over as it is.
        fileLock(fd, F_RDLCK, false);
      } else {
        ::close(fd);
        continue;
      }
    } else if (fileLock(fd, F_RDLCK, true) != 0) {
      const int e = errno;
      ::close(fd);
      return fail(win32ErrorFromErrno(e));
    }
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    if (static_cast<size_t>(st.st_size) < kSegmentSize) {
      ::close(fd);
      return fail(win32::ERROR_INVALID_HANDLE_);
    }
    void* mem = ::mmap(nullptr, kSegmentSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mem == MAP_FAILED) {
      const int e = errno;
      ::close(fd);
      return fail(win32ErrorFromErrno(e));
    }
    auto* s = static_cast<Segment*>(mem);
    const bool valid = s->magic == kMagic && s->layout == kLayout && s->nameLength == rn.rest.size() &&
                       std::memcmp(s->name, rn.rest.data(), rn.rest.size()) == 0 &&
                       s->family <= static_cast<uint32_t>(Family::Semaphore);
    if (!valid) {
      ::munmap(mem, kSegmentSize);
      ::close(fd);
      return fail(win32::ERROR_INVALID_HANDLE_);
    }
    Outcome o;
    o.object = objectFor(static_cast<Family>(s->family), std::make_unique<Mapping>(rn.file, fd, s));
    o.existed = true;
    return o;
  }
  return fail(win32::ERROR_SHARING_VIOLATION_);
}

Handle named(std::string_view name, const Params& p, bool create) {
  ResolvedName rn;
  if (const uint32_t e = resolveName(name, rn); e != 0) {
    setLastError(e);
    return Handle();
  }
  ThreadState& self = currentThreadState();
  Outcome o;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto& slot = r.objects[rn.file];
    if (auto live = slot.lock()) {
      o.object = std::move(live);
      o.existed = true;
    } else {
      o = openOrCreateSegment(rn, p, create);
      if (o.object)
        slot = o.object;
      else
        r.objects.erase(rn.file);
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

std::string segmentPrefixForTest() { return segmentPrefix(); }

}  // namespace detail

using detail::Family;

uint32_t currentSessionId() {
  if (const char* e = std::getenv("TVQ_SESSION_ID"); e != nullptr && *e != '\0') {
    char* end = nullptr;
    const unsigned long v = std::strtoul(e, &end, 10);
    if (end != nullptr && *end == '\0' && v <= 0xFFFFFFFFul) return static_cast<uint32_t>(v);
  }
  static const uint32_t login = [] {
    std::ifstream in("/proc/self/sessionid");
    unsigned long v = 0;
    if (!(in >> v) || v >= 0xFFFFFFFFul) return 0u;
    return static_cast<uint32_t>(v);
  }();
  return login;
}

Handle makeNamedEvent(std::string_view name, EventReset reset, bool initiallySet) {
  if (name.empty()) return makeEvent(reset, initiallySet);
  detail::Params p;
  p.family = Family::Event;
  p.manualReset = reset == EventReset::Manual;
  p.initiallySet = initiallySet;
  return detail::named(name, p, true);
}

Handle openNamedEvent(std::string_view name) { return detail::openOnly(name, Family::Event); }

Handle makeNamedMutex(std::string_view name, bool initiallyOwned) {
  if (name.empty()) return makeMutex(initiallyOwned);
  detail::Params p;
  p.family = Family::Mutex;
  p.initiallyOwned = initiallyOwned;
  return detail::named(name, p, true);
}

Handle openNamedMutex(std::string_view name) { return detail::openOnly(name, Family::Mutex); }

Handle makeNamedSemaphore(std::string_view name, int32_t initialCount, int32_t maximumCount) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return Handle();
  }
  if (name.empty()) return makeSemaphore(initialCount, maximumCount);
  detail::Params p;
  p.family = Family::Semaphore;
  p.initialCount = initialCount;
  p.maximumCount = maximumCount;
  return detail::named(name, p, true);
}

Handle openNamedSemaphore(std::string_view name) { return detail::openOnly(name, Family::Semaphore); }

}  // namespace pal
