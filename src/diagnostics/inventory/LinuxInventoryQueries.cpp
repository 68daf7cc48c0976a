// The management classes answered from Linux: each class is built from the same files as the
// list categories, with property names as the classes have them. Classes without a Linux source
// (anti-virus, physical memory modules) fail their query.
#include <cstdlib>

#include "diagnostics/inventory/LinuxInventoryParse.h"
#include "diagnostics/inventory/LinuxInventorySource.h"
#include "pal/clock/PalClock.h"
#include "pal/inventory/PalInventory.h"

namespace li = linux_inventory;

namespace {

using Row = std::vector<std::pair<ZTString, ZTString>>;

ZTString number(uint64_t value) { return ZTString(value, 10); }

// The performance counters' clock: 100-ns units of the monotonic clock.
constexpr uint64_t kPerfFrequency = 10000000;
// One clock tick of /proc/stat (USER_HZ 100) in 100-ns units.
constexpr uint64_t kTick100ns = 100000;

const char16_t* startModeName(int32_t mode) {
  static const char16_t* const kNames[] = {u"Boot", u"System", u"Auto", u"Manual", u"Disabled"};
  return mode >= 0 && mode <= 4 ? kNames[mode] : u"Unknown";
}

}  // namespace

bool LinuxInventorySource::query(const ZTString& nameSpace, const ZTString& className, const std::vector<ZTString>&,
                                 WmiQueryResult& result) {
  result.rows.clear();
  result.className = className;
  if (nameSpace != u"ROOT\\CIMV2") return false;
  return queryClass(std::u16string(className.c_str(), className.length()), result);
}

bool LinuxInventorySource::queryClass(const std::u16string& name, WmiQueryResult& result) {
  auto& rows = result.rows;
  if (name == u"Win32_Service") {
    for (const InventoryService& s : services()) {
      rows.push_back({{u"name", s.name}, {u"displayName", s.displayName}, {u"status", s.state == 4 ? u"OK" : u"Unknown"},
                      {u"startMode", startModeName(s.startMode)}, {u"startName", s.account}});
    }
  } else if (name == u"Win32_OperatingSystem") {
    const InventorySummary s = summary();
    rows.push_back({{u"caption", s.osName}, {u"csdVersion", s.osVersion},
                    {u"totalvisiblememorysize", number(s.totalMemory / 1024)},
                    {u"freephysicalmemory", number(s.availableMemory / 1024)}});
  } else if (name == u"Win32_LogicalDisk") {
    const auto mounts = li::parseMounts(read("/proc/mounts"));
    for (const InventoryDrive& d : drives()) {
      ZTString fileSystem;
      for (const li::Mount& m : mounts) {
        if (li::textOf(m.mountPoint) == d.root) fileSystem = li::textOf(m.fileSystem);
      }
      rows.push_back({{u"name", d.root}, {u"description", ZTString()}, {u"drivetype", ZTString(d.type, 10)},
                      {u"mediaType", ZTString()}, {u"fileSystem", fileSystem}, {u"volumeSerialNumber", ZTString()},
                      {u"size", d.sized ? number(d.total) : ZTString()},
                      {u"freeSpace", d.sized ? number(d.available) : ZTString()}});
    }
  } else if (name == u"Win32_Processor") {
    const li::CpuInfo cpu = li::parseCpuInfo(read("/proc/cpuinfo"));
    std::string maxMhz = li::trim(read("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", 64));
    maxMhz = maxMhz.empty() ? cpu.mhz.substr(0, cpu.mhz.find('.')) : std::to_string(std::stoull(maxMhz) / 1000);
    pal::KernelName kernel;
    pal::kernelName(kernel);
    const std::string description =
        kernel.machine + " Family " + cpu.family + " Model " + cpu.model + " Stepping " + cpu.stepping;
    for (const uint32_t processor : cpu.processors) {
      rows.push_back({{u"deviceid", li::textOf("CPU" + std::to_string(processor))}, {u"name", li::textOf(cpu.modelName)},
                      {u"description", li::textOf(description)}, {u"maxclockspeed", li::textOf(maxMhz)}});
    }
  } else if (name == u"Win32_Bios") {
    const std::string vendor = li::trim(read("/sys/class/dmi/id/bios_vendor", 4096));
    const std::string version = li::trim(read("/sys/class/dmi/id/bios_version", 4096));
    if (vendor.empty() && version.empty()) return false;
    rows.push_back({{u"name", li::textOf(vendor)}, {u"version", li::textOf(version)},
                    {u"serialnumber", li::textOf(li::trim(read("/sys/class/dmi/id/product_serial", 4096)))}});
  } else {
    return queryPerformanceClass(name, result);
  }
  return true;
}

