// JSocket: the network layer's one socket class, an IPv4 TCP or UDP socket with waits, time-outs,
// a read-ahead buffer and the layer's error texts.
//
// Time-out rule (the I/O time-out, and the argument of the waits and of connect): > 0 waits at
// most that many milliseconds; 0 waits without limit; -1 is non-blocking (a wait polls once, a
// read or write never waits); any other negative value makes a wait answer 2024 at once.
//
// Every socket is non-blocking at the system level; waiting is done with poll, so descriptors
// above 1023 work. Reads and writes pass through a chain of stream links whose bottom is the raw
// socket (JSocketRawLink); TLS and filters push links on top. A write to a connection the peer
// has reset answers 2028 and never raises SIGPIPE.
//
// Not locked: one thread at a time uses a socket (its scheduler's thread, or the thread that runs
// a blocking exchange). Held by shared pointers; the destructor closes the handle.
#pragma once

#include <cstdint>
#include <memory>

#include "net/socket/JStreamLink.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"

namespace comm::dodiv {

// Told of a socket's life events and of every block that passes.
class JSocketObserver {
 public:
  virtual ~JSocketObserver() = default;
  virtual void onOpen() {}
  virtual void onConnecting(uint32_t /*address*/, uint16_t /*port*/) {}
  virtual void onConnected() {}
  // Before a close or a shutdown.
  virtual void onClose() {}
  virtual void onSent(const void* /*data*/, uint32_t /*bytes*/) {}
  virtual void onReceived(const void* /*data*/, uint32_t /*bytes*/) {}
};

// Options of setOption.
namespace JSocketOption {
inline constexpr int32_t eNoDelay = 1;
inline constexpr int32_t eLinger = 2;
inline constexpr int32_t eReuseAddress = 3;
inline constexpr int32_t eKeepAlive = 4;
inline constexpr int32_t eIoTimeout = 5;
inline constexpr int32_t eSendBuffer = 6;
inline constexpr int32_t eBroadcast = 8;
}  // namespace JSocketOption

namespace JSocketResult {
// A write on a non-blocking socket (I/O time-out -1) that could send nothing now: the caller
// waits until the socket is writable. The number of the device layer's "no progress now".
inline constexpr ZTResultCode eWouldBlock = 12002;
}  // namespace JSocketResult

class JSocket {
 public:
  static constexpr uint32_t kReadAheadBytes = 4096;

  JSocket();
  ~JSocket();
  JSocket(const JSocket&) = delete;
  JSocket& operator=(const JSocket&) = delete;

  // Creates the system socket (stream: TCP, else UDP) and makes it non-blocking.
  ZTResult create(bool stream);
  // Takes over a handle made elsewhere (an accepted connection) and makes it non-blocking.
  ZTResult adopt(int32_t handle, bool stream);
  ZTResult setNonBlocking();
  // The setsockopt answer (0 on success); for option 5 the value itself; non-zero for an unknown
  // option, which changes nothing.
  int32_t setOption(int32_t option, int32_t value);

  ZTResult connect(uint32_t address, uint16_t port, int32_t timeoutMs);
  ZTResult connect(const char* host, uint16_t port, int32_t timeoutMs);
  ZTResult waitForConnect(int32_t timeoutMs);
  // Completes a connect that timed out: clears the pending flag and tells the observer once the
  // peer is known.
  void checkPendingConnect();
  // Whether the socket is connected (the peer is known).
  bool isConnected();

  ZTResult waitReadable(int32_t timeoutMs);
  ZTResult waitWritable(int32_t timeoutMs);
  // At once when the read-ahead buffer holds bytes, else waitReadable.
  ZTResult waitForRead(int32_t timeoutMs);
  // Bytes the system holds plus unread buffered bytes (the read-ahead buffer's and what links
  // decoded and not delivered yet); -1 without a handle or on failure.
  int32_t bytesAvailable();

