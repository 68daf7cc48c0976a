// Stream sockets over IPv4: connecting, listening on the loopback address, sending and receiving
// with a time limit. A socket owns its descriptor and closes it when it goes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pal {

class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Connects to `address` (IPv4, network byte order) and `port`; `error` takes the C library's
  // error number on failure (ETIMEDOUT when `timeoutMs` passed).
  static TcpSocket connect(uint32_t address, uint16_t port, int32_t timeoutMs, int& error);

  bool valid() const { return fd_ >= 0; }
  // All of `count` bytes, or false with the error number.
  bool sendAll(const void* data, size_t count, int& error);
  // Up to `count` bytes once some arrived: the number read, 0 at the peer's end of stream, -1 on
  // failure or when nothing came within `timeoutMs` (error ETIMEDOUT).
  int64_t receive(void* buffer, size_t count, int32_t timeoutMs, int& error);
  // Tells the peer that nothing more will be sent.
  void shutdownSend();
  void close();

 private:
  friend class TcpListener;
  explicit TcpSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on 127.0.0.1 at a port the system chooses (port()).
  bool listenLoopback(int& error);
  uint16_t port() const { return port_; }
  // The next connection, or an invalid socket when none came within `timeoutMs`.
  TcpSocket accept(int32_t timeoutMs, int& error);
  void close();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// 127.0.0.1 in network byte order.
uint32_t loopbackAddress();

}  // namespace pal
