// Shared helpers of the network layer's tests: a one-connection loopback server whose side of the
// conversation is a function, and a connected client socket.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "net/socket/JSocket.h"
#include "pal/net/PalSocket.h"

namespace dodivtest {

inline uint32_t loopback() {
  uint32_t address = 0;
  pal::net::parseDottedQuad("127.0.0.1", address);
  return address;
}

// A loopback port the kernel just handed out and nothing listens on now.
inline uint16_t freePort() {
  int32_t listener = pal::net::listenTcp(loopback(), 0, 1);
  uint32_t address = 0;
  uint16_t port = 0;
  pal::net::localName(listener, address, port);
  pal::net::closeSocket(listener);
  return port;
}

inline bool sendAll(int32_t fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    int64_t n = pal::net::send(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads until the text holds `marker` or the peer closes.
inline std::string receiveUntil(int32_t fd, const std::string& marker) {
  std::string text;
  char buffer[4096];
  while (text.find(marker) == std::string::npos) {
    int64_t n = pal::net::receive(fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// Listens on 127.0.0.1 and runs `script` on each accepted connection in turn (`connections` of
// them), closing each afterwards.
class LoopbackServer {
 public:
  using Script = std::function<void(int32_t fd)>;
  explicit LoopbackServer(Script script, int connections = 1) : script_(std::move(script)) {
    listener_ = pal::net::listenTcp(loopback(), 0, 8);
    uint32_t address = 0;
    pal::net::localName(listener_, address, port_);
    thread_ = std::thread([this, connections] {
      for (int i = 0; i < connections; ++i) {
        int32_t fd = pal::net::accept(listener_);
        if (fd < 0) return;
        script_(fd);
        pal::net::closeSocket(fd);
      }
    });
  }
  ~LoopbackServer() {
    if (thread_.joinable()) thread_.join();
    pal::net::closeSocket(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  Script script_;
  int32_t listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// A socket connected to the loopback port with blocking waits (I/O time-out `ioTimeout`).
inline std::shared_ptr<comm::dodiv::JSocket> connectTo(uint16_t port, int32_t ioTimeout = 0) {
  auto socket = std::make_shared<comm::dodiv::JSocket>();
  EXPECT_FALSE(socket->create(true).isError());
  socket->setOption(comm::dodiv::JSocketOption::eIoTimeout, ioTimeout);
  ZTResult connected = socket->connect(loopback(), port, 5000);
  EXPECT_FALSE(connected.isError()) << connected.getCode();
  return socket;
}

}  // namespace dodivtest
