// Arbitrary bytes as a stream of object-call frames: the frame reader must take only well-formed
// headers and payloads that fit, and every value read from a payload must stay inside it (the
// address sanitizer watches the exactly sized blocks). Values that read back are written again and
// must read back the same.
#include <cstdint>
#include <algorithm>
#include <cstring>

#include "pal/objcall/PalObjectCallFrame.h"

namespace {

using namespace pal;
using namespace pal::objcall;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool sameBstr(BSTR a, BSTR b) {
  if (!a || !b) return a == b;
  return sysStringByteLen(a) == sysStringByteLen(b) && std::memcmp(a, b, sysStringByteLen(a)) == 0;
}

void checkBstr(BSTR s) {
  PayloadWriter w;
  w.bstr(s);
  uint8_t header[kFrameHeaderBytes] = {};
  std::string bytes;
  for (const FramePiece& v : w.pieces(header)) bytes.append(static_cast<const char*>(v.data), v.length);
  PayloadReader r(reinterpret_cast<const uint8_t*>(bytes.data()) + kFrameHeaderBytes, bytes.size() - kFrameHeaderBytes);
  BSTR back = nullptr;
  check(r.bstr(back) && r.atEnd() && sameBstr(s, back));
  sysFreeString(back);
}

// Reads values in the order the selector byte asks until the payload ends or a read fails.
void readValues(const Payload& p, uint8_t selector) {
  const uint32_t payloadBytes = p.size();
  PayloadReader r = p.reader();
  for (int i = 0; i < 64 && !r.atEnd(); ++i) {
    bool ok = false;
    switch ((selector + i) % 9) {
      case 0: {
        int32_t v;
        ok = r.i32(v);
        break;
      }
      case 1: {
        int64_t v;
        ok = r.i64(v);
        break;
      }
      case 2: {
        uint64_t v;
        ok = r.id(v);
        break;
      }
      case 3: {
        GUID g;
        ok = r.guid(g);
        break;
      }
      case 4: {
        BSTR s = nullptr;
        ok = r.bstr(s);
        if (ok) checkBstr(s);
        sysFreeString(s);
        break;
      }
      case 5: {
        SAFEARRAY* a = nullptr;
        ok = r.array(a);
        if (ok && a) check(a->rgsabound[0].cElements <= payloadBytes);
        if (a) safeArrayDestroy(a);
        break;
      }
      case 6: {
        ObjectRef ref;
        bool present = false;
        ok = r.object(ref, present);
        break;
      }
      case 7: {
        float v;
        ok = r.f32(v);
        break;
      }
      default: {
        uint8_t v;
        ok = r.u8(v);
      }
    }
    if (!ok) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes arrive in pieces of a size the input's first byte picks, as a socket may cut them.
  const size_t step = size ? 1 + data[0] % 61 : 1;
  FrameAssembler assembler;
  size_t at = 0;
  for (int frames = 0; frames < 16;) {
    Frame f;
    const FrameAssembler::Status s = assembler.next(f);
    if (s == FrameAssembler::Status::Malformed) break;
    if (s == FrameAssembler::Status::Frame) {
      check(f.header.length <= kMaxPayloadBytes && f.payload.size() == f.header.length);
      readValues(f.payload, static_cast<uint8_t>(f.header.callId));
      ++frames;
      continue;
    }
    if (at == size) break;
    const auto [into, room] = assembler.space();
    // A buffer never runs far ahead of the bytes that came.
    check(into != nullptr && room <= size - at + FrameAssembler::kGrowAhead + (64u << 10));
    const size_t n = std::min({room, step, size - at});
    std::memcpy(into, data + at, n);
    assembler.received(n);
    at += n;
  }
  return 0;
}
