#include "diagnostics/inventory/SystemInformation.h"

#include <cstdio>

#include "diagnostics/inventory/InventoryStrings.h"
#include "diagnostics/report/XmlBuffer.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTGuid.h"
#include "runtime/core/ZTMemBlock.h"

namespace {

constexpr uint32_t kInitialMask = 2047;
constexpr const char16_t* kProductShortName = u"Tessaly Customer";
constexpr const char16_t* kReportVersion = u"1.6 Build 309";

struct CategoryName {
  const char16_t* name;
  uint32_t flag;
};

constexpr CategoryName kCategoryNames[] = {
    {u"system summary", category::eSystemSummary},
    {u"processes", category::eProcesses},
    {u"applications", category::eApplications},
    {u"startup programs", category::eStartupPrograms},
    {u"logical drives", category::eLogicalDrives},
    {u"network connections", category::eNetworkConnections},
    {u"devices", category::eDevices},
    {u"internet explorer", category::eDefaultBrowser},
    {u"services", category::eServices},
    {u"installed applications", category::eInstalled},
    {u"microsoft office", category::eOffice},
    {u"win32service", category::eWin32Service},
    {u"win32operatingsystem", category::eWin32OperatingSystem},
    {u"win32logicaldisk", category::eWin32LogicalDisk},
    {u"win32processor", category::eWin32Processor},
    {u"win32physicalmemory", category::eWin32PhysicalMemory},
    {u"win32bios", category::eWin32Bios},
    {u"win32antivirus", category::eWin32Antivirus},
    {u"win32performance", category::eWin32Performance},
};

ZTString ascii(const char* text) { return ZTString(text); }

ZTString guidText(const pal::GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return ascii(text);
}

}  // namespace

SystemInformation::SystemInformation(std::shared_ptr<IInventorySource> source)
    : source_(std::move(source)), mask_(kInitialMask) {}

SystemInformation::~SystemInformation() = default;

// Only this inventory: a process-wide flag that never clears would stop the custom commands of
// every later session the process serves.
bool SystemInformation::cancel() {
  cancelled_.store(true);
  return true;
}

bool SystemInformation::processCancelled() { return CustomCommands::processCancelled(); }

void SystemInformation::setRequest(const ZTContainer& request) {
  categories_.clear();
  commandLists_.clear();
  results_.clear();
  header_ = ReportHeader();
  mask_ = 0;
  std::vector<ZTString> names;
  if (!request.getStringArray(u"DiagnosticsCategories", names).isError()) {
    ZTString joined = u"|";
    for (const ZTString& name : names) {
      joined += name;
      joined += u"|";
    }
    joined.toLower();
    for (const CategoryName& entry : kCategoryNames) {
      ZTString key = u"|";
      key += entry.name;
      key += u"|";
      if (joined.find(key) >= 0) mask_ |= entry.flag;
    }
  }
  request.getString(u"ExpertName", header_.expertName);
  int32_t expertId = 0;
  if (!request.getInt32(u"ExpertID", expertId).isError()) header_.expertId = ZTString(expertId, 10);
  int64_t sessionId = 0;
  if (!request.getInt64(u"SessionID", sessionId).isError()) {
    header_.sessionId = ZTString(static_cast<uint64_t>(sessionId), 10);
  }
  std::vector<ZTContainer> lists;
  if (!request.getContainerArray(u"CustomDiagnostics", lists).isError()) {
    for (const ZTContainer& list : lists) addCommand(list);
  }
  request.getString(u"RequestGenericTime", header_.timeGeneric);
}

ZTString SystemInformation::timestampText(const pal::LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return ascii(text);
}

ZTString SystemInformation::genericTimeText(const pal::LocalTime& t) {
  const bool pm = t.hour >= 12;
  const int32_t hour = t.hour > 12 ? t.hour - 12 : t.hour;
  char text[48];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d - %02d:%02d:%02d %s", t.month, t.day, t.year - 2000, hour, t.minute,
                t.second, pm ? "PM" : "AM");
  return ascii(text);
}

ZTString SystemInformation::totalMemoryText(uint64_t bytes) {
  return ZTString((bytes + (1u << 19)) >> 20, 10) + ZTString(u" MB");
}

ZTString SystemInformation::availableMemoryText(uint64_t bytes) {
  return ZTString(bytes >> 20, 10) + ZTString(u" MB");
}

ZTString SystemInformation::pairedAddress(const ZTString& address) {
  ZTString out;
  for (int32_t i = 0; i < address.length(); ++i) {
    if (i && i % 2 == 0) out += u"-";
    const char16_t unit[2] = {address[i], 0};
    out += unit;
  }
  out.toUpper();
  return out;
}

