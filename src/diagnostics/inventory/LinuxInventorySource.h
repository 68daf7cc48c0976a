// The inventory source of a Linux machine: os-release, uname, /proc, /sys, the interface
// addresses, file-system sizes, systemd's unit list through systemctl (a fixed argument list, no
// shell) and dpkg's status file. What Linux has no counterpart for stays empty: the window list,
// Office programs, the anti-virus classes, the TLS provider's cipher strength, and the physical
// memory modules (no readable source without firmware tables).
#pragma once

#include <string>

#include "diagnostics/inventory/IInventorySource.h"

class LinuxInventorySource : public IInventorySource {
 public:
  // `root` prefixes every system path (tests point it at a prepared tree; "" is the machine).
  explicit LinuxInventorySource(std::string root = std::string());

  InventorySummary summary() override;
  InventoryZone zone() override;
  std::vector<uint8_t> adapterAddress() override;
  std::vector<InventoryWindow> windows() override { return {}; }
  std::vector<InventoryProcess> processes() override;
  std::vector<InventoryStartupProgram> startupPrograms() override;
  std::vector<InventoryDrive> drives() override;
  std::vector<InventoryConnection> connections() override;
  std::vector<InventoryDevice> devices() override;
  InventoryBrowser browser() override;
  std::vector<InventoryService> services() override;
  std::vector<InventoryProgram> installedPrograms() override;
  std::vector<InventoryOfficeProgram> officePrograms() override { return {}; }
  bool query(const ZTString& nameSpace, const ZTString& className, const std::vector<ZTString>& properties,
             WmiQueryResult& result) override;

 private:
  std::string read(const std::string& path, size_t cap = 4u << 20) const;
  std::string firstLine(const std::string& path) const;
  bool queryClass(const std::u16string& className, WmiQueryResult& result);
  bool queryPerformanceClass(const std::u16string& className, WmiQueryResult& result);

  std::string root_;
};