// The raw counters of one sample, with the time stamps and frequencies consumers make rates of.
bool LinuxInventorySource::queryPerformanceClass(const std::u16string& name, WmiQueryResult& result) {
  auto& rows = result.rows;
  const ZTString perfTime = number(pal::monotonicMicros() * 10);
  const ZTString perfFrequency = number(kPerfFrequency);
  if (name == u"Win32_PerfRawData_PerfOS_Processor") {
    const ZTString now = number(pal::systemFileTime());
    for (const li::CpuTimes& t : li::parseProcStat(read("/proc/stat")).cpus) {
      const uint64_t busy = t.user + t.nice + t.system + t.irq + t.softirq + t.steal;
      rows.push_back({{u"Name", t.name == "cpu" ? ZTString(u"_Total") : li::textOf(t.name.substr(3))},
                      {u"percentprocessortime", number(busy * kTick100ns)},
                      {u"percentprivilegedtime", number(t.system * kTick100ns)}, {u"timestamp_sys100ns", now}});
    }
  } else if (name == u"Win32_PerfRawData_PerfOS_Memory") {
    const auto memory = li::parseSizes(read("/proc/meminfo"));
    uint64_t pagesIn = 0;
    const std::string vmstat = read("/proc/vmstat");
    const size_t at = vmstat.find("\npgpgin ");
    if (at != std::string::npos) pagesIn = std::strtoull(vmstat.c_str() + at + 8, nullptr, 10);
    const auto value = [&](const char* key) {
      const auto it = memory.find(key);
      return it == memory.end() ? ZTString() : number(it->second);
    };
    rows.push_back({{u"PagesInputPerSec", number(pagesIn)}, {u"committedbytes", value("Committed_AS")},
                    {u"commitlimit", value("CommitLimit")}, {u"timestamp_sys100ns", number(pal::systemFileTime())}});
  } else if (name == u"Win32_PerfRawData_PerfOS_System") {
    const li::ProcStat stat = li::parseProcStat(read("/proc/stat"));
    size_t processes = 0;
    for (const std::string& entry : pal::listDirectory(root_ + "/proc")) {
      if (entry.find_first_not_of("0123456789") == std::string::npos) ++processes;
    }
    const std::vector<std::string> uptime = li::fields(read("/proc/uptime", 256));
    rows.push_back({{u"ProcessorQueueLength", number(stat.procsRunning)}, {u"Processes", number(processes)},
                    {u"SystemUpTime", li::textOf(uptime.empty() ? std::string() : uptime[0].substr(0, uptime[0].find('.')))}});
  } else if (name == u"Win32_PerfRawData_PerfDisk_LogicalDisk") {
    for (const li::DiskStat& d : li::parseDiskStats(read("/proc/diskstats"))) {
      rows.push_back({{u"Name", li::textOf(d.name)}, {u"AvgDiskQueueLength", number(d.inFlight)},
                      {u"Timestamp_PerfTime", perfTime}, {u"Frequency_PerfTime", perfFrequency},
                      {u"DiskReadBytesPerSec", number(d.sectorsRead * 512)},
                      {u"DiskWriteBytesPerSec", number(d.sectorsWritten * 512)}});
    }
  } else if (name == u"Win32_PerfRawData_Tcpip_NetworkInterface") {
    for (const li::NetDev& n : li::parseNetDev(read("/proc/net/dev"))) {
      rows.push_back({{u"Name", li::textOf(n.name)}, {u"Timestamp_PerfTime", perfTime}, {u"Frequency_PerfTime", perfFrequency},
                      {u"BytesSentPerSec", number(n.sent)}, {u"BytesReceivedPerSec", number(n.received)}});
    }
  } else {
    return false;
  }
  return true;
}
