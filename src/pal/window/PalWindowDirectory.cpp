#include "pal/window/PalWindowDirectory.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/files/PalLocations.h"
#include "pal/text/PalText.h"

namespace pal {
namespace {

// One post: the message and its two parameters; the door answers one byte, 1 when queued.
struct DoorPacket {
  uint32_t message = 0;
  uint32_t reserved = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
};

constexpr int kDoorAnswerMs = 2000;
constexpr int kDoorReadMs = 1000;

uint64_t fnv1a(const std::string& text) {
  uint64_t hash = 1469598103934665603ull;
  for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// "\0tvq.window.<root>.<uid>.<class>", each part after the prefix a hash or a number.
socklen_t doorAddress(const char16_t* className, uid_t uid, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  char name[96];
  const int length = std::snprintf(name, sizeof name, "tvq.window.%016llx.%u.%016llx",
                                   static_cast<unsigned long long>(fnv1a(systemRoot())), static_cast<unsigned>(uid),
                                   static_cast<unsigned long long>(fnv1a(utf16ToUtf8(className))));
  std::memcpy(address.sun_path + 1, name, static_cast<size_t>(length));
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// A seqpacket socket and the address of the door of `className` for this user; -1 with the error
// set when no socket can be made.
int doorSocket(const char16_t* className, sockaddr_un& address, socklen_t& length) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    setLastError(win32::ERROR_NOT_ENOUGH_MEMORY_);
    return -1;
  }
  length = doorAddress(className, ::geteuid(), address);
  return fd;
}

bool peerUid(int fd, uid_t& uid) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  uid = credentials.uid;
  return true;
}

bool waitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

class Door {
 public:
  Door(WindowHandle window, int listenFd, int wakeFd) : window_(window), listen_(listenFd), wake_(wakeFd) {
    thread_ = std::thread([this] { run(); });
  }
  ~Door() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(listen_);
    ::close(wake_);
  }
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

 private:
  void run() {
    for (;;) {
      pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) return;
      if (!(fds[0].revents & POLLIN)) continue;
      const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      serve(client);
      ::close(client);
    }
  }

  void serve(int client) {
    uid_t uid = 0;
    if (!peerUid(client, uid) || (uid != 0 && uid != ::geteuid())) return;
    DoorPacket packet;
    if (!waitReadable(client, kDoorReadMs) || ::recv(client, &packet, sizeof packet, 0) != sizeof packet) return;
    const char answer = postWindowMessage(window_, packet.message, packet.wParam, packet.lParam) ? 1 : 0;
    [[maybe_unused]] const ssize_t n = ::send(client, &answer, 1, MSG_NOSIGNAL);
  }

  WindowHandle window_;
  int listen_;
  int wake_;
  std::thread thread_;
};

std::mutex& doorsLock() {
  static std::mutex lock;
  return lock;
}

std::map<WindowHandle, std::unique_ptr<Door>>& doors() {
  static std::map<WindowHandle, std::unique_ptr<Door>> all;
  return all;
}

}  // namespace

bool publishWindow(WindowHandle window, const char16_t* className) {
  if (!window || !className || !*className || !isWindow(window)) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return false;
  }
  sockaddr_un address;
  socklen_t length = 0;
  const int fd = doorSocket(className, address, length);
  if (fd < 0) return false;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    setLastError(win32::ERROR_CLASS_ALREADY_EXISTS_);
    return false;
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) {
    ::close(fd);
    setLastError(win32::ERROR_NOT_ENOUGH_MEMORY_);
    return false;
  }
  auto door = std::make_unique<Door>(window, fd, wake);
  std::unique_ptr<Door> replaced;
  {
    std::lock_guard<std::mutex> guard(doorsLock());
    replaced = std::move(doors()[window]);
    doors()[window] = std::move(door);
  }
  return true;
}

void unpublishWindow(WindowHandle window) {
  std::unique_ptr<Door> closing;
  {
    std::lock_guard<std::mutex> guard(doorsLock());
    auto it = doors().find(window);
    if (it == doors().end()) return;
    closing = std::move(it->second);
    doors().erase(it);
  }
}

bool postToPublishedWindow(const char16_t* className, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (!className || !*className) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return false;
  }
  sockaddr_un address;
  socklen_t length = 0;
  const int fd = doorSocket(className, address, length);
  if (fd < 0) return false;
  uint32_t failure = win32::ERROR_FILE_NOT_FOUND_;
  uid_t owner = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    if (!peerUid(fd, owner) || owner != ::geteuid()) {
      failure = win32::ERROR_ACCESS_DENIED_;
    } else {
      DoorPacket packet;
      packet.message = message;
      packet.wParam = wParam;
      packet.lParam = lParam;
      char answer = 0;
      if (::send(fd, &packet, sizeof packet, MSG_NOSIGNAL) == sizeof packet && waitReadable(fd, kDoorAnswerMs) &&
          ::recv(fd, &answer, 1, 0) == 1 && answer == 1)
        failure = 0;
    }
  }
  ::close(fd);
  if (failure != 0) setLastError(failure);
  return failure == 0;
}

}  // namespace pal
