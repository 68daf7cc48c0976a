// The wire form of object calls between processes. A frame is a 24-byte header (type, flags that
// must be 0, a reserved word that must be 0, the payload length, the call id, the call chain) and
// a payload of values. Each value is a kind byte, a 32-bit length and that many bytes; fixed-size
// kinds must carry exactly their size, and no length or count may reach past what remains, so a
// reader never trusts a number it has not checked against the bytes present. Integers are in host
// order: both ends run on one machine.
//
// The call chain names the logical thread a call belongs to: a call made while serving another
// carries the chain of the one it serves, so the waiting caller recognises a callback of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pal/objcall/PalOleAuto.h"
#include "pal/base/PalTypes.h"

namespace pal::objcall {

enum class FrameType : uint8_t {
  Call = 1,            // export id, interface id, method number, in-values -> Return
  Return = 2,          // HRESULT, then the out-values when it succeeded
  Release = 3,         // export id, count; no answer
  QueryInterface = 4,  // export id, interface id -> Return (HRESULT)
  HandOff = 5,         // export id, receiving pid: one more reference for that pid -> Return
  GetClassObject = 6,  // class id, interface id -> Return (HRESULT, object)
  Welcome = 7,         // the accepting side's verdict on a new connection (HRESULT); later, that
                       // connection alone ends (its process stays)
  Vouch = 8,           // pid, start time: a process of another uid the sender answers for, which
                       // is about to reach the receiver -> Return (HRESULT)
};

inline constexpr size_t kFrameHeaderBytes = 24;
// Large enough for a 16 MiB BSTR with room to spare; anything longer closes the connection.
inline constexpr uint32_t kMaxPayloadBytes = 64u << 20;

struct FrameHeader {
  FrameType type = FrameType::Call;
  uint8_t flags = 0;
  uint32_t length = 0;
  uint64_t callId = 0;
  uint64_t chain = 0;
};

void encodeHeader(const FrameHeader& header, uint8_t out[kFrameHeaderBytes]);
// False for a header this layer never sends (unknown type, flags, reserved bits, oversize).
bool decodeHeader(const uint8_t in[kFrameHeaderBytes], FrameHeader& header);

enum class Kind : uint8_t {
  I32 = 1,
  I64 = 2,
  F32 = 3,
  U8 = 4,
  Bstr = 5,
  NullBstr = 6,
  Array = 7,
  NullArray = 8,
  Object = 9,
  NullObject = 10,
  Guid = 11,
  Id = 12,
  // Never on the wire: stands in a received payload for the BSTR received into its own block.
  Received = 0x80,
};

// Frames carry whatever the calls carry, passwords included, so every buffer of frame bytes is
// zeroed before it goes back to the heap. Small buffers live inline; larger ones on the heap; the
// largest are mapped on their own and go back to the system, which clears them.
class WipedBuffer {
 public:
  static constexpr size_t kInlineBytes = 240;
  WipedBuffer() = default;
  WipedBuffer(WipedBuffer&& other) noexcept { *this = std::move(other); }
  WipedBuffer& operator=(WipedBuffer&& other) noexcept;
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;
  ~WipedBuffer() { release(); }

  uint8_t* data() { return heap_ ? heap_ : inline_; }
  const uint8_t* data() const { return heap_ ? heap_ : inline_; }
  size_t size() const { return size_; }
  size_t capacity() const { return heap_ ? capacity_ : kInlineBytes; }
  // Room for `n` bytes in all, keeping the contents; false when memory ran out.
  bool reserve(size_t n);
  // Size `n` (within the capacity) without touching the bytes.
  void setSize(size_t n) { size_ = n; }
  bool append(const void* bytes, size_t n);
  // Empty, keeping the heap block for reuse.
  void clear();

 private:
  void release();

  uint8_t inline_[kInlineBytes];
  uint8_t* heap_ = nullptr;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

// A reference to an exported object as it travels: the owning process, its export id, and the
// interface the sender knows the object to have (IID_IUnknown_ when it does not know more).
struct ObjectRef {
  int32_t pid = 0;
  uint64_t exportId = 0;
  GUID iid{};
};
inline constexpr uint32_t kObjectRefBytes = 4 + 8 + 16;

// One piece of a frame to send.
struct FramePiece {
  const void* data;
  size_t length;
};

// Builds a payload. Large BSTR contents are not copied: they are sent from where they are, so the
// BSTRs must live until the frame is sent.
class PayloadWriter {
 public:
  PayloadWriter() = default;
  PayloadWriter(PayloadWriter&&) = default;
  PayloadWriter& operator=(const PayloadWriter&) = delete;
  // Back to an empty payload.
  void clear() {
    own_.clear();
    borrowed_.clear();
    size_ = 0;
  }

  void i32(int32_t v) { fixed(Kind::I32, &v, sizeof v); }
  void i64(int64_t v) { fixed(Kind::I64, &v, sizeof v); }
  void f32(float v) { fixed(Kind::F32, &v, sizeof v); }
  void u8(uint8_t v) { fixed(Kind::U8, &v, sizeof v); }
  void id(uint64_t v) { fixed(Kind::Id, &v, sizeof v); }
  void guid(const GUID& v) { fixed(Kind::Guid, &v, sizeof v); }
  void bstr(BSTR s);
  void array(SAFEARRAY* a);
  void object(const ObjectRef* ref);  // null: no object
  // Overwrites the first value, an I32 written first (the HRESULT of a Return).
  void patchFirstI32(int32_t v);

