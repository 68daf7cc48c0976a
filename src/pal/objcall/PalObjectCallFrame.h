// The wire form of object calls between processes. A frame is a 16-byte header (type, flags that
// must be 0, a reserved word that must be 0, the payload length, the call id) and a payload of
// values. Each value is a kind byte, a 32-bit length and that many bytes; fixed-size kinds must
// carry exactly their size, and no length may reach past what remains, so a reader never trusts a
// count it has not checked. Integers are in host order: both ends run on one machine.
#pragma once

#include <string.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "pal/objcall/PalOleAuto.h"
#include "pal/base/PalTypes.h"

namespace pal::objcall {

// A run of bytes to send; the socket code turns a list of them into one gathered write.
struct FramePiece {
  const void* data;
  size_t length;
};

enum class FrameType : uint8_t {
  Call = 1,            // export id, interface id, method number, in-values -> Return
  Return = 2,          // HRESULT, then the out-values when it succeeded
  Release = 3,         // export id, count; no answer
  QueryInterface = 4,  // export id, interface id -> Return (HRESULT)
  HandOff = 5,         // export id, receiving pid: one more reference for that pid -> Return
  GetClassObject = 6,  // class id, interface id -> Return (HRESULT, object)
  Welcome = 7,         // the accepting side's verdict on a new connection (HRESULT)
};

inline constexpr size_t kFrameHeaderBytes = 16;
// Large enough for a 16 MiB BSTR with room to spare; anything longer closes the connection.
inline constexpr uint32_t kMaxPayloadBytes = 64u << 20;

struct FrameHeader {
  FrameType type = FrameType::Call;
  uint8_t flags = 0;
  uint32_t length = 0;
  uint64_t callId = 0;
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
};

// Frames carry whatever the calls carry, passwords included, so every buffer of frame bytes is
// zeroed before it goes back to the heap.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, size_t n) {
    explicit_bzero(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const { return true; }
};
using WipedBytes = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

struct WipedDelete {
  size_t size = 0;
  void operator()(uint8_t* p) const {
    explicit_bzero(p, size);
    delete[] p;
  }
};

// A reference to an exported object as it travels: the owning process, its export id, and the
// interface the sender knows the object to have (IID_IUnknown_ when it does not know more).
struct ObjectRef {
  int32_t pid = 0;
  uint64_t exportId = 0;
  GUID iid{};
};
inline constexpr uint32_t kObjectRefBytes = 4 + 8 + 16;

// Builds a payload. Large BSTR contents are not copied: they are sent from where they are, so the
// BSTRs must live until the frame is sent.
class PayloadWriter {
 public:
  PayloadWriter() = default;
  PayloadWriter(PayloadWriter&&) = default;
  PayloadWriter& operator=(const PayloadWriter&) = delete;
  // The heap buffer is wiped by its allocator; a short payload lives inside the string itself.
  ~PayloadWriter() { explicit_bzero(own_.data(), own_.size()); }
  // Back to an empty payload.
  void clear() {
    explicit_bzero(own_.data(), own_.size());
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
  // The header followed by the payload's pieces, valid while both live unchanged.
  std::vector<FramePiece> pieces(const uint8_t* header) const;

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
  WipedBytes own_;
  std::vector<Borrowed> borrowed_;
  size_t size_ = 0;
};

// Reads a payload; every read checks the kind, the length against the kind's size and against
// what remains. A false answer leaves the output untouched (null for allocated values).
class PayloadReader {
 public:
  PayloadReader(const uint8_t* data, size_t length) : p_(data), end_(data + length) {}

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

  const uint8_t* p_;
  const uint8_t* end_;
};

// A received payload.
struct Payload {
  std::unique_ptr<uint8_t[], WipedDelete> data;
  uint32_t size = 0;
  PayloadReader reader() const { return PayloadReader(data.get(), size); }
};

// Reads one frame from a byte stream: false at the stream's end, on a read error or for a frame
// that is not well formed; the connection is then closed. `readExact` answers false unless it
// filled the whole buffer.
template <typename ReadExact>
bool readFrame(ReadExact&& readExact, FrameHeader& header, Payload& payload) {
  uint8_t raw[kFrameHeaderBytes];
  if (!readExact(raw, sizeof raw) || !decodeHeader(raw, header)) return false;
  const size_t bytes = header.length ? header.length : 1;
  payload.data = std::unique_ptr<uint8_t[], WipedDelete>(new (std::nothrow) uint8_t[bytes], WipedDelete{bytes});
  payload.size = header.length;
  if (!payload.data) return false;
  return header.length == 0 || readExact(payload.data.get(), header.length);
}

}  // namespace pal::objcall
