/*
 * Carries bytes between callers and a non-blocking system socket, waiting with poll where the
 * time-out asks for it. create or adopt supplies the handle, and connect starts the connection and
 * waits for it. Writes go through the pushed links down to rawWrite and its send loop; reads first
 * empty the read-ahead buffer and then ask the links, which end in rawRead. Only readLine fills
 * that buffer, and since read and readLine share readPos_ and fillEnd_, calls to the two can be
 * mixed without losing bytes.
 */
#include "net/socket/JSocket.h"

#include <algorithm>
#include <cstring>

#include "net/dns/JDnsUtil.h"
#include "net/socket/JSocketError.h"
#include "runtime/core/HotPath.h"
#include "pal/net/PalSocket.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

namespace {
// Pause of sendLoop after the system refused a send, taken before it waits for room.
constexpr int32_t kWriteRetrySleepMs = 100;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;
}  // namespace

// ---- links ----

ZTResult JSocketRawLink::write(const void* data, uint32_t length, uint32_t& written) {
  return socket_->rawWrite(data, length, written);
}
ZTResult JSocketRawLink::read(void* buffer, uint32_t size, uint32_t& got) { return socket_->rawRead(buffer, size, got); }
// Asked of the socket at each call, so a time-out changed with option 5 reaches the links at once.
int32_t JSocketRawLink::getTimeout() { return socket_->ioTimeout(); }

ZTResult JObserverLink::write(const void* data, uint32_t length, uint32_t& written) {
  ZTResult result = next_->write(data, length, written);
  // The observer gets the count the lower link reports, not the length asked for: if 600 of 1000
  // bytes went, onSent is told 600.
  if (!result.isError() && observer_) observer_->onSent(data, written);
  return result;
}

ZTResult JObserverLink::read(void* buffer, uint32_t size, uint32_t& got) {
  ZTResult result = next_->read(buffer, size, got);
  if (!result.isError() && observer_) observer_->onReceived(buffer, got);
  return result;
}

// ---- life ----

JSocket::JSocket() : top_(std::make_shared<JSocketRawLink>(this)) { buffer_.resize(kReadAheadBytes); }

JSocket::~JSocket() {
  // close comes first so that the observer still gets onClose; the links go next, while the socket
  // that the raw link points back to is intact.
  close();
  top_.reset();
  observer_.reset();
}

ZTResult JSocket::create(bool stream) {
  stream_ = stream;
  handle_ = pal::net::createSocket(stream);
  return setNonBlocking();
}

ZTResult JSocket::adopt(int32_t handle, bool stream) {
  close();
  stream_ = stream;
  handle_ = handle;
  return setNonBlocking();
}

ZTResult JSocket::setNonBlocking() {
  if (observer_) observer_->onOpen();
  if (handle_ >= 0 && pal::net::setNonBlocking(handle_, true)) {
    // A handle may follow one whose peer had closed; with the flag left set, rawRead would answer
    // eEnd without asking the system.
    peerClosed_ = false;
    return ZTError::eNoError;
  }
  return JSOCKET_ERROR(ZTNetworkError::eSocketError, nullptr);
}

int32_t JSocket::setOption(int32_t option, int32_t value) {
  using pal::net::Option;
  bool ok = false;
  switch (option) {
    case JSocketOption::eNoDelay: ok = pal::net::setOption(handle_, Option::NoDelay, value); break;
    // A negative value turns lingering off. 0 turns it on with no time, which on TCP makes a close
    // discard unsent data, and 5 lets a close linger for up to 5 seconds.
    case JSocketOption::eLinger: ok = pal::net::setLinger(handle_, value >= 0, value > 0 ? value : 0); break;
    case JSocketOption::eReuseAddress: ok = pal::net::setOption(handle_, Option::ReuseAddress, value); break;
    case JSocketOption::eKeepAlive: ok = pal::net::setOption(handle_, Option::KeepAlive, value); break;
    // The value itself is the answer, so -1 here means that non-blocking was set, not that the
    // call failed.
    case JSocketOption::eIoTimeout: ioTimeout_ = value; return value;
    case JSocketOption::eSendBuffer: ok = pal::net::setOption(handle_, Option::SendBuffer, value); break;
    case JSocketOption::eBroadcast: ok = pal::net::setOption(handle_, Option::Broadcast, value); break;
    default: return -1;
  }
  return ok ? 0 : -1;
}

