// Arbitrary input through the diagnostics report reader, as 16-bit units (the form a report
// arrives in) and as the header handler sees it; then the inventory it rebuilt is written again
// and must read back into the same number of sections.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "diagnostics/inventory/SystemInformation.h"
#include "diagnostics/report/XmlReader.h"
#include "runtime/core/ZTMemBlock.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Answers nothing: the fuzzer only feeds reports back in.
class NoSource : public IInventorySource {
 public:
  InventorySummary summary() override { return {}; }
  InventoryZone zone() override { return {}; }
  std::vector<uint8_t> adapterAddress() override { return {}; }
  std::vector<InventoryWindow> windows() override { return {}; }
  std::vector<InventoryProcess> processes() override { return {}; }
  std::vector<InventoryStartupProgram> startupPrograms() override { return {}; }
  std::vector<InventoryDrive> drives() override { return {}; }
  std::vector<InventoryConnection> connections() override { return {}; }
  std::vector<InventoryDevice> devices() override { return {}; }
  InventoryBrowser browser() override { return {}; }
  std::vector<InventoryService> services() override { return {}; }
  std::vector<InventoryProgram> installedPrograms() override { return {}; }
  std::vector<InventoryOfficeProgram> officePrograms() override { return {}; }
  bool query(const ZTString&, const ZTString&, const std::vector<ZTString>&, WmiQueryResult&) override {
    return false;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char16_t> units(size / 2);
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  DiagnosticsHeaderHandler header;
  parseXml(header, units.data(), static_cast<uint32_t>(units.size()));
  SystemInformation inventory(std::make_shared<NoSource>());
  parseXml(inventory, units.data(), static_cast<uint32_t>(units.size()));
  ZTMemBlock report;
  check(!inventory.writeReport(report).isError());
  SystemInformation again(std::make_shared<NoSource>());
  parseXml(again, reinterpret_cast<const char16_t*>(report.data()), report.size() / 2);
  // Names the writer had to mend (units XML cannot carry) may fold two sections into one.
  check(again.categories().count() <= inventory.categories().count());
  check(again.commandResults().size() == inventory.commandResults().size());
  return 0;
}
