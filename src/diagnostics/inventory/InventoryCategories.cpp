// The list categories of the inventory: one section each, filled from the source's lists.
#include <cstdio>

#include "diagnostics/inventory/InventoryStrings.h"
#include "diagnostics/inventory/SystemInformation.h"

namespace {

using inventory_text::text;

void addTitles(PropSection& section, std::initializer_list<uint32_t> ids) {
  for (const uint32_t id : ids) section.addTitle(text(id));
}

ZTString decimal(const char* format, double value) {
  char out[64];
  std::snprintf(out, sizeof out, format, value);
  return ZTString(out);
}

// Whole units plus the remainder in hundredths, rounded half up.
ZTString scaled(uint64_t bytes, uint32_t shift, uint32_t unitId) {
  const uint64_t unit = uint64_t{1} << shift;
  const uint64_t whole = bytes >> shift;
  const uint64_t hundredths = ((bytes & (unit - 1)) * 100 + unit / 2) >> shift;
  return decimal("%.2f ", static_cast<double>(whole) + static_cast<double>(hundredths) / 100.0) + text(unitId);
}

ZTString driveTypeText(int32_t type) {
  switch (type) {
    case drive_type::eFixed: return text(3124);
    case drive_type::eRemovable: return text(3125);
    case drive_type::eCdRom: return text(3126);
    case drive_type::eRamDisk: return text(3127);
    default: return text(3121);
  }
}

ZTString serviceStateText(uint32_t state) {
  return state >= 1 && state <= 7 ? text(3146 + state) : text(3154);
}

ZTString startModeText(int32_t mode) {
  static constexpr uint32_t kModes[] = {3182, 3185, 3181, 3183, 3184};
  if (mode < 0) return ZTString();
  return mode <= 4 ? text(kModes[mode]) : ZTString(u"Unknown");
}

}  // namespace

ZTString SystemInformation::formatSize(uint64_t bytes) {
  if (bytes < (uint64_t{1} << 20)) return ZTString(bytes / 1024, 10) + u" " + text(37678);
  if (bytes < (uint64_t{1} << 30)) return scaled(bytes, 20, 37679);
  return scaled(bytes, 30, 37680);
}

void SystemInformation::addApplications() {
  const std::vector<InventoryWindow> windows = source_->windows();
  const std::vector<InventoryProcess> processes = source_->processes();
  auto section = freshSection(3114, 2);
  addTitles(*section, {3115, 3116});
  for (const InventoryWindow& window : windows) {
    if (window.title.empty()) continue;
    ZTString path = u"N/A";
    for (const InventoryProcess& process : processes) {
      if (process.id == window.processId) {
        path = process.path;
        break;
      }
    }
    section->addRow(window.title, path);
  }
}

void SystemInformation::addProcesses() {
  auto section = freshSection(3117, 1);
  addTitles(*section, {3118, 3119, 3177, 3120});
  for (const InventoryProcess& process : source_->processes()) {
    const int32_t slash = process.path.findLastOneOf(u"\\/");
    ZTString name = process.path;
    ZTString path = process.path;
    if (slash >= 0) {
      name = process.path.substr(slash + 1);
    } else {
      path = text(3121);
    }
    section->addRow({name, ZTString(process.id, 10), ZTString(process.workingSet / 1024, 10), path});
  }
}

void SystemInformation::addStartupPrograms() {
  auto section = freshSection(3122, 3);
  addTitles(*section, {3123, 3120});
  for (const InventoryStartupProgram& program : source_->startupPrograms()) {
    section->addRow(program.name, program.command);
  }
}

void SystemInformation::addLogicalDrives() {
  auto section = freshSection(3128, 4);
  addTitles(*section, {3129, 3130, 3131, 3132});
  for (const InventoryDrive& drive : source_->drives()) {
    if (drive.type == drive_type::eRemote) continue;
    const bool sized = drive.type == drive_type::eFixed && drive.sized;
    section->addRow({drive.root, driveTypeText(drive.type), sized ? formatSize(drive.available) : ZTString(),
                     sized ? formatSize(drive.total) : ZTString()});
  }
}

void SystemInformation::addNetworkConnections() {
  auto section = freshSection(3133, 5);
  addTitles(*section, {3134, 3135});
  for (const InventoryConnection& connection : source_->connections()) {
    if (!connection.localName.empty()) section->addRow(connection.localName, connection.remoteName);
  }
}

void SystemInformation::addDevices() {
  auto section = freshSection(3136, 6);
  addTitles(*section, {3137, 3138});
  for (const InventoryDevice& device : source_->devices()) {
    if (!device.description.empty()) section->addRow(device.description, device.className);
  }
}

void SystemInformation::addDefaultBrowser() {
  const InventoryBrowser browser = source_->browser();
  auto section = freshSection(3139, 7);
  addTitles(*section, {3095, 3096});
  section->addRow(text(3179), browser.name);
  section->addRow(text(3140), browser.version);
  section->addRow(text(3142), browser.path);
  section->addRow(text(3143), browser.cipherStrength);
}

void SystemInformation::addServices() {
  auto section = freshSection(3155, 8);
  addTitles(*section, {3156, 3163, 3157, 3164, 3165});
  for (const InventoryService& service : source_->services()) {
    section->addRow({service.name, service.displayName, serviceStateText(service.state),
                     startModeText(service.startMode), service.account});
  }
}

void SystemInformation::addInstalled() {
  auto section = freshSection(3146, 9);
  addTitles(*section, {3123, 3167, 3168, 3169});
  for (const InventoryProgram& program : source_->installedPrograms()) {
    if (!program.name.empty()) {
      section->addRow({program.name, program.publisher, program.version, program.installDate});
    }
  }
}

void SystemInformation::addMSOffice() {
  auto section = freshSection(3158, 14);
  addTitles(*section, {3159, 3160, 3161});
  for (const InventoryOfficeProgram& program : source_->officePrograms()) {
    const int32_t dot = program.fileVersion.findLastOneOf(u".");
    if (dot > 0) {
      section->addRow({program.description, program.fileVersion.left(dot), program.fileVersion.substr(dot + 1)});
    } else {
      section->addRow({program.description, program.fileVersion, ZTString()});
    }
  }
}
