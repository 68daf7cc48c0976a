/*
 * Turns calls into frames and back: a fixed header, then a payload of values, each with a kind, a
 * length and its contents. PayloadWriter copies small contents into its own buffer and notes large
 * BSTRs by address, so that writePieces can list them without a copy. The receiver reads into
 * space(), reports the count to received() and asks next() for frames, whose values PayloadReader
 * then takes out. A large BSTR in a Call frame can go straight into its final block, with a
 * Received value marking its place.
 */
#include "pal/objcall/PalObjectCallFrame.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace pal::objcall {
namespace {

// One byte of kind and four of length, so an I32 takes 9 bytes in all.
constexpr uint32_t kValueHeadBytes = 5;
// Below this, contents are copied into the frame; above, sent from where they lie.
constexpr uint32_t kBorrowBytes = 4096;

// Relies on Call being the lowest type and Vouch the highest: decodeHeader refuses a type added
// outside that range.
bool knownType(uint8_t t) { return t >= static_cast<uint8_t>(FrameType::Call) && t <= static_cast<uint8_t>(FrameType::Vouch); }

// The element size of an array type that may cross; 0 for any other type.
uint32_t elementBytes(int32_t vt) {
  switch (vt) {
    // BSTR elements cross as values of their own, so the reader only needs this to be above 0.
    case VT_BSTR_: return sizeof(BSTR);
    case VT_I4_: return 4;
    case VT_UI1_: return 1;
    default: return 0;
  }
}

// Blocks this large are mapped on their own, so that a freed one goes back to the system at once.
// From the heap they stayed: each free of a mapped block raises the heap's own threshold for
// mapping, and the per-thread arenas keep what many connections' half-read frames left there.
constexpr size_t kMappedBytes = 128u << 10;

// Rounds up to whole pages: with pages of 4096 bytes, 131073 becomes 135168. capacity_ is then the
// length of the mapping, as munmap and mremap need it.
size_t mappedSize(size_t n) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

uint8_t* mapBlock(size_t n) {
  void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

}  // namespace

// ---- buffers ----

WipedBuffer& WipedBuffer::operator=(WipedBuffer&& other) noexcept {
  if (this == &other) return *this;
  release();
  if (other.heap_) {
    heap_ = other.heap_;
    capacity_ = other.capacity_;
    other.heap_ = nullptr;
    other.capacity_ = 0;
  } else {
    // Inline contents cannot change hands by pointer, so they are copied and the source is wiped.
    // release() has already set heap_ to null, which marks the contents as inline.
    std::memcpy(inline_, other.inline_, other.size_);
    explicit_bzero(other.inline_, other.size_);
  }
  size_ = other.size_;
  other.size_ = 0;
  return *this;
}

// capacity_ alone tells how a block was obtained: kMappedBytes or more means mmap, less means
// malloc. reserve() must keep to that, or a block is given back the wrong way.
void WipedBuffer::release() {
  if (heap_ && capacity_ >= kMappedBytes) {
    // The system clears the pages before it hands them out again.
    ::munmap(heap_, capacity_);
    heap_ = nullptr;
    capacity_ = 0;
  } else if (heap_) {
    explicit_bzero(heap_, capacity_);
    std::free(heap_);
    heap_ = nullptr;
    capacity_ = 0;
  } else {
    explicit_bzero(inline_, size_);
  }
  size_ = 0;
}

// On failure the old block and its contents stay as they were. After growth, pointers into the old
// block are stale.
bool WipedBuffer::reserve(size_t n) {
  if (n <= capacity()) return true;
  if (n >= kMappedBytes) {
    n = mappedSize(n);
    if (heap_ && capacity_ >= kMappedBytes) {
      // The pages move with the mapping: nothing of the contents stays behind.
      void* moved = ::mremap(heap_, capacity_, n, MREMAP_MAYMOVE);
      if (moved == MAP_FAILED) return false;
      heap_ = static_cast<uint8_t*>(moved);
      capacity_ = n;
      return true;
    }
  }
  auto* grown = n >= kMappedBytes ? mapBlock(n) : static_cast<uint8_t*>(std::malloc(n));
  if (!grown) return false;
  std::memcpy(grown, data(), size_);
  // release() wipes the old place and sets size_ to 0, so the contents are copied and the size
  // saved before it runs.
  const size_t size = size_;
  release();
  heap_ = grown;
  capacity_ = n;
  size_ = size;
  return true;
}

bool WipedBuffer::append(const void* bytes, size_t n) {
  // At least doubling keeps many small appends from copying everything each time: a full buffer of
  // 1000 bytes that needs 10 more asks for 2000.
  if (size_ + n > capacity() && !reserve(std::max(size_ + n, 2 * capacity()))) return false;
  std::memcpy(data() + size_, bytes, n);
  size_ += n;
  return true;
}

void WipedBuffer::clear() {
  explicit_bzero(data(), size_);
  size_ = 0;
}

// ---- headers ----

void encodeHeader(const FrameHeader& h, uint8_t out[kFrameHeaderBytes]) {
  out[0] = static_cast<uint8_t>(h.type);
  out[1] = h.flags;
  out[2] = 0;
  out[3] = 0;
  // Numbers are copied in the machine's own byte order, so both ends must share it.
  std::memcpy(out + 4, &h.length, 4);
  std::memcpy(out + 8, &h.callId, 8);
  std::memcpy(out + 16, &h.chain, 8);
}

bool decodeHeader(const uint8_t in[kFrameHeaderBytes], FrameHeader& h) {
  if (!knownType(in[0]) || in[1] != 0 || in[2] != 0 || in[3] != 0) return false;
  FrameHeader out;
  out.type = static_cast<FrameType>(in[0]);
  std::memcpy(&out.length, in + 4, 4);
  std::memcpy(&out.callId, in + 8, 8);
  std::memcpy(&out.chain, in + 16, 8);
  // Refused before next() makes room for the payload; h is still untouched here.
  if (out.length > kMaxPayloadBytes) return false;
  h = out;
  return true;
}

// ---- writing ----

void PayloadWriter::head(Kind kind, uint32_t length) {
  uint8_t h[kValueHeadBytes];
  h[0] = static_cast<uint8_t>(kind);
  std::memcpy(h + 1, &length, 4);
  bytes(h, sizeof h);
}

void PayloadWriter::bytes(const void* data, uint32_t length) {
  // size_ goes on counting after a failed append, so intact_, not size_, tells whether the payload
  // is whole.
  if (!own_.append(data, length)) intact_ = false;
  size_ += length;
}

void PayloadWriter::fixed(Kind kind, const void* data, uint32_t length) {
  head(kind, length);
  bytes(data, length);
}

void PayloadWriter::bstr(BSTR s) {
  if (!s) return head(Kind::NullBstr, 0);
  const uint32_t n = sysStringByteLen(s);
  head(Kind::Bstr, n);
  if (n < kBorrowBytes) return bytes(s, n);
  // Only the head lies in own_; the contents are noted with the offset where they belong, which
  // stays right when own_ grows and moves. The BSTR must stay alive and unchanged until the pieces
  // are sent.
  borrowed_.push_back(Borrowed{own_.size(), reinterpret_cast<const uint8_t*>(s), n});
  size_ += n;
}

// Works out the length ahead, since the array's head is written before its elements. Two BSTRs of
// 6 and 10 bytes take 27 for the three numbers, then 11 and 15, so 53. It must agree with what
// array() writes, or the reader refuses the array.
uint32_t PayloadWriter::arrayBytes(SAFEARRAY* a) {
  // Type, lower bound and count, then the elements: one value per BSTR, or one block of numbers.
  const uint32_t count = a->rgsabound[0].cElements;
  uint32_t n = 3 * (kValueHeadBytes + 4);
  if (a->vt != VT_BSTR_) return n + kValueHeadBytes + count * a->cbElements;
  const BSTR* e = static_cast<const BSTR*>(a->pvData);
  for (uint32_t i = 0; i < count; ++i) n += kValueHeadBytes + sysStringByteLen(e[i]);
  return n;
}

void PayloadWriter::array(SAFEARRAY* a) {
  if (!a) return head(Kind::NullArray, 0);
  head(Kind::Array, arrayBytes(a));
  const uint32_t count = a->rgsabound[0].cElements;
  i32(a->vt);
  i32(a->rgsabound[0].lLbound);
  i32(static_cast<int32_t>(count));
  if (a->vt == VT_BSTR_) {
    const BSTR* e = static_cast<const BSTR*>(a->pvData);
    for (uint32_t i = 0; i < count; ++i) bstr(e[i]);
  } else {
    // Numbers go as one block under the Bstr kind, which the reader expects. They are copied
    // whatever their size.
    fixed(Kind::Bstr, a->pvData, count * a->cbElements);
  }
}

void PayloadWriter::object(const ObjectRef* ref) {
  if (!ref) return head(Kind::NullObject, 0);
  head(Kind::Object, kObjectRefBytes);
  bytes(&ref->pid, 4);
  bytes(&ref->exportId, 8);
  bytes(&ref->iid, 16);
}

// Overwrites the first value in place, so lengths and offsets stay right. Does nothing unless that
// value is an I32.
void PayloadWriter::patchFirstI32(int32_t v) {
  if (own_.size() >= kValueHeadBytes + 4 && own_.data()[0] == static_cast<uint8_t>(Kind::I32))
    std::memcpy(own_.data() + kValueHeadBytes, &v, 4);
}

// Puts the borrowed contents back between the parts of own_. An I32, a BSTR of 5000 bytes and
// another I32 leave 23 bytes in own_ and a borrow at offset 14: after the header come own bytes 0
// to 14, the 5000 bytes, then own bytes 14 to 23. The pieces point into own_, so nothing may be
// written before they are sent.
size_t PayloadWriter::writePieces(const uint8_t* header, FramePiece* out) const {
  size_t count = 0;
  out[count++] = FramePiece{header, kFrameHeaderBytes};
  size_t at = 0;
  for (const Borrowed& b : borrowed_) {
    if (b.offset > at) out[count++] = FramePiece{own_.data() + at, b.offset - at};
    out[count++] = FramePiece{b.data, b.length};
    at = b.offset;
  }
  if (own_.size() > at) out[count++] = FramePiece{own_.data() + at, own_.size() - at};
  return count;
}

std::vector<FramePiece> PayloadWriter::pieces(const uint8_t* header) const {
  std::vector<FramePiece> v(pieceCount());
  v.resize(writePieces(header, v.data()));
  return v;
}

// ---- reading ----

bool PayloadReader::head(Kind& kind, uint32_t& length) {
  if (static_cast<size_t>(end_ - p_) < kValueHeadBytes) return false;
  uint32_t n;
  std::memcpy(&n, p_ + 1, 4);
  // Subtracting from what is left, rather than adding to n, keeps a huge length from wrapping
  // round. p_ has not moved yet, so callers need no undo when head() fails.
  if (n > static_cast<size_t>(end_ - p_) - kValueHeadBytes) return false;
  kind = static_cast<Kind>(p_[0]);
  length = n;
  p_ += kValueHeadBytes;
  return true;
}

// Takes the value only if kind and length both match; otherwise p_ goes back to its start.
bool PayloadReader::fixed(Kind kind, void* out, uint32_t length) {
  const uint8_t* start = p_;
  Kind k;
  uint32_t n;
  if (!head(k, n) || k != kind || n != length) {
    p_ = start;
    return false;
  }
  std::memcpy(out, p_, n);
  p_ += n;
  return true;
}

bool PayloadReader::bstr(BSTR& s) {
  const uint8_t* start = p_;
  Kind k;
  uint32_t n;
  if (!head(k, n)) return false;
  if (k == Kind::NullBstr && n == 0) {
    s = nullptr;
    return true;
  }
  // The contents already lie in a BSTR that startDirect filled. Ownership passes to s and the
  // source is nulled, so a second Received value is refused.
  if (k == Kind::Received && n == 0 && received_ && *received_) {
    s = *received_;
    *received_ = nullptr;
    return true;
  }
  BSTR b = k == Kind::Bstr && n <= kMaxBstrBytes ? sysAllocStringByteLen(p_, n) : nullptr;
  if (!b) {
    p_ = start;
    return false;
  }
  p_ += n;
  s = b;
  return true;
}

bool PayloadReader::arrayElements(SAFEARRAY* a, int32_t count, uint32_t bytes) {
  if (a->vt == VT_BSTR_) {
    BSTR* e = static_cast<BSTR*>(a->pvData);
    for (int32_t i = 0; i < count; ++i)
      if (!bstr(e[i])) return false;
    return true;
  }
  Kind k;
  uint32_t n;
  if (!head(k, n) || n != bytes) return false;
  if (n) std::memcpy(a->pvData, p_, n);
  p_ += n;
  return true;
}

bool PayloadReader::array(SAFEARRAY*& out) {
  const uint8_t* start = p_;
  Kind k;
  uint32_t n;
  if (!head(k, n)) return false;
  if (k == Kind::NullArray && n == 0) {
    out = nullptr;
    return true;
  }
  // Confined to the array's own n bytes, so a bad element length cannot reach into the values
  // after it.
  PayloadReader inner(p_, n);
  int32_t vt = 0, lbound = 0, count = 0;
  bool ok = k == Kind::Array && inner.i32(vt) && inner.i32(lbound) && inner.i32(count) && count >= 0;
  const uint32_t size = ok ? elementBytes(vt) : 0;
  ok = ok && size > 0;
  // The count is checked against the bytes its elements take before anything is allocated: a BSTR
  // takes at least a value head; numbers come as one block of exactly count * size bytes.
  uint64_t block = 0;
  if (ok && vt == VT_BSTR_) {
    // Only an upper bound: 53 bytes allow a count of up to 10. Reading the elements and atEnd()
    // settle the exact number.
    ok = static_cast<uint32_t>(count) <= n / kValueHeadBytes;
  } else if (ok) {
    // In 64 bits, since 1073741824 numbers of 4 bytes would wrap to 0 in 32 bits and match an
    // empty block.
    block = static_cast<uint64_t>(count) * size;
    Kind bk;
    uint32_t bn = 0;
    // A copy, so that arrayElements() still finds the head of the block.
    PayloadReader peek = inner;
    ok = peek.head(bk, bn) && bk == Kind::Bstr && bn == block;
  }
  SAFEARRAY* a = nullptr;
  if (ok) {
    const SAFEARRAYBOUND bound{static_cast<uint32_t>(count), lbound};
    a = safeArrayCreate(static_cast<VARTYPE>(vt), 1, &bound);
    ok = a != nullptr && inner.arrayElements(a, count, static_cast<uint32_t>(block)) && inner.atEnd();
  }
  if (!ok) {
    if (a) safeArrayDestroy(a);
    p_ = start;
    return false;
  }
  p_ += n;
  out = a;
  return true;
}

// For a null object present is false and ref is left alone. Otherwise the fields lie packed: 4
// bytes of pid, 8 of export id, 16 of iid.
bool PayloadReader::object(ObjectRef& ref, bool& present) {
  const uint8_t* start = p_;
  Kind k;
  uint32_t n;
  if (!head(k, n)) return false;
  if (k == Kind::NullObject && n == 0) {
    present = false;
    return true;
  }
  if (k != Kind::Object || n != kObjectRefBytes) {
    p_ = start;
    return false;
  }
  std::memcpy(&ref.pid, p_, 4);
  std::memcpy(&ref.exportId, p_ + 4, 8);
  std::memcpy(&ref.iid, p_ + 12, 16);
  p_ += n;
  present = true;
  return true;
}

// ---- assembling ----

std::pair<uint8_t*, size_t> FrameAssembler::space() {
  // The range ends with the BSTR, so the values that follow it in the frame go to the payload
  // bytes instead.
  if (large_ && directLeft_ > 0) return {reinterpret_cast<uint8_t*>(largeFrame_.payload.received.s) + directAt_, directLeft_};
  if (large_) {
    WipedBuffer& b = largeFrame_.payload.bytes;
    if (b.size() == b.capacity()) {
      // Grow with what arrived: at most kGrowAhead or as much again as is there.
      const size_t ahead = std::min(remaining_, std::max(kGrowAhead, b.size()));
      if (!b.reserve(b.size() + ahead)) return {nullptr, 0};
    }
    return {b.data() + b.size(), std::min(b.capacity() - b.size(), remaining_)};
  }
  if (buffer_.capacity() < kBufferBytes) buffer_.reserve(kBufferBytes);
  if (end_ == buffer_.capacity() && start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  return {buffer_.data() + end_, buffer_.capacity() - end_};
}

// n must not exceed what space() last offered. remaining_ counts all payload bytes still to come
// and directLeft_ just those of the BSTR, so both fall together.
void FrameAssembler::received(size_t n) {
  if (!large_) {
    end_ += n;
    return;
  }
  remaining_ -= n;
  if (directLeft_ > 0) {
    directLeft_ -= n;
    directAt_ += n;
  } else {
    largeFrame_.payload.bytes.setSize(largeFrame_.payload.bytes.size() + n);
  }
}

// Looks for a large BSTR among the values that arrived whole; the values before it go to the
// payload, a Received value in its place, and its bytes into a block of its own.
bool FrameAssembler::startDirect(const uint8_t* payload, size_t have, size_t& used) {
  // Steps from one top-level value to the next. An array is passed over whole, so BSTRs inside it
  // are not taken.
  size_t at = 0;
  while (at + kValueHeadBytes <= have) {
    uint32_t n;
    std::memcpy(&n, payload + at + 1, 4);
    const size_t after = at + kValueHeadBytes;
    if (payload[at] == static_cast<uint8_t>(Kind::Bstr) && n >= kDirectBytes) {
      // Within the frame, and not far ahead of what came.
      if (n > remaining_ - after || n > have + kGrowAhead) return false;
      BSTR s = sysAllocStringByteLen(nullptr, n);
      if (!s) return false;
      WipedBuffer& b = largeFrame_.payload.bytes;
      const uint8_t stand[kValueHeadBytes] = {static_cast<uint8_t>(Kind::Received), 0, 0, 0, 0};
      if (!b.append(payload, at) || !b.append(stand, sizeof stand)) {
        sysFreeString(s);
        return false;
      }
      // Say 8000 bytes of a 20023-byte payload are here, and a BSTR of 20000 bytes taken this way
      // has its head at 9. Its contents start at 14, so 7986 bytes are copied now, 12014 are left
      // for space() to place, and used is 8000. The last 9 bytes of the frame later go to the
      // payload.
      const size_t now = std::min<size_t>(n, have - after);
      std::memcpy(s, payload + after, now);
      largeFrame_.payload.received.s = s;
      directAt_ = now;
      directLeft_ = n - now;
      used = after + now;
      return true;
    }
    if (n > have - after) return false;
    at = after + n;
  }
  return false;
}

bool FrameAssembler::startLarge(const FrameHeader& header) {
  const size_t have = end_ - start_ - kFrameHeaderBytes;
  const uint8_t* payload = buffer_.data() + start_ + kFrameHeaderBytes;
  WipedBuffer& b = largeFrame_.payload.bytes;
  b.clear();
  largeFrame_.payload.received = OwnedBstr();
  largeFrame_.header = header;
  remaining_ = header.length;
  directLeft_ = directAt_ = 0;
  size_t used = 0;
  if (header.type == FrameType::Call && startDirect(payload, have, used)) {
    remaining_ -= used;
    if (!b.append(payload + used, have - used)) return false;
    remaining_ -= have - used;
    // Rest of what came after the BSTR's bytes (none unless the BSTR was all there).
  } else {
    // The frame is incomplete, so have is below header.length and this reservation covers the
    // append that follows.
    if (!b.reserve(std::min<size_t>(header.length, have + kGrowAhead))) return false;
    b.append(payload, have);
    remaining_ -= have;
  }
  large_ = true;
  // Everything in buffer_ belonged to this unfinished frame and has been taken over.
  start_ = end_ = 0;
  return true;
}

// One read may bring several frames, so it is called again after each Frame until it says
// NeedMore.
FrameAssembler::Status FrameAssembler::next(Frame& frame) {
  if (large_) {
    if (remaining_ > 0) return Status::NeedMore;
    frame = std::move(largeFrame_);
    large_ = false;
    return Status::Frame;
  }
  const size_t have = end_ - start_;
  if (have < kFrameHeaderBytes) return Status::NeedMore;
  FrameHeader h;
  if (!decodeHeader(buffer_.data() + start_, h)) return Status::Malformed;
  const size_t total = kFrameHeaderBytes + h.length;
  if (have >= total) {
    frame.header = h;
    frame.payload.received = OwnedBstr();
    frame.payload.bytes.clear();
    if (!frame.payload.bytes.append(buffer_.data() + start_ + kFrameHeaderBytes, h.length)) return Status::Malformed;
    start_ += total;
    if (start_ == end_) start_ = end_ = 0;
    return Status::Frame;
  }
  if (total > kBufferBytes) return startLarge(h) ? Status::NeedMore : Status::Malformed;
  // A frame that would run past the end moves to the front, so that space() can offer room for its
  // rest: total is at most kBufferBytes here.
  if (start_ + total > buffer_.capacity()) {
    std::memmove(buffer_.data(), buffer_.data() + start_, have);
    start_ = 0;
    end_ = have;
  }
  return Status::NeedMore;
}

}  // namespace pal::objcall
