// Arbitrary bytes as the compressed text of a clipboard record, as another participant could send
// them: decoding must answer a code without inflating past its cap, and a text it gives must come
// back unchanged through encoding and decoding. The same bytes, compressed, must decode to the
// string they hold when they hold one.
#include <cstdint>

#include "clipboard/CClipboardData.h"
#include "runtime/core/ZTMemReader.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

ZTString textOf(const ZTContainer& c) {
  ZTString text;
  c.getString(kClipboardTextMember, text);
  return text;
}

void roundTrip(const ZTString& text) {
  ZTContainer in;
  in.setString(kClipboardTextMember, text);
  CClipboardData record;
  check(!record.encode(in).isError());
  ZTContainer out;
  check(!record.decode(out).isError());
  check(textOf(out) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const ZTMemBlock bytes(data, static_cast<uint32_t>(size));
  CClipboardData record;
  record.setMemBlock(kClipboardTextDataMember, bytes);
  ZTContainer text;
  const ZTResult r = record.decode(text);
  if (!r.isError()) roundTrip(textOf(text));

  ZTMemBlock block(bytes);
  check(!CClipboardData::compressBlock(block).isError());
  check(!CClipboardData::uncompressBlock(block).isError());
  check(block.size() == bytes.size());
  ZTMemReader reader(&bytes);
  ZTString held;
  if (!reader.readString(held).isError()) {
    check(!CClipboardData::compressBlock(block).isError());
    CClipboardData packed;
    packed.setMemBlock(kClipboardTextDataMember, block);
    ZTContainer back;
    check(!packed.decode(back).isError());
    check(textOf(back) == held);
  }
  return 0;
}
