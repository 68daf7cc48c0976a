#include "comm/transport/SequenceWindow.h"

namespace comm::transport {

int32_t RetransmitBuffer::index(int32_t s) const {
  if (entries_.empty() || s == kNoSeq || base_ == kNoSeq) return -1;
  const int32_t d = seqDistance(s, base_);
  return d < static_cast<int32_t>(entries_.size()) ? d : -1;
}

void RetransmitBuffer::add(int32_t s, uint64_t now, stack::StackPacketPtr packet) {
  if (entries_.empty()) base_ = cursor_ = s;
  entries_.push_back({now, std::move(packet)});
}

void RetransmitBuffer::acknowledge(int32_t a, uint64_t now, stats::Histogram& rtts) {
  if (!covers(a)) return;
  const size_t n = static_cast<size_t>(seqDistance(a, base_)) + 1;
  rtts.add(static_cast<int64_t>((now - entries_.front().sent + 500) / 1000));
  const int32_t at = index(cursor_);
  if (at >= 0 && at <= index(a)) cursor_ = seqNext(a);
  base_ = seqNext(a);
  entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(n));
  if (entries_.empty()) base_ = cursor_ = kNoSeq;
}

ZTResult RetransmitBuffer::nextToResend(int32_t& s, stack::StackPacketPtr& packet) {
  const int32_t at = index(cursor_);
  if (at < 0) {
    cursor_ = kNoSeq;
    return ZTError::eEnd;
  }
  s = cursor_;
  packet = entries_[static_cast<size_t>(at)].packet;
  cursor_ = at + 1 == static_cast<int32_t>(entries_.size()) ? kNoSeq : seqNext(cursor_);
  return ZTError::eNoError;
}

int32_t RetransmitBuffer::remaining() const {
  const int32_t at = index(cursor_);
  return at < 0 ? 0 : static_cast<int32_t>(entries_.size()) - at;
}

}  // namespace comm::transport
