// Arbitrary text through the ZTXML reader, as 16-bit units and as UTF-8. Whatever the reader
// accepts must write back (unless a member name cannot be written) and read back to a container
// that writes the same text again: the reader and the writer agree on everything they share.
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTString.h"
#include "runtime/containers/ZTXMLArchive.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void throughReader(const char16_t* text, int32_t count) {
  ZTContainer c;
  if (c.fromXML(text, count).isError()) return;
  ZTString once;
  const int32_t code = c.toXML(once);
  if (code != ZTError::eNoError) {
    check(code == ZTError::eBadParameter);  // a name the writer refuses
    check(once.length() == 0);
    return;
  }
  ZTContainer back;
  check(!back.fromXML(once).isError());
  ZTString twice;
  check(back.toXML(twice) == ZTError::eNoError);
  check(twice == once);
  check(back.memberCount() == c.memberCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // First byte picks the reading: 16-bit units, or bytes widened one by one (ASCII-heavy input
  // reaches the tag vocabulary quickly).
  std::vector<char16_t> units;
  if (data[0] & 1) {
    units.resize((size - 1) / 2);
    for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8);
  } else {
    units.assign(data + 1, data + size);
  }
  // Exactly sized: a read past the count is a heap overflow the sanitizer reports.
  std::vector<char16_t> exact(units.begin(), units.end());
  throughReader(exact.empty() ? u"" : exact.data(), static_cast<int32_t>(exact.size()));
  return 0;
}
