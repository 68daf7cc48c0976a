// An inventory source with fixed facts that a test sets.
#pragma once

#include <map>

#include "diagnostics/inventory/IInventorySource.h"

// Each getter hands back a copy of the public field behind it, so a test assigns the fields first
// and then runs the code that reads them. Nothing is computed or checked here, and a field left
// alone gives its default value, such as an empty list. Queries take another path: they look their
// rows up in a map, and the absence of an entry is how a test makes one fail.
class FakeInventorySource : public IInventorySource {
 public:
  InventorySummary summaryFacts;
  InventoryZone zoneFacts;
  std::vector<uint8_t> address;
  std::vector<InventoryWindow> windowList;
  std::vector<InventoryProcess> processList;
  std::vector<InventoryStartupProgram> startupList;
  std::vector<InventoryDrive> driveList;
  std::vector<InventoryConnection> connectionList;
  std::vector<InventoryDevice> deviceList;
  InventoryBrowser browserFacts;
  std::vector<InventoryService> serviceList;
  std::vector<InventoryProgram> programList;
  std::vector<InventoryOfficeProgram> officeList;
  // Class name -> its instances; a class not here fails its query.
  std::map<std::u16string, WmiQueryResult> classes;

  InventorySummary summary() override { return summaryFacts; }
  InventoryZone zone() override { return zoneFacts; }
  std::vector<uint8_t> adapterAddress() override { return address; }
  std::vector<InventoryWindow> windows() override { return windowList; }
  std::vector<InventoryProcess> processes() override { return processList; }
  std::vector<InventoryStartupProgram> startupPrograms() override { return startupList; }
  std::vector<InventoryDrive> drives() override { return driveList; }
  std::vector<InventoryConnection> connections() override { return connectionList; }
  std::vector<InventoryDevice> devices() override { return deviceList; }
  InventoryBrowser browser() override { return browserFacts; }
  std::vector<InventoryService> services() override { return serviceList; }
  std::vector<InventoryProgram> installedPrograms() override { return programList; }
  std::vector<InventoryOfficeProgram> officePrograms() override { return officeList; }
  // The key is the namespace, a colon and the class name, compared with case: ROOT\CIMV2 and
  // Win32_Bios need the entry "ROOT\CIMV2:Win32_Bios". The property list is ignored, so rows come
  // back unfiltered. On failure the result stays untouched.
  bool query(const ZTString& nameSpace, const ZTString& className, const std::vector<ZTString>&,
             WmiQueryResult& result) override {
    const auto it = classes.find(std::u16string(nameSpace.c_str()) + u":" + className.c_str());
    if (it == classes.end()) return false;
    result.rows = it->second.rows;
    return true;
  }
};
