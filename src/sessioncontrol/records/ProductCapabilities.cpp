/*
 * Keeps a product's capabilities as two parallel arrays in one record, where index i of the flags
 * belongs to index i of the reasons. Reading and disabling both load the arrays at full length
 * first, and disabling then writes both back whole.
 */
#include <vector>

#include "sessioncontrol/records/RecordAccess.h"
#include "sessioncontrol/records/SessionRecords.h"

namespace ProductCapabilities {
namespace {
constexpr const char16_t* kCapabilities = u"Capabilities";
constexpr const char16_t* kReasons = u"ReasonDisabled";

// Both arrays, 13 entries each; a short array is padded, so an index below 13 is always valid.
void read(const ZTContainer& record, std::vector<bool>& flags, std::vector<int32_t>& reasons) {
  const ZTResult r = record.getBoolArray(kCapabilities, flags);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  const ZTResult rr = record.getInt32Array(kReasons, reasons);
  if (rr.isError()) ztLogResultAt(ZTLogLevel::eWarning, rr, ZT_HERE);
  // Also cuts a longer array to 13. With 5 stored flags, index 7 reads as false with reason 0.
  flags.resize(kCount, false);
  reasons.resize(kCount, 0);
}
}  // namespace

ZTContainer make(bool enabled) {
  ZTContainer record;
  record.setBoolArray(kCapabilities, std::vector<bool>(kCount, enabled));
  record.setInt32Array(kReasons, std::vector<int32_t>(kCount, 0));
  return record;
}

bool get(const ZTContainer& record, uint32_t index, int32_t& reason) {
  // Set before the checks so that an early return never leaves the caller's old reason in place.
  reason = 0;
  if (index >= kCount || !corepayload::has(record, kCapabilities)) return false;
  std::vector<bool> flags;
  std::vector<int32_t> reasons;
  read(record, flags, reasons);
  reason = reasons[index];
  return flags[index];
}

ZTResult disable(ZTContainer& record, uint32_t index, int32_t reason) {
  if (index >= kCount) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  // Assigns a whole new record, so index 3 disabled on an empty record yields 13 false flags and
  // one reason.
  if (!corepayload::has(record, kCapabilities)) record = make(false);
  std::vector<bool> flags;
  std::vector<int32_t> reasons;
  read(record, flags, reasons);
  flags[index] = false;
  reasons[index] = reason;
  record.setBoolArray(kCapabilities, flags);
  record.setInt32Array(kReasons, reasons);
  return ZTError::eNoError;
}
}  // namespace ProductCapabilities
