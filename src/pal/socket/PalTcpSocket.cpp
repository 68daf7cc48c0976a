#include "pal/socket/PalTcpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace pal {

namespace {

// Waits until the descriptor is ready for `events`: false with the error number otherwise.
bool waitReady(int fd, short events, int32_t timeoutMs, int& error) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const int n = ::poll(&entry, 1, timeoutMs);
    if (n > 0) return true;
    if (n == 0) {
      error = ETIMEDOUT;
      return false;
    }
    if (errno != EINTR) {
      error = errno;
      return false;
    }
  }
}

sockaddr_in endpoint(uint32_t address, uint16_t port) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = address;
  at.sin_port = htons(port);
  return at;
}

}  // namespace

uint32_t loopbackAddress() { return htonl(INADDR_LOOPBACK); }

TcpSocket::~TcpSocket() { close(); }

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TcpSocket TcpSocket::connect(uint32_t address, uint16_t port, int32_t timeoutMs, int& error) {
  error = 0;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = errno;
    return TcpSocket();
  }
  TcpSocket socket(fd);
  const sockaddr_in at = endpoint(address, port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    if (errno != EINPROGRESS) {
      error = errno;
      return TcpSocket();
    }
    if (!waitReady(fd, POLLOUT, timeoutMs, error)) return TcpSocket();
    int pending = 0;
    socklen_t size = sizeof pending;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0 || pending != 0) {
      error = pending ? pending : errno;
      return TcpSocket();
    }
  }
  return socket;
}

bool TcpSocket::sendAll(const void* data, size_t count, int& error) {
  error = 0;
  const auto* at = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t n = ::send(fd_, at, count, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!waitReady(fd_, POLLOUT, -1, error)) return false;
        continue;
      }
      error = errno;
      return false;
    }
    at += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

int64_t TcpSocket::receive(void* buffer, size_t count, int32_t timeoutMs, int& error) {
  error = 0;
  if (!waitReady(fd_, POLLIN, timeoutMs, error)) return -1;
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, count, 0);
    if (n >= 0) return n;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

void TcpSocket::shutdownSend() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void TcpSocket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

TcpListener::~TcpListener() { close(); }

bool TcpListener::listenLoopback(int& error) {
  error = 0;
  close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) {
    error = errno;
    return false;
  }
  sockaddr_in at = endpoint(loopbackAddress(), 0);
  socklen_t size = sizeof at;
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(fd_, 8) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
    error = errno;
    close();
    return false;
  }
  port_ = ntohs(at.sin_port);
  return true;
}

TcpSocket TcpListener::accept(int32_t timeoutMs, int& error) {
  error = 0;
  if (!waitReady(fd_, POLLIN, timeoutMs, error)) return TcpSocket();
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    error = errno;
    return TcpSocket();
  }
  return TcpSocket(fd);
}

void TcpListener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  port_ = 0;
}

}  // namespace pal
