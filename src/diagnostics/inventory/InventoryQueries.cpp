// The management-class categories: one section per class, its column titles the property names,
// one row per instance.
#include "diagnostics/inventory/SystemInformation.h"
#include "diagnostics/DiagnosticsLog.h"
#include "runtime/core/ZTLog.h"

namespace {

constexpr const char16_t* kCimv2 = u"ROOT\\CIMV2";

struct QuerySection {
  uint32_t flag;
  const char16_t* section;
  const char16_t* nameSpace;
  const char16_t* className;
  std::initializer_list<const char16_t*> properties;
  const char16_t* operation;
};

const QuerySection kQuerySections[] = {
    {category::eWin32Service, u"Win32Service", kCimv2, u"Win32_Service",
     {u"name", u"displayName", u"status", u"startMode", u"startName"}, u"SystemInformation::addWin32Service()"},
    {category::eWin32OperatingSystem, u"Win32OperatingSystem", kCimv2, u"Win32_OperatingSystem",
     {u"caption", u"csdVersion", u"totalvisiblememorysize", u"freephysicalmemory"},
     u"SystemInformation::addWin32OperatingSystem()"},
    {category::eWin32LogicalDisk, u"Win32LogicalDisk", kCimv2, u"Win32_LogicalDisk",
     {u"name", u"description", u"drivetype", u"mediaType", u"fileSystem", u"volumeSerialNumber", u"size",
      u"freeSpace"},
     u"SystemInformation::addWin32LogicalDisk()"},
    {category::eWin32Processor, u"Win32Processor", kCimv2, u"Win32_Processor",
     {u"deviceid", u"name", u"description", u"maxclockspeed"}, u"SystemInformation::addWin32Processor()"},
    {category::eWin32PhysicalMemory, u"Win32PhysicalMemory", kCimv2, u"Win32_PhysicalMemory",
     {u"devicelocator", u"capacity", u"speed", u"datawidth"}, u"SystemInformation::addWin32PhysicalMemory()"},
    {category::eWin32Bios, u"Win32Bios", kCimv2, u"Win32_Bios", {u"name", u"version", u"serialnumber"},
     u"SystemInformation::addWin32Bios()"},
    {category::eWin32Antivirus, u"Win32AntiVirus1", u"SecurityCenter", u"AntiVirusProduct",
     {u"companyname", u"displayname", u"versionnumber", u"productuptodate", u"onaccessscanningenabled"},
     u"SystemInformation::_addAntiVirus1()"},
    {category::eWin32Antivirus, u"Win32AntiVirus2", u"SecurityCenter2", u"AntiVirusProduct",
     {u"companyname", u"displayname", u"versionnumber", u"productstate"}, u"SystemInformation::_addAntiVirus2()"},
    {category::eWin32Performance, u"Win32_PerfRawData_PerfOS_Processor", kCimv2, u"Win32_PerfRawData_PerfOS_Processor",
     {u"Name", u"percentprocessortime", u"percentprivilegedtime", u"timestamp_sys100ns"},
     u"SystemInformation::_addWin32_PerfOS_Processor()"},
    {category::eWin32Performance, u"Win32_PerfRawData_PerfOS_Memory", kCimv2, u"Win32_PerfRawData_PerfOS_Memory",
     {u"PagesInputPerSec", u"committedbytes", u"commitlimit", u"timestamp_sys100ns"},
     u"SystemInformation::_addWin32_PerfOS_Memory()"},
    {category::eWin32Performance, u"Win32_PerfRawData_PerfOS_System", kCimv2, u"Win32_PerfRawData_PerfOS_System",
     {u"ProcessorQueueLength", u"Processes", u"SystemUpTime"}, u"SystemInformation::_addWin32_PerfOS_System()"},
    {category::eWin32Performance, u"Win32_PerfRawData_PerfDisk_LogicalDisk", kCimv2,
     u"Win32_PerfRawData_PerfDisk_LogicalDisk",
     {u"Name", u"AvgDiskQueueLength", u"Timestamp_PerfTime", u"Frequency_PerfTime", u"DiskReadBytesPerSec",
      u"DiskWriteBytesPerSec"},
     u"SystemInformation::_addWin32_PerfDisk_LogicalDisk()"},
    {category::eWin32Performance, u"Win32_PerfRawData_Tcpip_NetworkInterface", kCimv2,
     u"Win32_PerfRawData_Tcpip_NetworkInterface",
     {u"Name", u"Timestamp_PerfTime", u"Frequency_PerfTime", u"BytesSentPerSec", u"BytesReceivedPerSec"},
     u"SystemInformation::_addWin32_Perf_Tcpip_NetworkInterface()"},
};

}  // namespace

void SystemInformation::addQueryCategories() {
  for (const QuerySection& entry : kQuerySections) {
    if (!(mask_ & entry.flag)) continue;
    std::vector<ZTString> properties;
    for (const char16_t* property : entry.properties) properties.emplace_back(property);
    addQuerySection(entry.section, entry.nameSpace, entry.className, properties, entry.operation);
  }
}

void SystemInformation::addQuerySection(const ZTString& name, const ZTString& nameSpace, const ZTString& className,
                                        const std::vector<ZTString>& properties, const char16_t* operation) {
  auto section = freshSection(name, 0);
  section->addTitles(properties);
  WmiQueryResult result;
  result.className = className;
  if (!source_->query(nameSpace, className, properties, result)) {
    ztLog(ZTLogLevel::eError, nullptr, kDiagnosticsLogCategory, u"%s - WMI query failed.", operation);
    return;
  }
  insertQueryResults(section.get(), properties, result);
}

void SystemInformation::insertQueryResults(PropSection* section, const std::vector<ZTString>& properties,
                                           const WmiQueryResult& result) {
  if (!section) {
    ztLog(ZTLogLevel::eWarning, nullptr, kDiagnosticsLogCategory, u"%s - pSection == NULL!",
          u"SystemInformation::_insertWmiQueryResults()");
    return;
  }
  for (const auto& instance : result.rows) {
    PropSection::Row row;
    for (const ZTString& property : properties) {
      const ZTString* value = nullptr;
      for (const auto& [name, text] : instance) {
        if (name.compareNoCase(property).getCode() == ZTStatus::eEqualTo) {
          value = &text;
          break;
        }
      }
      if (!value) ztLogIfError(ZTLogLevel::eWarning, ZTError::eNotFound, ZT_HERE);
      row.push_back(value ? *value : ZTString());
    }
    section->addRow(row);
  }
}