void JSocket::close() {
  if (handle_ < 0) return;
  if (observer_) observer_->onClose();
  pal::net::closeSocket(handle_);
  handle_ = -1;
}

// The handle stays open: close is still needed to release it, and it calls onClose once more.
void JSocket::shutdown(int32_t how) {
  if (handle_ < 0) return;
  if (observer_) observer_->onClose();
  pal::net::shutdownSocket(handle_, how);
}

void JSocket::setObserver(std::shared_ptr<JSocketObserver> observer) {
  observer_ = observer;
  // The observer sees the bytes as they pass at its place in the chain: links pushed later lie
  // above it, so with TLS pushed afterwards it sees the encrypted bytes.
  pushLink(std::make_shared<JObserverLink>(std::move(observer)));
}

void JSocket::pushLink(std::shared_ptr<JStreamLink> link) {
  link->setNext(top_);
  top_ = std::move(link);
  // Ends the direct calls to the raw socket in write and read; without it they would go past the
  // new link.
  linked_ = true;
}

// ---- connecting ----

ZTResult JSocket::connect(uint32_t address, uint16_t port, int32_t timeoutMs) {
  if (pal::net::connect(handle_, address, port) != 0) {
    const int32_t error = pal::net::lastError();
    // With these four codes the connect goes on in the system. That includes an interrupted one,
    // which is waited for like the others and not started again.
    const bool started = error == pal::net::kWsaWouldBlock || error == pal::net::kWsaInProgress ||
                         error == pal::net::kWsaAlready || error == pal::net::kWsaIntr;
    if (!started) {
      ZTResult failure = makeSocketError(ZTNetworkError::eConnectError, nullptr, error, JSOCKET_HERE);
      if (error == pal::net::kWsaInval) close();
      return failure;
    }
  }
  if (observer_) observer_->onConnecting(address, port);
  ZTResult waited = waitForConnect(timeoutMs);
  // The handle is kept and the attempt goes on. With a time-out of -1 the wait polls once, so a
  // connect to a remote host usually ends here, and the caller waits for writable and then calls
  // checkPendingConnect.
  if (waited.getCode() == ZTError::eTimeout) {
    connectPending_ = true;
    return ZTResult(ZTError::eTimeout, u"connect timed out");
  }
  if (!waited.isError()) {
    if (observer_) observer_->onConnected();
    return ZTError::eNoError;
  }
  return ZTResult(ZTNetworkError::eConnectError, u"connect error[%s]", waited.getMessage());
}

ZTResult JSocket::connect(const char* host, uint16_t port, int32_t timeoutMs) {
  uint32_t address = 0;
  // The time-out is not passed to the lookup; it limits the connect alone.
  ZTResult resolved = JDnsUtil::firstIpFromString(host, address);
  if (resolved.isError()) return ztResultAt(resolved, ZT_HERE);
  return connect(address, port, timeoutMs);
}

// Asks a second time only when the system says "not connected", after giving up the processor
// once; any other error fails at once.
bool JSocket::peerNameRetry(uint32_t& address, uint16_t& port) {
  if (pal::net::peerName(handle_, address, port)) return true;
  if (pal::net::lastError() != pal::net::kWsaNotConn) return false;
  pal::net::yieldProcessor();
  return pal::net::peerName(handle_, address, port);
}

ZTResult JSocket::waitForConnect(int32_t timeoutMs) {
  // Writable alone does not prove success, because a failed connect makes the socket writable too.
  // The peer's name decides.
  ZTResult waited = waitWritable(timeoutMs);
  if (waited.isError()) return waited;
  uint32_t address = 0;
  uint16_t port = 0;
  if (peerNameRetry(address, port)) return ZTError::eNoError;
  // The socket's own error says why the connect failed; getpeername only knows it did.
  int32_t error = pal::net::pendingError(handle_);
  return makeSocketError(ZTError::eIOError, nullptr, error ? error : pal::net::lastError(), JSOCKET_HERE);
}