void SystemInformation::stampHeader() {
  const pal::LocalTime now = pal::localTimeNow();
  header_.timestamp = timestampText(now);
  if (header_.timeGeneric.empty()) header_.timeGeneric = genericTimeText(now);
  const InventoryZone zone = source_->zone();
  header_.dst = zone.daylightSaving ? 1 : 0;
  header_.timeZone = zone.standardBiasMinutes;
  const std::vector<uint8_t> address = source_->adapterAddress();
  if (address.size() >= 6) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", address[0], address[1], address[2], address[3],
                  address[4], address[5]);
    header_.macAddress = ascii(text);
  } else {
    header_.macAddress = u"0000000000";
  }
  pal::GUID guid{};
  ztCreateGuid(&guid);
  header_.uniqueId = guidText(guid);
  if (header_.expertName.empty()) header_.expertName = u"Unknown";
  if (header_.expertId.empty()) header_.expertId = u"Unknown";
}

std::shared_ptr<PropSection> SystemInformation::freshSection(const ZTString& name, int32_t image) {
  auto section = categories_.findOrCreate(name, image);
  section->clear();
  return section;
}

std::shared_ptr<PropSection> SystemInformation::freshSection(uint32_t nameId, int32_t image) {
  return freshSection(inventory_text::text(nameId), image);
}

void SystemInformation::collect() {
  stampHeader();
  struct Step {
    uint32_t flag;
    void (SystemInformation::*add)();
  };
  static constexpr Step kSteps[] = {
      {category::eSystemSummary, &SystemInformation::addSystemSummary},
      {category::eApplications, &SystemInformation::addApplications},
      {category::eProcesses, &SystemInformation::addProcesses},
      {category::eStartupPrograms, &SystemInformation::addStartupPrograms},
      {category::eLogicalDrives, &SystemInformation::addLogicalDrives},
      {category::eNetworkConnections, &SystemInformation::addNetworkConnections},
      {category::eDevices, &SystemInformation::addDevices},
      {category::eDefaultBrowser, &SystemInformation::addDefaultBrowser},
      {category::eServices, &SystemInformation::addServices},
      {category::eInstalled, &SystemInformation::addInstalled},
      {category::eOffice, &SystemInformation::addMSOffice},
  };
  for (const Step& step : kSteps) {
    if (mask_ & step.flag) (this->*step.add)();
  }
  addQueryCategories();
  if (!cancelled_.load()) runCommands();
}

void SystemInformation::addSystemSummary() {
  const InventorySummary facts = source_->summary();
  auto section = freshSection(3094, 0);
  section->addTitle(inventory_text::text(3095));
  section->addTitle(inventory_text::text(3096));
  const std::pair<uint32_t, ZTString> rows[] = {
      {3097, facts.osName},
      {3098, facts.osVersion},
      {3099, facts.computerName},
      {3100, facts.model},
      {3101, facts.manufacturer},
      {3102, facts.processorName},
      {3103, facts.biosVersion},
      {3104, facts.ip},
      {3105, facts.windowsFolder},
      {3106, facts.systemFolder},
      {3107, facts.country},
      {3108, facts.userName},
      {3109, facts.timeZoneName},
      {3110, totalMemoryText(facts.totalMemory)},
      {3111, availableMemoryText(facts.availableMemory)},
  };
  for (const auto& [label, value] : rows) section->addRow(inventory_text::text(label), value);
  if (!facts.biosSerial.empty()) section->addRow(inventory_text::text(3112), facts.biosSerial);
  section->addRow(inventory_text::text(3113), pairedAddress(header_.macAddress));
}

ZTResult SystemInformation::writeReport(ZTMemBlock& out) {
  ZTWideBuffer buffer;
  {
    XmlBuffer root(u"Diagnostics", &buffer);
    root.writeDeclaration(u"1.0", u"UTF-8", ZTString());
    root.addAttribute(u"Product", kProductShortName);
    root.addAttribute(u"Version", kReportVersion);
    root.addAttribute(u"DST", ZTString(header_.dst, 10));
    root.addAttribute(u"TimeZone", ZTString(header_.timeZone, 10));
    root.addAttribute(u"Timestamp", header_.timestamp);
    root.addAttribute(u"TimeGeneric", header_.timeGeneric);
    root.addAttribute(u"MAC-Address", header_.macAddress);
    root.addAttribute(u"UniqueID", header_.uniqueId);
    root.addAttribute(u"ExpertName", header_.expertName);
    root.addAttribute(u"ExpertID", header_.expertId);
    root.addAttribute(u"SessionID", header_.sessionId);
    XmlBuffer results(root, u"DiagnosticsResults");
    categories_.writeXml(results, u"Category", u"CategoryItem");
    writeCommandResults(results);
  }
  const uint32_t bytes = buffer.length() * 2;
  if (out.resize(bytes) != ZTError::eNoError) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  return out.writeAt(buffer.data(), bytes, 0);
}
