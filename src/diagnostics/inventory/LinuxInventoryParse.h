// Readers of the Linux files and program outputs the inventory is made from. Each takes the text
// as the system gives it and answers what it found; malformed lines are skipped.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/ZTString.h"

namespace linux_inventory {

inline ZTString textOf(const std::string& utf8) { return ZTString(utf8.c_str()); }

// KEY=value lines with optional quotes (os-release).
std::map<std::string, std::string> parseKeyValues(const std::string& text);
// "Key:   value kB" lines (meminfo, status): the number, times 1024 when the unit is kB.
std::map<std::string, uint64_t> parseSizes(const std::string& text);

struct CpuInfo {
  std::string modelName;
  std::vector<uint32_t> processors;  // the processor numbers
  std::string family, model, stepping, mhz, vendor;
};
CpuInfo parseCpuInfo(const std::string& text);

struct Mount {
  std::string device, mountPoint, fileSystem;
};
// /proc/mounts, with the octal escapes of blanks undone.
std::vector<Mount> parseMounts(const std::string& text);

struct Package {
  std::string name, maintainer, version;
};
// The installed packages of dpkg's status file.
std::vector<Package> parseDpkgStatus(const std::string& text);

struct UnitFile {
  std::string name, state;
};
// "systemctl list-unit-files" lines: name and state.
std::vector<UnitFile> parseUnitFiles(const std::string& text);

struct Unit {
  std::string name, load, active, sub, description;
};
// "systemctl list-units --plain" lines.
std::vector<Unit> parseUnits(const std::string& text);

struct DesktopEntry {
  std::string name, exec;
  bool hidden = false;
};
// The [Desktop Entry] group of a .desktop file.
DesktopEntry parseDesktopEntry(const std::string& text);

struct CpuTimes {
  std::string name;  // "cpu" for the total, "cpu0", ...
  uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
};
struct ProcStat {
  std::vector<CpuTimes> cpus;
  uint64_t procsRunning = 0;
};
ProcStat parseProcStat(const std::string& text);

struct DiskStat {
  std::string name;
  uint64_t sectorsRead = 0, sectorsWritten = 0, inFlight = 0;
};
std::vector<DiskStat> parseDiskStats(const std::string& text);

struct NetDev {
  std::string name;
  uint64_t received = 0, sent = 0;
};
std::vector<NetDev> parseNetDev(const std::string& text);

// The whitespace-separated fields of a line.
std::vector<std::string> fields(const std::string& line);
std::string trim(const std::string& text);

}  // namespace linux_inventory