void JSocket::checkPendingConnect() {
  // Cleared whatever the answer below, so the call belongs after the socket has turned writable.
  connectPending_ = false;
  uint32_t address = 0;
  uint16_t port = 0;
  if (peerNameRetry(address, port) && observer_) observer_->onConnected();
}

bool JSocket::isConnected() {
  uint32_t address = 0;
  uint16_t port = 0;
  return handle_ >= 0 && peerNameRetry(address, port);
}

// ---- waiting ----

ZTResult JSocket::waitFor(uint32_t readiness, int32_t timeoutMs) {
  const bool reading = readiness == pal::net::kReadable;
  if (handle_ < 0) return JSOCKET_ERROR(ZTError::eEnd, nullptr);
  if (timeoutMs < -1) return ZTError::eTimeout;
  pal::net::PollEntry entry{handle_, readiness, 0};
  int32_t n = 0;
  // One look without waiting; a socket that is not ready gives eTimeout.
  if (timeoutMs == -1) {
    n = pal::net::poll(&entry, 1, 0);
  } else {
    const uint64_t start = ZTClock::microseconds() / 1000;
    int32_t left = timeoutMs;
    for (;;) {
      // poll reads its argument the other way round: our 0, no limit, becomes its -1.
      n = pal::net::poll(&entry, 1, timeoutMs == 0 ? -1 : left);
      if (n >= 0 || pal::net::lastError() != pal::net::kWsaIntr) break;
      if (timeoutMs > 0) {
        // After an interruption only the rest is waited for: with 1000 ms asked and 300 ms gone,
        // the next poll gets 700. Without this, repeated signals could stretch the wait without
        // end.
        const int64_t elapsed = static_cast<int64_t>(ZTClock::microseconds() / 1000 - start);
        left = timeoutMs - static_cast<int32_t>(elapsed);
        if (left <= 0) return ZTError::eTimeout;
      }
    }
  }
  if (n < 0) return JSOCKET_ERROR(ZTError::eIOError, nullptr);
  if (n == 0) return ZTError::eTimeout;
  // poll can also wake for an error or a hang-up alone; without the wanted bit that is answered as
  // eUnexpected.
  if (entry.ready & readiness) return ZTError::eNoError;
  return ZTResult(ZTError::eUnexpected, reading ? u"Unexpected return from socket read select"
                                                : u"Unexpected return from socket write select");
}

ZTResult JSocket::waitReadable(int32_t timeoutMs) { return waitFor(pal::net::kReadable, timeoutMs); }
ZTResult JSocket::waitWritable(int32_t timeoutMs) { return waitFor(pal::net::kWritable, timeoutMs); }

ZTResult JSocket::waitForRead(int32_t timeoutMs) {
  if (bufferedBytes() > 0 || linkedInput() > 0) return ZTError::eNoError;
  return waitReadable(timeoutMs);
}

int32_t JSocket::bytesAvailable() {
  if (handle_ < 0) return -1;
  int32_t pending = pal::net::bytesPending(handle_);
  if (pending < 0) return -1;
  // Below a link that decodes, the system's part counts encoded bytes, so the sum shows that input
  // is there rather than how much read will deliver.
  return pending + static_cast<int32_t>(bufferedBytes() + linkedInput());
}

uint32_t JSocket::linkedInput() const { return linked_ ? top_->undeliveredInput() : 0; }

// ---- raw transfer ----