  uint32_t size() const { return static_cast<uint32_t>(size_); }
  // False when a value did not fit in memory; such a payload is never sent.
  bool intact() const { return intact_; }
  // The header followed by the payload's pieces, valid while both live unchanged.
  std::vector<FramePiece> pieces(const uint8_t* header) const;
  // How many pieces pieces() gives, and the same pieces written to `out`.
  size_t pieceCount() const { return 2 + 2 * borrowed_.size(); }
  size_t writePieces(const uint8_t* header, FramePiece* out) const;

 private:
  void head(Kind kind, uint32_t length);
  void fixed(Kind kind, const void* data, uint32_t length);
  void bytes(const void* data, uint32_t length);
  static uint32_t arrayBytes(SAFEARRAY* a);

  struct Borrowed {
    size_t offset;  // where in the owned bytes it goes
    const uint8_t* data;
    size_t length;
  };
  WipedBuffer own_;
  std::vector<Borrowed> borrowed_;
  size_t size_ = 0;
  bool intact_ = true;
};

// Reads a payload; every read checks the kind, the length against the kind's size and against
// what remains, and an array's count against the bytes its elements take, before it allocates.
// A false answer leaves the output untouched (null for allocated values).
class PayloadReader {
 public:
  // `received`: the BSTR a Received value stands for, taken by the first read of it.
  PayloadReader(const uint8_t* data, size_t length, BSTR* received = nullptr)
      : p_(data), end_(data + length), received_(received) {}

  bool i32(int32_t& v) { return fixed(Kind::I32, &v, sizeof v); }
  bool i64(int64_t& v) { return fixed(Kind::I64, &v, sizeof v); }
  bool f32(float& v) { return fixed(Kind::F32, &v, sizeof v); }
  bool u8(uint8_t& v) { return fixed(Kind::U8, &v, sizeof v); }
  bool id(uint64_t& v) { return fixed(Kind::Id, &v, sizeof v); }
  bool guid(GUID& v) { return fixed(Kind::Guid, &v, sizeof v); }
  // A new BSTR (null for a null one) owned by the caller.
  bool bstr(BSTR& s);
  // A new array (null for a null one) owned by the caller.
  bool array(SAFEARRAY*& a);
  // `present` false for a null object.
  bool object(ObjectRef& ref, bool& present);
  bool atEnd() const { return p_ == end_; }

 private:
  bool head(Kind& kind, uint32_t& length);
  bool fixed(Kind kind, void* out, uint32_t length);
  bool arrayElements(SAFEARRAY* a, int32_t count, uint32_t bytes);

  const uint8_t* p_;
  const uint8_t* end_;
  BSTR* received_;
};

// A BSTR a payload owns until a reader takes it; wiped when it goes.
struct OwnedBstr {
  BSTR s = nullptr;
  OwnedBstr() = default;
  OwnedBstr(OwnedBstr&& o) noexcept : s(o.s) { o.s = nullptr; }
  OwnedBstr& operator=(OwnedBstr&& o) noexcept {
    std::swap(s, o.s);
    return *this;
  }
  ~OwnedBstr() { sysFreeStringWiped(s); }
};

// A received payload. A large BSTR value may have been received straight into its own block.
struct Payload {
  WipedBuffer bytes;
  mutable OwnedBstr received;
  PayloadReader reader() const { return PayloadReader(bytes.data(), bytes.size(), &received.s); }
  uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
};

struct Frame {
  FrameHeader header;
  Payload payload;
};

// Cuts a byte stream into frames. The stream's bytes are received straight into space(); a
// frame's buffer grows as its bytes arrive, never far ahead of them, so a length announced and
// not sent costs nothing.
class FrameAssembler {
 public:
  enum class Status : uint8_t { Frame, NeedMore, Malformed };

  // Where the next receive may write; never empty.
  std::pair<uint8_t*, size_t> space();
  // `n` bytes were written at the last space().
  void received(size_t n);
  // The next whole frame, if the bytes received hold one.
  Status next(Frame& frame);
  // Bytes received beyond the frames taken.
  bool holdsBytes() const { return end_ > start_ || large_; }

  // How far ahead of the bytes received a large frame's buffer may grow.
  static constexpr size_t kGrowAhead = 1u << 20;

 private:
  static constexpr size_t kBufferBytes = 64u << 10;
  // From this size on, a BSTR among the first values of a large frame is received into its own
  // block, the one the callee gets.
  static constexpr uint32_t kDirectBytes = 32u << 10;
  bool startLarge(const FrameHeader& header);
  bool startDirect(const uint8_t* payload, size_t have, size_t& used);

  WipedBuffer buffer_;
  size_t start_ = 0, end_ = 0;
  // A frame longer than the buffer is received into its own payload.
  bool large_ = false;
  Frame largeFrame_;
  size_t remaining_ = 0;   // of the large frame's bytes
  size_t directLeft_ = 0;  // of the BSTR received into its own block
  size_t directAt_ = 0;
};

}  // namespace pal::objcall