  ZTResult rawRead(void* buffer, uint32_t size, uint32_t& got);
  // With I/O time-out -1 one send: success with the bytes the system took (maybe fewer than
  // asked), or 12002 (JSocketResult::eWouldBlock) when it took none.
  ZTResult rawWrite(const void* data, uint32_t length, uint32_t& sent);

  ZTResult write(const void* data, uint32_t length, uint32_t& written);
  ZTResult read(void* buffer, uint32_t length, uint32_t& got);
  // Sends what links hold back from earlier writes (a filter's encoded rest): 1502 when nothing
  // is left, 1501 or 1500 when some or none of it went, else the failure's code.
  ZTResultCode flush() { return linked_ ? top_->flush() : ZTNetworkStatus::eFlushAll; }
  // One line up to a line feed (a carriage return before it is dropped) into buffer, zero
  // terminated; consumed counts the line's bytes taken from the stream, CR and LF included. A
  // line longer than size - 1 bytes is consumed whole to its line feed with its first size - 1
  // bytes copied, so the next call starts at the next line; one longer than the read-ahead buffer
  // is delivered as its first size - 1 bytes and its rest up to the line feed is dropped. With a
  // non-blocking socket the stream's 2024 is answered while no whole line is there (nothing is
  // consumed), also after each read-ahead buffer of a dropped rest, so that a line without end
  // never holds the caller. At the end of the stream the unterminated rest is the line and
  // endOfStream is set.
  ZTResult readLine(char* buffer, uint32_t size, uint32_t& consumed, bool* endOfStream);

  void close();
  void shutdown(int32_t how);

  uint32_t getPeerAddress();
  uint16_t getPeerPort();
  uint32_t getLocalAddress();
  uint16_t getLocalPort();

  void setObserver(std::shared_ptr<JSocketObserver> observer);
  void pushLink(std::shared_ptr<JStreamLink> link);
  void addStageBits(uint32_t mask) { stageMask_ |= mask; }
  uint32_t stageMask() const { return stageMask_; }

  int32_t handle() const { return handle_; }
  bool isStream() const { return stream_; }
  bool isPeerClosed() const { return peerClosed_; }
  bool isConnectPending() const { return connectPending_; }
  int32_t ioTimeout() const { return ioTimeout_; }
  // Unread bytes of the read-ahead buffer.
  uint32_t bufferedBytes() const { return fillEnd_ - readPos_; }
  // Bytes the links have decoded and not delivered yet: no wait on the system socket sees them.
  uint32_t linkedInput() const;
  // Bytes readLine has dropped so far as the rest of lines too long for the read-ahead buffer
  // (consumed does not count them), so that a reader can bound what it takes in.
  uint64_t droppedLineBytes() const { return droppedLineBytes_; }

 private:
  ZTResult waitFor(uint32_t readiness, int32_t timeoutMs);
  bool peerNameRetry(uint32_t& address, uint16_t& port);
  ZTResult sendLoop(const uint8_t* data, uint32_t length, uint32_t& sent);
  // Reads into the free part of the buffer until a line feed is buffered; `found` its index.
  ZTResult fillForLine(int32_t& found, bool& end);
  ZTResult skipRestOfLine(bool& found, bool& end);

  uint32_t stageMask_ = 0;
  int32_t handle_ = -1;
  bool stream_ = false;
  bool peerClosed_ = false;
  bool connectPending_ = false;
  // Set when a line longer than the caller's buffer was cut: the rest up to its line feed is
  // dropped before the next line.
  bool skippingLine_ = false;
  uint64_t droppedLineBytes_ = 0;
  ZTMemBlock buffer_;
  uint32_t fillEnd_ = 0;
  uint32_t readPos_ = 0;
  std::shared_ptr<JSocketObserver> observer_;
  std::shared_ptr<JStreamLink> top_;
  bool linked_ = false;  // a link was pushed on the raw one
  int32_t ioTimeout_ = 0;
};

}  // namespace comm::dodiv
