// Arbitrary bytes through the byte-stream readers: a ZTMemReader window over the input driven by
// operations taken from the input, then the same bytes as a watermark buffer and as a multi-string
// value. Every reader must answer a code, stay inside its window (the address sanitizer watches the
// exactly sized block) and give items that survive a write and a second read unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/registry/ZTRegMultiString.h"
#include "runtime/core/ZTString.h"
#include "runtime/core/ZTWatermarkBuffer.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// A string read from anywhere is written back and must read back the same.
void checkStringRoundTrip(const ZTString& text) {
  ZTMemBlock stream;
  ZTMemWriter w(&stream);
  check(!w.writeString(text).isError());
  ZTMemReader r(&stream);
  ZTString back;
  check(!r.readString(back).isError());
  check(back == text);
  check(r.remaining() == 0);
}

void readerOperations(const ZTMemBlock& block, uint32_t base, uint32_t limit, const std::vector<uint8_t>& ops) {
  ZTMemReader r(&block, base, limit);
  check(r.size() <= block.size());
  uint8_t buffer[64];
  for (const uint8_t op : ops) {
    const bool advance = op & 0x80;
    switch (op % 16) {
      case 0: { uint8_t v; r.readUInt8(v, advance); break; }
      case 1: { uint16_t v; r.readUInt16(v, advance); break; }
      case 2: { uint32_t v; r.readUInt32(v, advance); break; }
      case 3: { uint64_t v; r.readUInt64(v, advance); break; }
      case 4: { int16_t v; r.readInt16(v, advance); break; }
      case 5: { int64_t v; r.readInt64(v, advance); break; }
      case 6: r.readBytes(buffer, (op >> 4) * 4u % sizeof(buffer)); break;
      case 7:
      case 8: {
        ZTString s;
        if (!r.readString(s).isError()) checkStringRoundTrip(s);
        break;
      }
      case 9: {
        ZTResult result;
        if (!r.readResult(result).isError()) check(result.getLevel() == 0);
        break;
      }
      case 10:
      case 11: {
        ZTMemBlock out;
        const uint32_t left = r.remaining();
        if (!r.readMemBlock(out).isError()) check(out.size() + 4 <= left);
        break;
      }
      case 12: r.seek(op >> 4); break;
      case 13: r.skip(op >> 4); break;
      case 14: r.checkAvailable(op >> 4); break;
      default: {
        // A reader over the same window must agree on what is left.
        ZTMemReader twin(&block, base, limit);
        twin.seek(r.position());
        check(twin.remaining() == r.remaining());
        break;
      }
    }
    check(r.position() <= r.size());
  }
}

void watermarkReads(const ZTMemBlock& block) {
  ZTWatermarkBuffer buffer(block);
  for (int i = 0; i < 64; ++i) {
    const uint32_t before = buffer.readPosition();
    ZTString s;
    if (!buffer.readString(s).isError()) {
      checkStringRoundTrip(s);
      continue;
    }
    check(buffer.readPosition() == before);
    uint32_t v;
    if (buffer.readUInt32(v).isError()) break;
  }
  check(buffer.readPosition() <= buffer.size());
}

void multiString(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  ZTRegMultiString list;
  if (list.set(bytes.data(), static_cast<uint32_t>(bytes.size())).isError()) return;
  ZTMemBlock form;
  check(!list.get(form).isError());
  check(form.size() == list.byteSize());
  ZTRegMultiString back;
  check(!back.set(form).isError());
  check(back.count() == list.count());
  for (size_t i = 0; i < list.count(); ++i) check(back.at(i) == list.at(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint32_t base = in.ConsumeIntegralInRange<uint32_t>(0, 16);
  const uint32_t limit = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<uint32_t>(0, 4096);
  const std::vector<uint8_t> ops = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 48));
  const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();
  // Exactly as long as the data: any read past it is a heap overflow the sanitizer reports.
  const ZTMemBlock block(bytes.data(), static_cast<uint32_t>(bytes.size()));
  readerOperations(block, base, limit, ops);
  watermarkReads(block);
  multiString(bytes);
  return 0;
}
