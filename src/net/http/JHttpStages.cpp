/*
 * Sends a request, reads the response head and then stores or discards the body, in steps that run
 * whenever the socket is ready. A step that finds nothing to do returns and is called again by
 * onSocketReady; one that has used up its budget goes on through the zero-delay resume timer. The
 * head stage hands response and socket to its callback, normally a body stage, which must have
 * them before it starts, because they decide how the body is delimited. Success, failure and
 * timeout pass through the base stage, which drops monitor entry and timer before it reports.
 */
#include "net/http/JHttpStages.h"

#include <algorithm>
#include <cstring>

#include "net/socket/JSocket.h"

namespace comm::dodiv {

namespace {
constexpr uint32_t kDiscardChunkBytes = 4096;

// Nothing to take or to send now (2024, or 12002 from a write that would block).
bool waitsForMore(const ZTResult& r) {
  return r.getCode() == ZTError::eTimeout || r.getCode() == JSocketResult::eWouldBlock;
}

ZTResult tooBigResult() { return ZTResult(ZTError::eTooMany, u"HTTP response body too big"); }

ZTString receivedLine(const char* line) {
  // `line` must be zero-terminated, since strlen finds its end.
  return httpLineText(reinterpret_cast<const uint8_t*>(line), std::strlen(line));
}
}  // namespace

// ---- base ----

ZTResult JHttpSocketStage::monitor(uint32_t flags) {
  JScheduler* scheduler = scheduler_.get();
  if (!scheduler || !socket_) return ZTResult(ZTError::eNotInitialized, u"HTTP stage without socket");
  return scheduler->monitorSocket(socket_, this, flags);
}

void JHttpSocketStage::unmonitor() {
  // The timer goes first and without conditions, so a pending resume is dropped even when there is
  // no scheduler or socket.
  resume_.cancelTimer();
  JScheduler* scheduler = scheduler_.get();
  if (scheduler && socket_) scheduler->monitorSocket(socket_, this, 0);
}

void JHttpSocketStage::resumeLater() {
  if (JScheduler* scheduler = scheduler_.get()) resume_.startTimer(*scheduler, 0);
}

void JHttpSocketStage::notifySucceeded() {
  // The entry is dropped before the report, so whatever the report sets off, such as the next
  // stage on the same socket, meets no leftover entry of this stage. The step methods below return
  // right after a report and touch no member again.
  unmonitor();
  JStage::notifySucceeded();
}

void JHttpSocketStage::notifyFailed(const ZTResult& result) {
  unmonitor();
  JStage::notifyFailed(result);
}

void JHttpSocketStage::notifyTimedOut() {
  unmonitor();
  JStage::notifyTimedOut();
}

void JHttpSocketStage::failWith(ZTResult result, const char16_t* text) {
  // The code is replaced while the message of the socket result stays, with `text` added to it.
  // Size and count limits call notifyFailed directly instead, and so keep their own eTooMany.
  result.setCode(ZTNetworkError::eHTTPError);
  // Passed as an argument, `text` may hold percent signs without being read as a format.
  result.appendMessage(u"%s", text);
  notifyFailed(result);
}

// ---- sending ----

JHttpSendStage::JHttpSendStage(ZTMemBlock bytes, std::shared_ptr<JSocket> socket) : bytes_(std::move(bytes)) {
  setSocket(std::move(socket));
}

void JHttpSendStage::start(JScheduler& scheduler) {
  scheduler_.bind(scheduler);
  // Comes before the first write, because writeStep may already report the end.
  notifyStarted();
  sent_ = 0;
  writeStep();
}

void JHttpSendStage::onSocketReady(JSocketMonitorEntry&, uint32_t readyFlags) {
  if (readyFlags & JSocketEvent::eWritable) writeStep();
}

void JHttpSendStage::writeStep() {
  uint32_t written = 0;
  ZTResult wrote = socket_->write(bytes_.data() + sent_, bytes_.size() - sent_, written);
  // A write that would block is no failure: control falls through to the monitor call and the rest
  // is sent once the socket is writable.
  if (wrote.isError() && !waitsForMore(wrote)) {
    failWith(wrote, u"Failed to send HTTP request");
    return;
  }
  // If 4,000 of 10,000 bytes were taken, the next call offers the remaining 6,000 from offset
  // 4,000.
  sent_ += written;
  if (sent_ >= bytes_.size()) {
    notifySucceeded();
    return;
  }
  ZTResult registered = monitor(JSocketEvent::eWritable);
  if (registered.isError()) failWith(registered, u"Failed to register socket for write monitoring");
}

// ---- reading ----

void JSocketReadStage::start(JScheduler& scheduler) {
  scheduler_.bind(scheduler);
  notifyStarted();
  // Registered before the first read: readStep may end the stage and drop the entry, and
  // registering after that would watch the socket for a finished stage.
  ZTResult registered = monitor(JSocketEvent::eReadable);
  if (registered.isError()) {
    failWith(registered, u"Failed to register socket for read monitoring");
    return;
  }
  readStep();
}

void JSocketReadStage::onSocketReady(JSocketMonitorEntry&, uint32_t readyFlags) {
  if (readyFlags & JSocketEvent::eReadable) readStep();
}

void JHttpResponseHeadStage::start(JScheduler& scheduler) {
  state_ = eStatusLine;
  headBytes_ = 0;
  headLines_ = 0;
  // A fresh response also clears the header parser inside it, so nothing of an earlier run is
  // left. All resets come before the base start, which reads at once.
  response_ = JHttpResponse();
  JSocketReadStage::start(scheduler);
}

bool JHttpResponseHeadStage::countBytes(uint64_t bytes) {
  // Each count is cut to one more than the limit, so the sum cannot wrap and a huge count still
  // fails. A head of exactly 65,536 bytes passes.
  headBytes_ += std::min<uint64_t>(bytes, kMaxHttpHeadBytes + 1);
  if (headBytes_ <= kMaxHttpHeadBytes) return true;
  notifyFailed(ZTResult(ZTError::eTooMany, u"HTTP response head too big"));
  return false;
}

bool JHttpResponseHeadStage::countLine(uint32_t consumed) {
  if (!countBytes(consumed)) return false;
  if (++headLines_ > kMaxHttpHeadLines) {
    notifyFailed(ZTResult(ZTError::eTooMany, u"Too many HTTP response header lines"));
    return false;
  }
  return true;
}

void JHttpResponseHeadStage::readStep() {
  // This loop has no step budget, since the bounds on the head already limit how long it can run.
  for (;;) {
    char line[kLineBytes];
    uint32_t consumed = 0;
    bool end = false;
    // The socket keeps a running total of dropped bytes, so the share of this call is the
    // difference.
    const uint64_t droppedBefore = socket_->droppedLineBytes();
    ZTResult read = socket_->readLine(line, sizeof(line), consumed, &end);
    // The dropped rest of an over-long line is part of the head too.
    if (!countBytes(socket_->droppedLineBytes() - droppedBefore)) return;
    // A head cut short by the peer can never complete: fail rather than wait for the deadline.
    if (!read.isError() && end && consumed == 0) read = ZTResult(ZTError::eEnd, u"Connection closed by peer");
    if (read.isError() && !waitsForMore(read)) {
      failWith(read, u"Failed to read HTTP response line from the socket");
      return;
    }
    // No complete line yet: the stage stays registered and goes on when the socket is readable
    // again.
    if (consumed == 0) return;
    if (!countLine(consumed)) return;
    if (state_ == eStatusLine) {
      if (!response_.parseStatusLine(receivedLine(line))) {
        failWith(ZTResult(ZTError::eBadFormat, u"No HTTP status line"), u"Failed to parse HTTP response line");
        return;
      }
      state_ = eHeaders;
      continue;
    }
    ZTResult parsed = response_.parseHeaderLine(receivedLine(line));
    // Here eEnd comes from the header parser and means the empty line after the headers, not a
    // closed connection.
    if (parsed.getCode() == ZTError::eEnd) {
      state_ = eComplete;
      // The callback runs before the success report, because that report may start the body stage,
      // which needs the length and the socket by then.
      if (headCallback_) headCallback_->onResponseHead(response_, socket_);
      notifySucceeded();
      return;
    }
    if (parsed.isError()) {
      failWith(parsed, u"Failed to parse HTTP header line");
      return;
    }
  }
}

// ---- bodies ----

void JHttpBodyStage::onResponseHead(JHttpResponse& response, const std::shared_ptr<JSocket>& socket) {
  setSocket(socket);
  int64_t stated = 0;
  // The 64-bit `stated` selects the overload that compares all Content-Length headers. Its error
  // is only stored here; refusedLength reports it when the stage starts.
  lengthResult_ = response.getContentLength(stated);
  lengthKnown_ = !lengthResult_.isError();
  contentLength_ = lengthKnown_ ? static_cast<uint64_t>(stated) : 0;
  ZTString coding;
  chunked_ = response.headers().get(u"Transfer-Encoding", coding) && coding.find(u"chunked") >= 0;
  // A chunked body's length is in its framing; a Content-Length beside it is not the body's.
  if (chunked_) lengthKnown_ = false;
  if (nextHead_) nextHead_->onResponseHead(response, socket);
}

bool JHttpBodyStage::refusedLength(JScheduler& scheduler) {
  // A chunked body's framing says its length; a Content-Length beside it is not looked at.
  if (chunked_ || lengthResult_.getCode() == ZTError::eNotFound || !lengthResult_.isError()) return false;
  // The stage has not started yet, so it binds and reports its start first; the failure then
  // follows a start as in other runs.
  scheduler_.bind(scheduler);
  notifyStarted();
  failWith(lengthResult_, u"Bad HTTP Content-Length");
  return true;
}

void JHttpBodyStage::start(JScheduler& scheduler) {
  if (refusedLength(scheduler)) return;
  scheduler_.bind(scheduler);
  // With a stated length of 0 a read would wait for bytes that never come on a connection kept
  // open, so the stage ends without one.
  if (lengthKnown_ && contentLength_ == 0) {
    notifyStarted();
    notifySucceeded();
    return;
  }
  JSocketReadStage::start(scheduler);
}

void JHttpBodyDiscardStage::start(JScheduler& scheduler) {
  if (refusedLength(scheduler)) return;
  count_ = maximum_;
  // With a maximum of 100, a length of 40 discards 40, while 500 or no length discards up to 100.
  // With a maximum of 0, a length of 500 discards all 500. A stated 0 may leave the maximum in
  // `count_`, but the base start then ends the stage unread.
  if (maximum_ == 0 || (lengthKnown_ && contentLength_ != 0 && contentLength_ < maximum_)) count_ = contentLength_;
  if (count_ == 0) {
    scheduler_.bind(scheduler);
    notifyStarted();
    notifySucceeded();
    return;
  }
  JHttpBodyStage::start(scheduler);
}

void JHttpBodyDiscardStage::readStep() {
  uint8_t scratch[kDiscardChunkBytes];
  uint32_t budget = kHttpStepBytes;
  while (count_ > 0) {
    // Progress is kept in `count_`, so the resumed step goes on where this one stopped.
    if (budget == 0) {
      resumeLater();
      return;
    }
    uint32_t got = 0;
    // The read is limited to what is left to discard, so later bytes stay in the socket for the
    // next reader.
    ZTResult read = socket_->read(scratch, static_cast<uint32_t>(std::min<uint64_t>(count_, sizeof(scratch))), got);
    // A peer that closes before the count is reached lands here as well, as a failure.
    if (read.isError() && !waitsForMore(read)) {
      failWith(read, u"Failed to read and discard HTTP response body from the socket");
      return;
    }
    if (got == 0) return;
    count_ -= got;
    // One read can bring more than the budget has left; the min stops at 0 where a plain
    // subtraction would wrap.
    budget -= std::min(budget, got);
  }
  notifySucceeded();
}

void JHttpBodyBufferStage::onResponseHead(JHttpResponse& response, const std::shared_ptr<JSocket>& socket) {
  // Must run first: it sets the length fields that decide the block's size below.
  JHttpBodyStage::onResponseHead(response, socket);
  stored_ = 0;
  chunkState_ = eChunkSize;
  chunkLeft_ = 0;
  framingBytes_ = 0;
  // The block gets its final size at once when the length is known. A length past the limit leaves
  // it empty, and start then refuses the body.
  target_.resize(lengthKnown_ && contentLength_ <= kMaxHttpBodyBytes ? static_cast<uint32_t>(contentLength_) : 0);
}

void JHttpBodyBufferStage::start(JScheduler& scheduler) {
  if (refusedLength(scheduler)) return;
  // A stated length past the limit is refused before a byte is read or a block is sized to it.
  if (lengthKnown_ && contentLength_ > kMaxHttpBodyBytes) {
    scheduler_.bind(scheduler);
    notifyStarted();
    notifyFailed(ZTResult(ZTError::eTooMany, u"HTTP response body too big"));
    return;
  }
  JHttpBodyStage::start(scheduler);
}

void JHttpBodyBufferStage::readStep() {
  if (chunked_) {
    readChunked();
  } else if (lengthKnown_) {
    readKnownLength();
  } else {
    readToEnd();
  }
}

void JHttpBodyBufferStage::tooBig() {
  // The block is sized ahead of the data, so the unfilled tail is cut off before the failure is
  // reported.
  target_.resize(stored_);
  notifyFailed(tooBigResult());
}

void JHttpBodyBufferStage::readKnownLength() {
  uint32_t budget = kHttpStepBytes;
  // The block's size stands for the body's length here, so nothing may resize it between the head
  // and the last read.
  while (stored_ < target_.size()) {
    if (budget == 0) {
      resumeLater();
      return;
    }
    uint32_t got = 0;
    ZTResult read = socket_->read(target_.data() + stored_, target_.size() - stored_, got);
    if (waitsForMore(read)) return;
    if (read.isError()) {
      // Fewer bytes than announced is a broken body, not a short one.
      target_.resize(stored_);
      failWith(read, u"Failed to read HTTP response body from the socket");
      return;
    }
    if (got == 0) return;
    stored_ += got;
    budget -= std::min(budget, got);
  }
  notifySucceeded();
}

bool JHttpBodyBufferStage::makeRoom() {
  const uint32_t size = target_.size();
  const uint32_t growth = httpBufferGrowth(size, stored_);
  // No growth is fine while free bytes remain; it becomes false only when the block is full at its
  // limit.
  if (growth == 0) return stored_ < size;
  target_.resize(size + growth);
  return true;
}

void JHttpBodyBufferStage::readToEnd() {
  for (uint32_t budget = kHttpStepBytes;;) {
    if (budget == 0) {
      resumeLater();
      return;
    }
    if (!makeRoom()) {
      tooBig();
      return;
    }
    uint32_t got = 0;
    ZTResult read = socket_->read(target_.data() + stored_, target_.size() - stored_, got);
    // Without a stated length the peer's close is the end of the body, so the end that fails
    // readKnownLength is success here. The spare room is cut off first.
    if (read.getCode() == ZTError::eEnd) {
      target_.resize(stored_);
      notifySucceeded();
      return;
    }
    if (waitsForMore(read)) return;
    if (read.isError()) {
      target_.resize(stored_);
      failWith(read, u"Failed to read HTTP response body from the socket");
      return;
    }
    if (got == 0) return;
    stored_ += got;
    budget -= std::min(budget, got);
  }
}

bool JHttpBodyBufferStage::framingLine(ZTString& line) {
  char buffer[JHttpResponseHeadStage::kLineBytes];
  uint32_t consumed = 0;
  bool end = false;
  const uint64_t droppedBefore = socket_->droppedLineBytes();
  ZTResult read = socket_->readLine(buffer, sizeof(buffer), consumed, &end);
  // Framing carries no body bytes: without a bound, endless trailers or extensions would be read
  // for ever.
  const uint64_t framed = consumed + (socket_->droppedLineBytes() - droppedBefore);
  // The sum stays within 32 bits: at most 1,048,576 from before plus a count cut to 1,048,577.
  framingBytes_ += static_cast<uint32_t>(std::min<uint64_t>(framed, kMaxHttpBodyBytes + 1));
  if (framingBytes_ > kMaxHttpBodyBytes) {
    tooBig();
    return false;
  }
  if (!read.isError() && end && consumed == 0) read = ZTResult(ZTError::eEnd, u"Connection closed by peer");
  if (waitsForMore(read)) return false;
  if (read.isError()) {
    target_.resize(stored_);
    failWith(read, u"Failed to read HTTP response body from the socket");
    return false;
  }
  line = receivedLine(buffer);
  return true;
}

void JHttpBodyBufferStage::roomForChunk() {
  // The cast and the sum fit because readChunked has already compared the chunk with the room left
  // under the limit.
  const uint32_t needed = stored_ + static_cast<uint32_t>(chunkLeft_);
  const uint32_t size = target_.size();
  if (size >= needed) return;
  // Growing to each chunk's end would copy the whole body once per chunk.
  const uint32_t grown = std::min(kMaxHttpBodyBytes, std::max(size + size / 2, 4096u));
  // With size 4,096, 4,000 bytes stored and a chunk of 200, 4,200 are needed and the block grows
  // to 6,144. Near the top the growth is capped at the limit, which `needed` cannot pass.
  target_.resize(std::max(needed, grown));
}

void JHttpBodyBufferStage::readChunked() {
  // For "4", four data bytes, a line end, "0" and an empty line, the states run eChunkSize,
  // eChunkData, eChunkEnd, eChunkSize, eTrailer. They are members, so a step may stop anywhere and
  // go on later.
  for (uint32_t budget = kHttpStepBytes;;) {
    if (budget == 0) {
      resumeLater();
      return;
    }
    if (chunkState_ == eChunkData) {
      // `stored_` never passes the limit, so the subtraction cannot wrap. The test precedes
      // roomForChunk, so a huge announced size claims no memory.
      if (chunkLeft_ > kMaxHttpBodyBytes - stored_) {
        tooBig();
        return;
      }
      roomForChunk();
      uint32_t got = 0;
      // Reads no further than the chunk's end, which leaves the framing after it for framingLine.
      ZTResult read = socket_->read(target_.data() + stored_, static_cast<uint32_t>(chunkLeft_), got);
      if (waitsForMore(read)) return;
      if (read.isError()) {
        target_.resize(stored_);
        failWith(read, u"Failed to read HTTP response body from the socket");
        return;
      }
      if (got == 0) return;
      stored_ += got;
      chunkLeft_ -= got;
      budget -= std::min(budget, got);
      if (chunkLeft_ == 0) chunkState_ = eChunkEnd;
      continue;
    }
    ZTString line;
    const uint32_t framedBefore = framingBytes_;
    if (!framingLine(line)) return;
    // Framing uses up the budget too, so a long run of tiny chunks or trailers also gives the
    // thread back.
    budget -= std::min(budget, framingBytes_ - framedBefore);
    if (chunkState_ == eChunkSize) {
      // The size may be followed by ";" and chunk extensions.
      int32_t sizeEnd = line.findNotOneOf(u"0123456789abcdefABCDEF");
      if (sizeEnd < 0) sizeEnd = line.length();
      int64_t size = 0;
      // Fifteen hex digits are 60 bits and fit a signed 64-bit number, so longer sizes are refused
      // unread. "1a;x=y" has its size end at 2 and gives 26.
      if (sizeEnd == 0 || sizeEnd > 15 || line.left(sizeEnd).toInt64(size, 16).isError()) {
        target_.resize(stored_);
        failWith(ZTResult(ZTError::eBadFormat, u"Bad HTTP chunk size"), u"Failed to read HTTP response body from the socket");
        return;
      }
      chunkLeft_ = static_cast<uint64_t>(size);
      chunkState_ = chunkLeft_ == 0 ? eTrailer : eChunkData;
    } else if (chunkState_ == eChunkEnd) {
      chunkState_ = eChunkSize;
    } else if (line.empty()) {
      // Reached only in the trailer: lines with text are read and dropped, and the empty one ends
      // the body.
      target_.resize(stored_);
      notifySucceeded();
      return;
    }
  }
}

}  // namespace comm::dodiv
