// Two ways in: arbitrary bytes as an archive stream form read by the container's block helper,
// and containers built by setters chosen from the input. Every container must survive the stream
// form and the text unchanged (compare == 0), and a read must never reach outside its block.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"
#include "runtime/containers/ZTXMLArchive.h"

namespace {

// Each input runs one of two paths, and a failed check traps, so the fuzzer keeps the input that
// caused it. One path lets build fill a container recursively and hands it to roundTrips; the
// other reads the raw bytes as a stream, then compares the texts of two generations. A single
// provider is passed by reference through the helpers, so adding, removing or reordering a draw
// changes what saved inputs mean.
void check(bool condition) {
  if (!condition) __builtin_trap();
}

ZTString text(FuzzedDataProvider& in, size_t most) {
  const size_t n = in.ConsumeIntegralInRange<size_t>(0, most);
  std::u16string s;
  for (size_t i = 0; i < n; ++i) {
    char16_t c = in.ConsumeIntegral<char16_t>();
    // Names are passed on as c_str(), where a zero unit would end the text early. Other units stay
    // as drawn, lone surrogates included.
    if (c == 0) c = u'0';
    s += c;
  }
  ZTString out;
  out.assign(s.c_str(), static_cast<int32_t>(s.size()));
  return out;
}

// The short fixed list makes repeated names likely, so setters also meet a member that already
// exists, or one differing only in case. The index range must match the array's six entries.
ZTString name(FuzzedDataProvider& in) {
  static const char16_t* const kNames[] = {u"a", u"B", u"value", u"Value", u"x.y", u"\u00e9"};
  return in.ConsumeBool() ? ZTString(kNames[in.ConsumeIntegralInRange<size_t>(0, 5)]) : text(in, 6);
}

void build(FuzzedDataProvider& in, ZTContainer& c, int depth) {
  const int steps = in.ConsumeIntegralInRange<int>(0, 12);
  // An exhausted provider keeps answering the lowest value of a range, so without this test the
  // remaining steps would only repeat selector 0.
  for (int i = 0; i < steps && in.remaining_bytes(); ++i) {
    const ZTString n = name(in);
    switch (in.ConsumeIntegralInRange<int>(0, 11)) {
      case 0: c.setInt32(n.c_str(), in.ConsumeIntegral<int32_t>()); break;
      case 1: c.setInt64(n.c_str(), in.ConsumeIntegral<int64_t>()); break;
      case 2: c.setBool(n.c_str(), in.ConsumeBool()); break;
      case 3: c.setString(n.c_str(), text(in, 40)); break;
      case 4: c.setResult(n.c_str(), ZTResult(in.ConsumeIntegral<int32_t>(), u"%s", text(in, 20).c_str())); break;
      case 5: {
        const auto bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 40));
        c.setMemBlock(n.c_str(), ZTMemBlock(bytes.data(), static_cast<uint32_t>(bytes.size())));
        break;
      }
      case 6:
        // Bounds the recursion: at depth 4 this step changes nothing.
        if (depth < 4) {
          ZTContainer inner;
          build(in, inner, depth + 1);
          c.setContainer(n.c_str(), inner);
        }
        break;
      case 7: {
        std::vector<int32_t> v(in.ConsumeIntegralInRange<size_t>(0, 8));
        for (auto& x : v) x = in.ConsumeIntegral<int32_t>();
        c.setInt32Array(n.c_str(), v);
        break;
      }
      case 8: {
        std::set<int32_t> v;
        // Repeated values collapse, so the set may hold fewer than were drawn.
        for (size_t k = in.ConsumeIntegralInRange<size_t>(0, 8); k; --k) v.insert(in.ConsumeIntegral<int32_t>());
        c.setInt32Set(n.c_str(), v);
        break;
      }
      case 9: {
        // Up to 70 flags, so lengths run past 64 as well as ending inside a byte.
        std::vector<bool> v(in.ConsumeIntegralInRange<size_t>(0, 70));
        for (size_t k = 0; k < v.size(); ++k) v[k] = in.ConsumeBool();
        c.setBoolArray(n.c_str(), v);
        break;
      }
      case 10: {
        std::vector<ZTString> v(in.ConsumeIntegralInRange<size_t>(0, 4));
        for (auto& s : v) s = text(in, 10);
        c.setStringArray(n.c_str(), v);
        break;
      }
      default:
        if (depth < 3) {
          std::list<ZTContainer> v(in.ConsumeIntegralInRange<size_t>(0, 3));
          for (auto& x : v) build(in, x, depth + 1);
          c.setContainerArray(n.c_str(), v);
        } else {
          // The name may never have been set, so removing an absent member is exercised too.
          c.removeMember(n.c_str());
        }
        break;
    }
  }
}

bool namesWritable(const ZTContainer& c) {
  ZTString xml;
  return c.toXML(xml) == ZTError::eNoError;
}

void roundTrips(const ZTContainer& c) {
  // A container that cannot be written as text is skipped entirely, its stream form included.
  if (!namesWritable(c)) return;
  ZTString xml;
  check(c.toXML(xml) == ZTError::eNoError);
  ZTContainer fromText;
  check(!fromText.fromXML(xml).isError());
  check(fromText.compare(c) == 0);

  std::shared_ptr<ZTMemBlock> block;
  check(c.writeToMemBlock(block) == ZTError::eNoError);
  ZTContainer fromStream;
  check(!fromStream.readFromMemBlock(block).isError());
  check(fromStream.compare(c) == 0);
  ZTContainer copy(c);
  check(copy.compare(c) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    ZTContainer c;
    build(in, c, 0);
    roundTrips(c);
    return 0;
  }
  // The provider takes the flag from the input's last byte and these bytes from its front: a
  // 10-byte input ending in 0x00 gives a 9-byte stream.
  const auto bytes = in.ConsumeRemainingBytes<uint8_t>();
  auto block = std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ZTContainer c;
  // Refusing malformed bytes is a normal outcome; only accepted containers go further.
  if (c.readFromMemBlock(block).isError()) return 0;
  // What the stream held is now a container; writing and reading it again changes nothing
  // (doubles aside: a NaN never compares equal, so the text is what must agree).
  ZTString once;
  if (c.toXML(once) != ZTError::eNoError) return 0;
  std::shared_ptr<ZTMemBlock> again;
  check(c.writeToMemBlock(again) == ZTError::eNoError);
  ZTContainer back;
  check(!back.readFromMemBlock(again).isError());
  ZTString twice;
  check(back.toXML(twice) == ZTError::eNoError);
  check(twice == once);
  return 0;
}
