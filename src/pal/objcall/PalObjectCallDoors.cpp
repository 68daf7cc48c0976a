// Doors: root's second listening sockets in the folders of the uids it starts processes as, and
// the knocks of processes whose admission is still on its way.
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pal/objcall/PalObjectCallInternal.h"

namespace pal::objcall {

HRESULT Endpoint::openDoor(uint32_t uid) {
  if (::geteuid() != 0) return hr::E_ACCESSDENIED_;
  std::lock_guard<std::mutex> startLock(startMutex_);
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (!running_) return hr::S_FALSE_;  // nothing to reach yet
    if (doors_.count(uid)) return hr::S_FALSE_;
  }
  const std::string path = doorFolder(uid) + "/" + std::to_string(selfPid_) + ".sock";
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return hrFromWin32(win32::ERROR_FILENAME_EXCED_RANGE_);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errnoResult(errno);
  ::unlink(path.c_str());
  // Connecting takes write permission on the socket: the folder's user gets it, nobody else.
  epoll_event e{EPOLLIN, {.u64 = kDoorKeyBit | static_cast<uint32_t>(fd)}};
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::lchown(path.c_str(), uid, static_cast<gid_t>(-1)) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 128) != 0 || ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &e) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return errnoResult(error);
  }
  std::lock_guard<std::shared_mutex> lock(mutex_);
  doors_[uid] = fd;
  return hr::S_OK_;
}

void Endpoint::closeDoors() {
  std::map<uint32_t, int> doors;
  {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    doors.swap(doors_);
  }
  for (const auto& [uid, fd] : doors) {
    ::close(fd);
    // Only our own socket: a process of that uid may have put its own in the place.
    const std::string path = doorFolder(uid) + "/" + std::to_string(selfPid_) + ".sock";
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == uid) ::unlink(path.c_str());
  }
  for (const Knock& k : knocks_) ::close(k.fd);
  knocks_.clear();
}

void Endpoint::recheckKnocks(Clock::time_point now) {
  std::vector<Knock> waiting;
  waiting.swap(knocks_);
  for (Knock& k : waiting) {
    if (admitted(k.peer) || now >= k.until) {
      admit(k.fd, k.peer, true, true, Clock::time_point{});
    } else {
      knocks_.push_back(k);
    }
  }
}

HRESULT Endpoint::classObjectBehindDoors(const GUID& classId, const GUID& iid, void** object, bool& denied) {
  // Sockets of other uids' processes in our folder are doors root put there.
  std::vector<int32_t> pids;
  if (DIR* d = ::opendir(folder_.c_str())) {
    while (dirent* e = ::readdir(d)) {
      char* end = nullptr;
      const long pid = std::strtol(e->d_name, &end, 10);
      uint32_t uid = 0;
      if (pid > 0 && pid != selfPid_ && std::strcmp(end, ".sock") == 0 && uidOfProcess(static_cast<int32_t>(pid), uid) &&
          uid != ::geteuid())
        pids.push_back(static_cast<int32_t>(pid));
    }
    ::closedir(d);
  }
  for (int32_t pid : pids) {
    const HRESULT h = classObjectOf(pid, classId, iid, object, denied);
    if (h != hr::REGDB_E_CLASSNOTREG_) return h;
  }
  return hr::REGDB_E_CLASSNOTREG_;
}

HRESULT Endpoint::admitVouched(const CallerIdentity& voucher, int32_t pid, uint64_t started) {
  if (voucher.uid != 0 && voucher.uid != ::geteuid()) return hr::E_ACCESSDENIED_;
  uint32_t uid = 0;
  if (pid <= 0 || pid == selfPid_ || started == 0 || processStartTime(pid) != started || !uidOfProcess(pid, uid))
    return hr::E_INVALIDARG_;
  if (uid == 0 || uid == ::geteuid()) return hr::S_OK_;  // admitted without a word
  {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    admittedProcesses_[pid] = started;
  }
  // The process may be knocking at a door already; as root, it needs one of ours to reach us.
  const HRESULT door = ::geteuid() == 0 ? prepareObjectCallFolder(uid) : hr::S_OK_;
  kickPoller();
  return hrFailed(door) ? door : hr::S_OK_;
}

void Endpoint::vouchForOwner(int32_t owner, int32_t receiver) {
  if (owner == receiver || receiver == selfPid_) return;
  uint32_t ownerUid = 0, receiverUid = 0;
  if (!uidOfProcess(owner, ownerUid) || !uidOfProcess(receiver, receiverUid)) return;
  if (ownerUid == 0 || ownerUid == receiverUid) return;
  // Only for an owner we talk to ourselves.
  const uint64_t started = processStartTime(owner);
  if (!started || !admitted(CallerIdentity{owner, ownerUid, 0})) return;
  ConnectionPtr known, c;
  if (hrFailed(connectTo(receiver, known)) || hrFailed(connectionFor(known, c))) return;
  PayloadWriter w;
  w.i32(owner);
  w.id(started);
  Frame answer;
  // A refusal is the hand-off's to report: the owner then cannot reach the receiver.
  c->call(FrameType::Vouch, w, answer);
  c->leave();
}

}  // namespace pal::objcall