TVQ_HOT_PATH ZTResult JSocket::rawRead(void* buffer, uint32_t size, uint32_t& got) {
  got = 0;
  // The end of the stream is remembered, so later reads answer eEnd without a system call until
  // setNonBlocking succeeds again.
  if (peerClosed_) return ZTError::eEnd;
  // Descriptor 0 is a valid socket here; only a negative handle means none.
  if (handle_ < 0) return ZTResult(ZTNetworkError::eSocketError, u"Socket closed");
  // Non-blocking: the receive itself says whether data is there (EWOULDBLOCK is 2024 below), so
  // the zero-time wait before it would only cost a second system call per read.
  if (ioTimeout_ != -1) {
    ZTResult waited = waitReadable(ioTimeout_);
    if (waited.isError()) return waited;
  }
  int64_t n = 0;
  do {
    n = pal::net::receive(handle_, buffer, size);
  } while (n < 0 && pal::net::lastError() == pal::net::kWsaIntr);
  if (n < 0) {
    if (pal::net::lastError() == pal::net::kWsaWouldBlock && ioTimeout_ == -1) return ZTError::eTimeout;
    return JSOCKET_ERROR(ZTError::eIOError, nullptr);
  }
  if (n == 0) {
    peerClosed_ = true;
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s: Connection closed by peer (read 0 bytes)",
          u"JSocket::rawRead()");
    return ZTError::eEnd;
  }
  // A count above the request must not reach the caller, who would take it as bytes present in its
  // buffer: for a size of 100 and a count of 120, got stays 0 and the read fails.
  if (n > static_cast<int64_t>(size)) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s Socket reported %d bytes read, when only %d bytes requested",
          u"JSocket::rawRead()", static_cast<int32_t>(n), static_cast<int32_t>(size));
    ZTString text;
    text.formatN(128, u"Socket reported %d bytes read, when only %d bytes requested", static_cast<int32_t>(n),
                 static_cast<int32_t>(size));
    return JSOCKET_ERROR(ZTError::eIOError, text.c_str());
  }
  got = static_cast<uint32_t>(n);
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResult JSocket::rawWrite(const void* data, uint32_t length, uint32_t& sent) {
  sent = 0;
  if (handle_ < 0) return JSOCKET_ERROR(ZTError::eIOError, u"Socket closed");
  if (length == 0) return ZTError::eNoError;
  return sendLoop(static_cast<const uint8_t*>(data), length, sent);
}

// Sends until all is taken, or once when the time-out is -1. For 10000 bytes of which the system
// takes 6000, a blocking call waits for room and goes on from data + 6000, while a non-blocking
// one returns with sent = 6000.
TVQ_HOT_PATH ZTResult JSocket::sendLoop(const uint8_t* data, uint32_t length, uint32_t& sent) {
  uint32_t total = 0;
  for (;;) {
    const int64_t n = pal::net::send(handle_, data + total, length - total);
    if (n > 0) {
      total += static_cast<uint32_t>(n);
      if (total == length || ioTimeout_ == -1) {
        sent = total;
        return ZTError::eNoError;
      }
    } else if (n == 0) {
      return ZTResult(ZTError::eUnexpected, u"Unexpected return from socket send");
    } else {
      const int32_t error = pal::net::lastError();
      // An interrupted send took nothing, so it is repeated at once without a wait.
      if (error == pal::net::kWsaIntr) continue;
      if (error == pal::net::kWsaWouldBlock) {
        if (ioTimeout_ == -1) {
          // Success with nothing written would read as done to a caller that waits for room.
          sent = total;
          return total > 0 ? ZTResult(ZTError::eNoError) : ZTResult(JSocketResult::eWouldBlock);
        }
        ZTSleep(kWriteRetrySleepMs);
      } else if (error == pal::net::kWsaConnReset || error == pal::net::kWsaConnAborted) {
        return ZTResult(ZTError::eUserCanceled, u"Connection reset by peer");
      } else {
        return makeSocketError(ZTError::eIOError, u"Socket write failed", error, JSOCKET_HERE);
      }
    }
    // Each wait gets the full time-out, so it limits a pause without room and not the whole
    // transfer: with 1000 ms, a slow peer can keep a large write going for many seconds.
    ZTResult waited = waitWritable(ioTimeout_);
    if (waited.getCode() == ZTError::eTimeout) {
      sent = total;
      return ZTResult(ZTError::eTimeout, u"Timed out while sending, %d of %d bytes sent", static_cast<int32_t>(total),
                      static_cast<int32_t>(length));
    }
    if (waited.isError()) {
      sent = total;
      waited.appendMessage(u"Socket write failed waiting for buffer space");
      return waited;
    }
  }
}

