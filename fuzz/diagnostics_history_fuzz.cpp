// Arbitrary bytes as a diagnostics history file: the walk from its end must stay inside the
// bytes, keep to its budget and give blocks that, written again as records, walk back the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "diagnostics/channels/DiagnosticsHistory.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte scales the budget, so that small inputs reach its edge too.
  const uint64_t budget = size ? static_cast<uint64_t>(data[0]) * 16 : DiagnosticsHistory::kPreserveBudget;
  const std::vector<uint8_t> bytes(data, data + size);
  const std::vector<ZTMemBlock> blocks = DiagnosticsHistory::walk(bytes.data(), bytes.size(), budget);
  uint64_t total = 0;
  std::vector<uint8_t> rewritten;
  for (const ZTMemBlock& block : blocks) {
    total += block.size();
    rewritten.insert(rewritten.end(), block.data(), block.data() + block.size());
    const uint32_t n = block.size();
    for (int i = 0; i < 4; ++i) rewritten.push_back(static_cast<uint8_t>(n >> (8 * i)));
  }
  check(total <= budget);
  check(rewritten.size() <= bytes.size());
  const std::vector<ZTMemBlock> again = DiagnosticsHistory::walk(rewritten.data(), rewritten.size(), budget);
  check(again.size() == blocks.size());
  for (size_t i = 0; i < again.size(); ++i) check(again[i] == blocks[i]);
  return 0;
}
