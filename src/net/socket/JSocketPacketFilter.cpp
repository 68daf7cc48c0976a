#include "net/socket/JSocketPacketFilter.h"

#include <algorithm>
#include <cstring>

#include "net/socket/JSocket.h"
#include "runtime/core/HotPath.h"

namespace comm::dodiv {

namespace {

ZTResult noForwardingFilter() { return ZTResult(ZTError::eNotInitialized, u"No forwarding filter"); }

}  // namespace

JSocketPacketFilter::JSocketPacketFilter(std::shared_ptr<PacketCodec> codec, const void* initial,
                                         uint32_t initialLength)
    : codec_(std::move(codec)) {
  received_.resizeForOverwrite(kReceiveBytes);
  if (initial && initialLength > 0 && decoded_.assign(initial, initialLength).getCode() == ZTError::eNoError)
    decodedEnd_ = initialLength;
}

void JSocketPacketFilter::setNext(std::shared_ptr<JStreamLink> next) {
  below_ = next.get();
  JStreamLink::setNext(std::move(next));
}

TVQ_HOT_PATH ZTResult JSocketPacketFilter::flushPending(ZTResultCode& status) {
  status = ZTNetworkStatus::eFlushNone;
  if (!below_) return noForwardingFilter();
  uint32_t took = 0;
  ZTResult result = below_->write(encoded_.data() + flushed_, encodedEnd_ - flushed_, took);
  // A link below that can take nothing now says so as a would-block failure: the bytes wait.
  if (result.getCode() == JSocketResult::eWouldBlock) return ZTError::eNoError;
  if (result.isError()) return result;
  flushed_ += took;
  if (flushed_ == encodedEnd_) {
    status = ZTNetworkStatus::eFlushAll;
    flushed_ = encodedEnd_ = 0;
  } else if (took > 0) {
    status = ZTNetworkStatus::eFlushSome;
  }
  return ZTError::eNoError;
}

ZTResultCode JSocketPacketFilter::flush() {
  if (flushed_ == encodedEnd_) return ZTNetworkStatus::eFlushAll;
  ZTResultCode status = ZTNetworkStatus::eFlushNone;
  ZTResult result = flushPending(status);
  return result.isError() ? result.getCode() : status;
}

ZTResultCode JSocketPacketFilter::hasBufferedInput() {
  return flushed_ < encodedEnd_ ? ZTStatus::eYes : ZTStatus::eNo;
}

TVQ_HOT_PATH ZTResult JSocketPacketFilter::write(const void* data, uint32_t length, uint32_t& written) {
  written = 0;
  ZTResultCode status = ZTNetworkStatus::eFlushAll;
  if (flushed_ < encodedEnd_) {
    ZTResult result = flushPending(status);
    if (result.isError()) return result;
    // The rest of the earlier block still waits: the caller comes back later. A link below that
    // took nothing answers as it would have without the filter.
    if (status == ZTNetworkStatus::eFlushNone) return ZTResult(JSocketResult::eWouldBlock);
    if (status != ZTNetworkStatus::eFlushAll) return ZTError::eNoError;
  }
  if (length == 0) return ZTError::eNoError;
  if (!codec_) return ZTResult(ZTError::eNotInitialized, u"No packet codec");
  if (!below_) return noForwardingFilter();
  ZTMemWriter writer(&encoded_);
  ZTResult result = codec_->protect(data, length, writer);
  if (result.isError()) return result;
  encodedEnd_ = writer.position();
  flushed_ = 0;
  // Once encoded, the data is taken whatever goes down now: the rest goes first next time.
  result = flushPending(status);
  if (result.isError()) {
    flushed_ = encodedEnd_ = 0;
    return result;
  }
  written = length;
  return ZTError::eNoError;
}

TVQ_HOT_PATH uint32_t JSocketPacketFilter::deliver(uint8_t* into, uint32_t room) {
  const uint32_t n = std::min(room, decodedEnd_ - decodedAt_);
  if (n > 0) std::memcpy(into, decoded_.data() + decodedAt_, n);
  decodedAt_ += n;
  if (decodedAt_ == decodedEnd_) decodedAt_ = decodedEnd_ = 0;
  return n;
}

TVQ_HOT_PATH ZTResult JSocketPacketFilter::read(void* buffer, uint32_t size, uint32_t& got) {
  got = 0;
  if (!below_) return noForwardingFilter();
  auto* into = static_cast<uint8_t*>(buffer);
  got = deliver(into, size);
  if (got == size) return ZTError::eNoError;
  // A codec that failed (or saw the peer's close) stays so: its last answer comes once what it
  // decoded before has been delivered.
  if (failed_) return got > 0 ? ZTResult(ZTError::eNoError) : failure_;
  uint32_t count = 0;
  ZTResult result = below_->read(received_.data(), kReceiveBytes, count);
  if (result.getCode() != ZTError::eNoError) return got > 0 ? ZTResult(ZTError::eNoError) : result;
  ZTMemReader reader(&received_, 0, count);
  ZTMemWriter writer(&decoded_);
  result = codec_ ? codec_->process(reader, writer) : ZTResult(ZTError::eNotInitialized, u"No packet codec");
  decodedAt_ = 0;
  decodedEnd_ = writer.position();
  if (result.isError()) {
    failed_ = true;
    failure_ = ztResultAt(result, u"JSocketPacketFilter", __LINE__, __func__);
  }
  got += deliver(into + got, size - got);
  if (got > 0) return ZTError::eNoError;
  return failed_ ? failure_ : ZTResult(ZTError::eTimeout);
}

}  // namespace comm::dodiv
