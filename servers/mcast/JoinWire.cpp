#include "JoinWire.h"

namespace standin {

namespace {

constexpr uint8_t kSignature[] = {'J', 'O', 'I', 'N'};
constexpr int32_t kWait = 1005;
constexpr int32_t kOk = 2000;
constexpr int32_t kMismatch = 2022;
constexpr int32_t kBadKind = 2026;
constexpr int32_t kBadProtocol = 2025;
constexpr int32_t kBadVersion = 6001;
constexpr size_t kNonceSize = 16;
constexpr uint8_t kRoleWithoutCredential = 4;

// Big-endian reads over one frame; a read past its end marks the cursor bad.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t take(size_t width) {
    if (at_ + width > size_) {
      bad_ = true;
      at_ = size_;
      return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | data_[at_++];
    return value;
  }
  std::vector<uint8_t> bytes(size_t count) {
    if (at_ + count > size_) {
      bad_ = true;
      at_ = size_;
      return {};
    }
    std::vector<uint8_t> out(data_ + at_, data_ + at_ + count);
    at_ += count;
    return out;
  }
  size_t at() const { return at_; }
  bool bad() const { return bad_; }
  bool atEnd() const { return at_ == size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool bad_ = false;
};

bool carriesCredential(const JoinRequest& request) {
  const bool without = request.role == kRoleWithoutCredential;
  return (request.version >= 12 && !without) || (request.version >= 17 && without);
}

// The fields after the credential, read from `from` to the frame's end; false unless they end
// exactly there and hold what every endpoint sends.
bool readTail(const uint8_t* frame, size_t size, size_t from, JoinRequest& out) {
  Cursor in(frame + from, size - from);
  out.flags = static_cast<uint8_t>(in.take(1));
  if (out.kind != kResumeKind) {
    out.channelAuthor = static_cast<int32_t>(in.take(4));
    out.channelNumber = static_cast<int32_t>(in.take(4));
    out.sessionToken = in.bytes(in.take(2));
  } else {
    out.channelAuthor = 0;
    out.channelNumber = 0;
    out.sessionToken.clear();
  }
  out.nonce = in.bytes(in.take(2));
  const uint64_t extension = in.take(2);
  return !in.bad() && in.atEnd() && extension == 0 && out.nonce.size() == kNonceSize && (out.flags & ~3u) == 0;
}

void put(std::vector<uint8_t>& out, uint64_t value, size_t width) {
  for (size_t i = width; i-- > 0;) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putBlock(std::vector<uint8_t>& out, const std::vector<uint8_t>& block) {
  put(out, block.size(), 2);
  out.insert(out.end(), block.begin(), block.end());
}

}  // namespace

int32_t readJoinRequest(const uint8_t* data, size_t size, JoinRequest& out, size_t& used) {
  used = 0;
  for (size_t i = 0; i < sizeof kSignature && i < size; ++i)
    if (data[i] != kSignature[i]) return kBadProtocol;
  if (size < sizeof kSignature + 2) return kWait;
  const uint8_t* frame = data + sizeof kSignature;
  const size_t length = (static_cast<size_t>(frame[0]) << 8) | frame[1];
  if (size - sizeof kSignature < length) return kWait;
  used = sizeof kSignature + length;
  Cursor in(frame, length);
  in.take(2);
  const uint64_t marker = in.take(1);
  out.version = static_cast<uint16_t>(in.take(2));
  out.kind = static_cast<uint8_t>(in.take(1));
  if (in.bad()) return kMismatch;
  if (marker != 1) return kBadProtocol;
  if (out.version < 12) return kBadVersion;
  if (out.kind < kJoinKind || out.kind > kResumeKind) return kBadKind;
  out.sessionId = static_cast<int64_t>(in.take(8));
  out.serverId = static_cast<int32_t>(in.take(4));
  out.participantId = static_cast<int32_t>(in.take(4));
  out.endpointKind = static_cast<uint8_t>(in.take(1));
  out.role = static_cast<uint8_t>(in.take(1));
  const bool credential = carriesCredential(out);
  if (credential && in.take(1) != 0) return kBadProtocol;
  if (in.bad()) return kMismatch;
  if (out.kind == kResumeKind && out.participantId == 0) return kMismatch;
  const size_t start = in.at();
  const size_t most = credential ? length - start : 0;
  for (size_t taken = 0; taken <= most; ++taken) {
    if (!readTail(frame, length, start + taken, out)) continue;
    out.credential.assign(frame + start, frame + start + taken);
    return kOk;
  }
  return kMismatch;
}

std::vector<uint8_t> writeJoinAnswer(const JoinAnswer& answer) {
  std::vector<uint8_t> out;
  for (uint8_t byte : kSignature) out.push_back(byte);
  const size_t start = out.size();
  put(out, 0, 2);
  put(out, 1, 1);
  put(out, answer.version, 2);
  put(out, answer.kind, 1);
  put(out, static_cast<uint32_t>(answer.result), 4);
  put(out, static_cast<uint32_t>(answer.serverId), 4);
  if (answer.kind != kResumeKind) {
    put(out, static_cast<uint64_t>(answer.serverTime), 8);
    put(out, static_cast<uint32_t>(answer.linkNumber), 4);
    put(out, static_cast<uint32_t>(answer.spare), 4);
    put(out, static_cast<uint32_t>(answer.assignedParticipant), 4);
    putBlock(out, answer.sessionToken);
  }
  putBlock(out, answer.serverToken);
  put(out, 0, 2);
  const size_t length = out.size() - start;
  out[start] = static_cast<uint8_t>(length >> 8);
  out[start + 1] = static_cast<uint8_t>(length);
  return out;
}

}  // namespace standin