// ---- buffered transfer ----

TVQ_HOT_PATH ZTResult JSocket::write(const void* data, uint32_t length, uint32_t& written) {
  written = 0;
  // Without links the chain is the raw link alone: called directly.
  return linked_ ? top_->write(data, length, written) : rawWrite(data, length, written);
}

TVQ_HOT_PATH ZTResult JSocket::read(void* buffer, uint32_t length, uint32_t& got) {
  // Buffered bytes go out first to keep the stream's order. With 30 buffered and 100 asked for,
  // those 30 are taken and up to 70 more are requested.
  const uint32_t taken = std::min(length, bufferedBytes());
  if (taken > 0) {
    buffer_.readAt(buffer, taken, readPos_);
    readPos_ += taken;
    if (readPos_ == fillEnd_) readPos_ = fillEnd_ = 0;
  }
  got = taken;
  // Once some bytes are in hand, the links are asked only if more input is known to be there;
  // otherwise a blocking read could hold back bytes the caller can already have.
  if (got < length && (taken == 0 || bytesAvailable() > 0)) {
    uint32_t more = 0;
    uint8_t* into = static_cast<uint8_t*>(buffer) + taken;
    ZTResult result = linked_ ? top_->read(into, length - taken, more) : rawRead(into, length - taken, more);
    if (!result.isError()) got += more;
    // Bytes already taken from the buffer are delivered even when the link has nothing more.
    if (result.isError() && taken > 0) return ZTError::eNoError;
    return result;
  }
  return ZTError::eNoError;
}

// Success with found = -1 and end unset means the buffer is full without a line feed. The bytes
// may be moved to the front, so found fits readPos_ as it stands after the call, not before it. On
// an error, bytes read so far stay buffered for the next call.
ZTResult JSocket::fillForLine(int32_t& found, bool& end) {
  uint8_t* data = buffer_.data();
  found = -1;
  for (uint32_t i = readPos_; i < fillEnd_; ++i) {
    if (data[i] == kLineFeed) {
      found = static_cast<int32_t>(i);
      return ZTError::eNoError;
    }
  }
  // Makes room behind the unread part: with readPos_ 4000 and fillEnd_ 4096, 96 bytes move to the
  // front and 4000 become free.
  if (readPos_ > 0) {
    std::memmove(data, data + readPos_, fillEnd_ - readPos_);
    fillEnd_ -= readPos_;
    readPos_ = 0;
  }
  while (fillEnd_ < kReadAheadBytes) {
    uint32_t got = 0;
    // Asks the chain directly, since read would first take out the very bytes being collected
    // here.
    ZTResult result = top_->read(data + fillEnd_, kReadAheadBytes - fillEnd_, got);
    if (result.getCode() == ZTError::eEnd) {
      end = true;
      return ZTError::eNoError;
    }
    if (result.isError()) return result;
    const uint32_t from = fillEnd_;
    fillEnd_ += got;
    // Only the new bytes are searched; those before them were found to hold no line feed.
    for (uint32_t i = from; i < fillEnd_; ++i) {
      if (data[i] == kLineFeed) {
        found = static_cast<int32_t>(i);
        return ZTError::eNoError;
      }
    }
  }
  return ZTError::eNoError;
}

