#include "diagnostics/inventory/LinuxInventoryParse.h"

#include <charconv>
#include <sstream>

namespace linux_inventory {

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

uint64_t number(const std::string& text) {
  uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string unquote(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// Undoes the \NNN escapes the kernel writes for blanks, tabs and backslashes.
std::string unescapeOctal(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string digits = text.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos && digits[0] <= '3') {
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string field; in >> field;) out.push_back(field);
  return out;
}

std::map<std::string, std::string> parseKeyValues(const std::string& text) {
  std::map<std::string, std::string> out;
  for (const std::string& line : lines(text)) {
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos || eq == 0) continue;
    out[trim(line.substr(0, eq))] = unquote(trim(line.substr(eq + 1)));
  }
  return out;
}

std::map<std::string, uint64_t> parseSizes(const std::string& text) {
  std::map<std::string, uint64_t> out;
  for (const std::string& line : lines(text)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::vector<std::string> parts = fields(line.substr(colon + 1));
    if (parts.empty() || parts[0].find_first_not_of("0123456789") != std::string::npos) continue;
    const uint64_t value = number(parts[0]);
    out[trim(line.substr(0, colon))] = parts.size() > 1 && parts[1] == "kB" ? value * 1024 : value;
  }
  return out;
}

CpuInfo parseCpuInfo(const std::string& text) {
  CpuInfo info;
  for (const std::string& line : lines(text)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = trim(line.substr(0, colon));
    const std::string value = trim(line.substr(colon + 1));
    const bool first = info.processors.size() <= 1;
    if (key == "processor") info.processors.push_back(static_cast<uint32_t>(number(value)));
    else if (!first) continue;
    else if (key == "model name" && info.modelName.empty()) info.modelName = value;
    else if (key == "cpu family" && info.family.empty()) info.family = value;
    else if (key == "model" && info.model.empty()) info.model = value;
    else if (key == "stepping" && info.stepping.empty()) info.stepping = value;
    else if (key == "cpu MHz" && info.mhz.empty()) info.mhz = value;
    else if (key == "vendor_id" && info.vendor.empty()) info.vendor = value;
  }
  return info;
}

std::vector<Mount> parseMounts(const std::string& text) {
  std::vector<Mount> out;
  for (const std::string& line : lines(text)) {
    const std::vector<std::string> parts = fields(line);
    if (parts.size() < 3) continue;
    out.push_back(Mount{unescapeOctal(parts[0]), unescapeOctal(parts[1]), parts[2]});
  }
  return out;
}

std::vector<Package> parseDpkgStatus(const std::string& text) {
  std::vector<Package> out;
  Package current;
  bool installed = false;
  const auto flush = [&] {
    if (installed && !current.name.empty()) out.push_back(current);
    current = Package();
    installed = false;
  };
  for (const std::string& line : lines(text)) {
    if (trim(line).empty()) {
      flush();
      continue;
    }
    if (line[0] == ' ' || line[0] == '\t') continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    const std::string value = trim(line.substr(colon + 1));
    if (key == "Package") current.name = value;
    else if (key == "Maintainer") current.maintainer = value;
    else if (key == "Version") current.version = value;
    else if (key == "Status") installed = value == "install ok installed";
  }
  flush();
  return out;
}

std::vector<UnitFile> parseUnitFiles(const std::string& text) {
  std::vector<UnitFile> out;
  for (const std::string& line : lines(text)) {
    const std::vector<std::string> parts = fields(line);
    if (parts.size() >= 2 && parts[0].find('.') != std::string::npos) out.push_back(UnitFile{parts[0], parts[1]});
  }
  return out;
}

std::vector<Unit> parseUnits(const std::string& text) {
  std::vector<Unit> out;
  for (const std::string& line : lines(text)) {
    std::istringstream in(line);
    Unit unit;
    if (!(in >> unit.name >> unit.load >> unit.active >> unit.sub)) continue;
    std::getline(in, unit.description);
    unit.description = trim(unit.description);
    out.push_back(unit);
  }
  return out;
}

DesktopEntry parseDesktopEntry(const std::string& text) {
  DesktopEntry entry;
  bool inGroup = false;
  for (const std::string& raw : lines(text)) {
    const std::string line = trim(raw);
    if (!line.empty() && line[0] == '[') {
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    const size_t eq = line.find('=');
    if (!inGroup || eq == std::string::npos) continue;
    const std::string key = trim(line.substr(0, eq));
    const std::string value = trim(line.substr(eq + 1));
    if (key == "Name") entry.name = value;
    else if (key == "Exec") entry.exec = value;
    else if (key == "Hidden") entry.hidden = value == "true";
  }
  return entry;
}

ProcStat parseProcStat(const std::string& text) {
  ProcStat stat;
  for (const std::string& line : lines(text)) {
    const std::vector<std::string> parts = fields(line);
    if (parts.empty()) continue;
    if (parts[0].rfind("cpu", 0) == 0 && parts.size() >= 5) {
      CpuTimes t;
      t.name = parts[0];
      uint64_t* slots[] = {&t.user, &t.nice, &t.system, &t.idle, &t.iowait, &t.irq, &t.softirq, &t.steal};
      for (size_t i = 0; i < 8 && i + 1 < parts.size(); ++i) *slots[i] = number(parts[i + 1]);
      stat.cpus.push_back(t);
    } else if (parts[0] == "procs_running" && parts.size() > 1) {
      stat.procsRunning = number(parts[1]);
    }
  }
  return stat;
}

std::vector<DiskStat> parseDiskStats(const std::string& text) {
  std::vector<DiskStat> out;
  for (const std::string& line : lines(text)) {
    const std::vector<std::string> parts = fields(line);
    if (parts.size() < 12) continue;
    out.push_back(DiskStat{parts[2], number(parts[5]), number(parts[9]), number(parts[11])});
  }
  return out;
}

std::vector<NetDev> parseNetDev(const std::string& text) {
  std::vector<NetDev> out;
  for (const std::string& line : lines(text)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::vector<std::string> parts = fields(line.substr(colon + 1));
    if (parts.size() < 9) continue;
    out.push_back(NetDev{trim(line.substr(0, colon)), number(parts[0]), number(parts[8])});
  }
  return out;
}

}  // namespace linux_inventory
