#include "diagnostics/inventory/LinuxInventorySource.h"

#include "diagnostics/inventory/LinuxInventoryParse.h"
#include "pal/files/PalFiles.h"
#include "pal/inventory/PalInventory.h"
#include "pal/process/PalProcess.h"
#include "pal/system/PalMachineFacts.h"

namespace li = linux_inventory;

namespace {


bool isRemoteFileSystem(const std::string& type) {
  static const char* const kRemote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "9p", "afs"};
  for (const char* remote : kRemote) {
    if (type == remote) return true;
  }
  return false;
}

// Mounts that hold files, leaving out the kernel's own file systems.
bool isDrive(const li::Mount& mount) {
  if (isRemoteFileSystem(mount.fileSystem)) return true;
  if (mount.fileSystem == "tmpfs" || mount.fileSystem == "ramfs" || mount.fileSystem == "overlay") return true;
  return !mount.device.empty() && mount.device[0] == '/';
}

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The PCI base classes by their number.
const char* pciClassName(uint32_t base) {
  static const char* const kNames[] = {
      "Unclassified device",  "Mass storage controller", "Network controller",     "Display controller",
      "Multimedia controller", "Memory controller",      "Bridge",                 "Communication controller",
      "Generic system peripheral", "Input device controller", "Docking station", "Processor",
      "Serial bus controller", "Wireless controller",    "Intelligent controller", "Satellite communications controller",
      "Encryption controller", "Signal processing controller", "Processing accelerators",
  };
  return base < sizeof kNames / sizeof kNames[0] ? kNames[base] : "Unknown";
}

}  // namespace

LinuxInventorySource::LinuxInventorySource(std::string root) : root_(std::move(root)) {}

std::string LinuxInventorySource::read(const std::string& path, size_t cap) const {
  std::string out;
  if (!pal::readSystemFile(root_ + path, out, cap)) out.clear();
  return out;
}

std::string LinuxInventorySource::firstLine(const std::string& path) const {
  const std::string all = read(path, 65536);
  return li::trim(all.substr(0, all.find('\n')));
}

InventorySummary LinuxInventorySource::summary() {
  InventorySummary s;
  std::string release = read("/etc/os-release");
  if (release.empty()) release = read("/usr/lib/os-release");
  const auto os = li::parseKeyValues(release);
  const auto name = os.find("PRETTY_NAME");
  if (name != os.end()) s.osName = li::textOf(name->second);
  pal::KernelName kernel;
  if (pal::kernelName(kernel)) {
    s.osVersion = li::textOf(kernel.release + " " + kernel.version);
    s.computerName = li::textOf(kernel.nodename);
  }
  s.model = li::textOf(firstLine("/sys/class/dmi/id/product_name"));
  s.manufacturer = li::textOf(firstLine("/sys/class/dmi/id/sys_vendor"));
  s.biosVersion = li::textOf(firstLine("/sys/class/dmi/id/bios_version"));
  s.biosSerial = li::textOf(firstLine("/sys/class/dmi/id/product_serial"));
  s.processorName = li::textOf(li::parseCpuInfo(read("/proc/cpuinfo")).modelName);
  for (const pal::InterfaceAddress& address : pal::interfaceAddresses()) {
    if (address.family == 4 && address.address.rfind("127.", 0) != 0) {
      s.ip = li::textOf(address.address);
      break;
    }
  }
  std::u16string folder;
  if (pal::specialFolderPath(36, false, folder)) s.windowsFolder.assign(folder.data(), static_cast<int32_t>(folder.size()));
  if (pal::specialFolderPath(37, false, folder)) s.systemFolder.assign(folder.data(), static_cast<int32_t>(folder.size()));
  // The territory of the locale, "en_US.UTF-8" giving "US".
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const auto locale = pal::environmentVariable(variable);
    if (!locale || locale->empty()) continue;
    const size_t underscore = locale->find('_');
    if (underscore != std::string::npos) s.country = li::textOf(locale->substr(underscore + 1, 2));
    break;
  }
  s.userName = li::textOf(pal::userName());
  s.timeZoneName = li::textOf(pal::localZone().standardName);
  const auto memory = li::parseSizes(read("/proc/meminfo"));
  const auto total = memory.find("MemTotal");
  const auto available = memory.find("MemAvailable");
  if (total != memory.end()) s.totalMemory = total->second;
  if (available != memory.end()) s.availableMemory = available->second;
  return s;
}

InventoryZone LinuxInventorySource::zone() {
  const pal::LocalZone local = pal::localZone();
  return InventoryZone{local.daylightSaving, local.standardBiasMinutes};
}

std::vector<uint8_t> LinuxInventorySource::adapterAddress() {
  std::vector<pal::NetAdapter> adapters;
  if (pal::netAdapters(adapters) != 0) return {};
  for (const pal::NetAdapter& adapter : adapters) {
    if (adapter.address.size() == 6) return adapter.address;
  }
  return {};
}

std::vector<InventoryProcess> LinuxInventorySource::processes() {
  std::vector<InventoryProcess> out;
  for (const std::string& entry : pal::listDirectory(root_ + "/proc")) {
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    InventoryProcess process;
    process.id = static_cast<uint32_t>(std::stoul(entry));
    std::string path = pal::readLink(root_ + "/proc/" + entry + "/exe");
    if (path.empty()) path = firstLine("/proc/" + entry + "/comm");
    if (path.empty()) continue;  // gone meanwhile
    process.path = li::textOf(path);
    const auto status = li::parseSizes(read("/proc/" + entry + "/status", 65536));
    const auto rss = status.find("VmRSS");
    if (rss != status.end()) process.workingSet = rss->second;
    out.push_back(process);
  }
  return out;
}