// Drops the rest of a line that was cut because it did not fit the read-ahead buffer.
ZTResult JSocket::skipRestOfLine(bool& found, bool& end) {
  found = false;
  while (!found) {
    int32_t lineFeed = -1;
    ZTResult filled = fillForLine(lineFeed, end);
    if (filled.isError()) return filled;
    // With the line feed at index 9, ten bytes are dropped and the next line starts at 10; without
    // one, everything buffered is dropped.
    const uint32_t stop = lineFeed >= 0 ? static_cast<uint32_t>(lineFeed) + 1 : fillEnd_;
    found = lineFeed >= 0;
    droppedLineBytes_ += stop - readPos_;
    readPos_ = stop;
    if (readPos_ == fillEnd_) readPos_ = fillEnd_ = 0;
    if (end) return ZTError::eNoError;
    // A non-blocking reader gets its thread back after each buffer of the rest.
    if (!found && ioTimeout_ == -1) return ZTError::eTimeout;
  }
  skippingLine_ = false;
  return ZTError::eNoError;
}

ZTResult JSocket::readLine(char* buffer, uint32_t size, uint32_t& consumed, bool* endOfStream) {
  consumed = 0;
  if (size > 0) buffer[0] = 0;
  if (endOfStream) *endOfStream = false;
  if (readPos_ >= fillEnd_) readPos_ = fillEnd_ = 0;
  bool end = false;
  if (skippingLine_) {
    // The dropped rest of a cut line is not counted: consumed is the delivered line's bytes.
    bool found = false;
    ZTResult skipped = skipRestOfLine(found, end);
    // skippingLine_ is still set here, so after a time-out the next call goes on dropping the same
    // line.
    if (skipped.isError()) return skipped;
    if (!found) {
      if (endOfStream) *endOfStream = end;
      return ZTError::eNoError;
    }
  }
  int32_t lineFeed = -1;
  ZTResult filled = fillForLine(lineFeed, end);
  if (filled.isError()) return filled;
  // A stream that ends with nothing buffered gives success, an empty line and consumed 0;
  // endOfStream tells this apart from a blank line, whose consumed is at least 1.
  if (end && endOfStream) *endOfStream = true;
  const uint8_t* data = buffer_.data();
  uint32_t lineEnd = lineFeed >= 0 ? static_cast<uint32_t>(lineFeed) : fillEnd_;
  // For "abc", CR and LF from position 0 with size 3: taken is 5, the line's length is 3, "ab" is
  // copied with its zero, and consumed becomes 5.
  uint32_t taken = lineFeed >= 0 ? lineEnd + 1 - readPos_ : lineEnd - readPos_;
  // The first test keeps an empty line from looking at the byte before readPos_, which belongs to
  // an earlier line or lies before the buffer.
  if (lineEnd > readPos_ && data[lineEnd - 1] == kCarriageReturn) --lineEnd;
  const uint32_t lineLength = lineEnd - readPos_;
  const uint32_t copied = size > 0 ? std::min(lineLength, size - 1) : 0;
  std::memcpy(buffer, data + readPos_, copied);
  if (size > 0) buffer[copied] = 0;
  // The whole line is taken from the stream even when the caller's buffer holds only part of
  // it, so the next call starts at the next line; a line that did not fit the read-ahead buffer
  // has its rest dropped by the next call.
  if (lineFeed < 0 && !end && taken == kReadAheadBytes) skippingLine_ = true;
  readPos_ += taken;
  consumed += taken;
  if (readPos_ == fillEnd_) readPos_ = fillEnd_ = 0;
  return ZTError::eNoError;
}

// ---- names ----

uint32_t JSocket::getPeerAddress() {
  uint32_t address = 0;
  uint16_t port = 0;
  // 0 stands for "not known", for instance before the connection is made or after the close.
  return peerNameRetry(address, port) ? address : 0;
}

uint16_t JSocket::getPeerPort() {
  uint32_t address = 0;
  uint16_t port = 0;
  return peerNameRetry(address, port) ? port : 0;
}

uint32_t JSocket::getLocalAddress() {
  uint32_t address = 0;
  uint16_t port = 0;
  return pal::net::localName(handle_, address, port) ? address : 0;
}

uint16_t JSocket::getLocalPort() {
  uint32_t address = 0;
  uint16_t port = 0;
  // After a connect without a bind, this is the port the system chose; 0 means that no local name
  // could be read or that none is bound yet.
  return pal::net::localName(handle_, address, port) ? port : 0;
}

}  // namespace comm::dodiv