std::vector<InventoryStartupProgram> LinuxInventorySource::startupPrograms() {
  std::vector<std::string> folders = {"/etc/xdg/autostart"};
  const auto config = pal::environmentVariable("XDG_CONFIG_HOME");
  const auto home = pal::environmentVariable("HOME");
  if (config && !config->empty()) folders.push_back(*config + "/autostart");
  else if (home && !home->empty()) folders.push_back(*home + "/.config/autostart");
  std::vector<InventoryStartupProgram> out;
  for (const std::string& folder : folders) {
    for (const std::string& name : pal::listDirectory(root_ + folder)) {
      if (name.size() < 9 || name.compare(name.size() - 8, 8, ".desktop") != 0) continue;
      const li::DesktopEntry entry = li::parseDesktopEntry(read(folder + "/" + name, 1u << 20));
      if (entry.hidden || entry.exec.empty()) continue;
      out.push_back({li::textOf(entry.name.empty() ? name : entry.name), li::textOf(entry.exec)});
    }
  }
  return out;
}

std::vector<InventoryDrive> LinuxInventorySource::drives() {
  std::vector<InventoryDrive> out;
  for (const li::Mount& mount : li::parseMounts(read("/proc/mounts"))) {
    if (!isDrive(mount)) continue;
    InventoryDrive drive;
    drive.root = li::textOf(mount.mountPoint);
    if (isRemoteFileSystem(mount.fileSystem)) drive.type = drive_type::eRemote;
    else if (mount.fileSystem == "tmpfs" || mount.fileSystem == "ramfs") drive.type = drive_type::eRamDisk;
    else if (mount.fileSystem == "iso9660" || mount.fileSystem == "udf") drive.type = drive_type::eCdRom;
    else if (firstLine("/sys/class/block/" + baseName(mount.device) + "/removable") == "1") drive.type = drive_type::eRemovable;
    else drive.type = drive_type::eFixed;
    pal::FileSystemSize size;
    if (pal::fileSystemSize(root_ + mount.mountPoint, size)) {
      drive.sized = true;
      drive.total = size.total;
      drive.available = size.available;
    }
    out.push_back(drive);
  }
  return out;
}

std::vector<InventoryConnection> LinuxInventorySource::connections() {
  std::vector<InventoryConnection> out;
  for (const li::Mount& mount : li::parseMounts(read("/proc/mounts"))) {
    if (isRemoteFileSystem(mount.fileSystem)) out.push_back({li::textOf(mount.mountPoint), li::textOf(mount.device)});
  }
  return out;
}

std::vector<InventoryDevice> LinuxInventorySource::devices() {
  std::vector<InventoryDevice> out;
  const std::string bus = "/sys/bus/pci/devices/";
  for (const std::string& slot : pal::listDirectory(root_ + bus)) {
    const std::string vendor = firstLine(bus + slot + "/vendor");
    const std::string device = firstLine(bus + slot + "/device");
    const std::string classCode = firstLine(bus + slot + "/class");
    if (vendor.size() < 6 || device.size() < 6) continue;
    std::string description = "PCI device " + vendor.substr(2) + ":" + device.substr(2) + " at " + slot;
    const std::string driver = baseName(pal::readLink(root_ + bus + slot + "/driver"));
    if (!driver.empty()) description += " (" + driver + ")";
    const uint32_t base = classCode.size() >= 4 ? static_cast<uint32_t>(std::stoul(classCode.substr(2, 2), nullptr, 16)) : 0xFF;
    out.push_back({li::textOf(description), li::textOf(pciClassName(base))});
  }
  return out;
}

InventoryBrowser LinuxInventorySource::browser() {
  InventoryBrowser browser;
  const std::string path = pal::readLink(root_ + "/etc/alternatives/x-www-browser");
  browser.path = li::textOf(path);
  browser.name = li::textOf(baseName(path));
  return browser;
}

std::vector<InventoryService> LinuxInventorySource::services() {
  const std::string systemctl = "/usr/bin/systemctl";
  std::string listed;
  pal::runProgram({systemctl, "list-unit-files", "--type=service", "--no-legend", "--no-pager"}, listed);
  std::string running;
  pal::runProgram({systemctl, "list-units", "--type=service", "--all", "--no-legend", "--no-pager", "--plain"}, running);
  const std::vector<li::Unit> units = li::parseUnits(running);
  std::vector<InventoryService> out;
  for (const li::UnitFile& file : li::parseUnitFiles(listed)) {
    if (file.state == "alias" || file.name.find("@.") != std::string::npos) continue;
    InventoryService service;
    service.name = li::textOf(file.name);
    if (file.state == "enabled" || file.state == "enabled-runtime") service.startMode = 2;
    else if (file.state == "disabled" || file.state == "masked") service.startMode = 4;
    else service.startMode = 3;
    for (const li::Unit& unit : units) {
      if (unit.name != file.name) continue;
      service.displayName = li::textOf(unit.description);
      if (unit.active == "active") service.state = 4;
      else if (unit.active == "activating" || unit.active == "reloading") service.state = 2;
      else if (unit.active == "deactivating") service.state = 3;
      else service.state = 1;
    }
    out.push_back(service);
  }
  return out;
}

std::vector<InventoryProgram> LinuxInventorySource::installedPrograms() {
  std::vector<InventoryProgram> out;
  for (const li::Package& package : li::parseDpkgStatus(read("/var/lib/dpkg/status", 256u << 20))) {
    out.push_back({li::textOf(package.name), li::textOf(package.maintainer), li::textOf(package.version), ZTString()});
  }
  return out;
}
