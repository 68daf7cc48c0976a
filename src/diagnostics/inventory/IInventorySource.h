// Where the inventory learns about the machine. One source answers every category; the Linux one
// reads the system (LinuxInventorySource), tests hand in fixed facts. A source answers what it
// knows and leaves the rest empty: nothing here fails a collection.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/core/ZTString.h"

struct InventorySummary {
  ZTString osName = u"N/A";
  ZTString osVersion = u"N/A";
  ZTString computerName, model, manufacturer, processorName, biosVersion, ip;
  ZTString windowsFolder, systemFolder, country, userName, timeZoneName;
  uint64_t totalMemory = 0;      // bytes
  uint64_t availableMemory = 0;  // bytes
  ZTString biosSerial;
};

struct InventoryZone {
  bool daylightSaving = false;
  int32_t standardBiasMinutes = 0;  // UTC = local standard time + bias
};

struct InventoryWindow {
  ZTString title;
  uint32_t processId = 0;
};

struct InventoryProcess {
  uint32_t id = 0;
  ZTString path;            // full path of the program, or its bare name
  uint64_t workingSet = 0;  // bytes
};

struct InventoryStartupProgram {
  ZTString name, command;
};

// Drive types in the Windows numbering.
namespace drive_type {
inline constexpr int32_t eRemovable = 2;
inline constexpr int32_t eFixed = 3;
inline constexpr int32_t eRemote = 4;
inline constexpr int32_t eCdRom = 5;
inline constexpr int32_t eRamDisk = 6;
}  // namespace drive_type

struct InventoryDrive {
  ZTString root;
  int32_t type = 0;
  bool sized = false;
  uint64_t available = 0;  // to the caller
  uint64_t total = 0;
};

struct InventoryConnection {
  ZTString localName, remoteName;
};

struct InventoryDevice {
  ZTString description, className;
};

struct InventoryBrowser {
  ZTString name, version, path, cipherStrength;
};

// Service states and start modes in the Windows numbering.
struct InventoryService {
  ZTString name, displayName;
  uint32_t state = 0;       // 1 stopped ... 4 running ... 7 paused
  int32_t startMode = -1;   // 0 boot, 1 system, 2 automatic, 3 on demand, 4 disabled; -1 unread
  ZTString account;
};

struct InventoryProgram {
  ZTString name, publisher, version, installDate;
};

struct InventoryOfficeProgram {
  ZTString description, fileVersion;
};

// One management class: rows in instance order, each a list of (property, value text).
struct WmiQueryResult {
  ZTString className;
  std::vector<std::vector<std::pair<ZTString, ZTString>>> rows;
};

class IInventorySource {
 public:
  virtual ~IInventorySource() = default;

  virtual InventorySummary summary() = 0;
  virtual InventoryZone zone() = 0;
  // The first adapter's six-byte hardware address; empty when there is none.
  virtual std::vector<uint8_t> adapterAddress() = 0;
  virtual std::vector<InventoryWindow> windows() = 0;
  virtual std::vector<InventoryProcess> processes() = 0;
  virtual std::vector<InventoryStartupProgram> startupPrograms() = 0;
  virtual std::vector<InventoryDrive> drives() = 0;
  virtual std::vector<InventoryConnection> connections() = 0;
  virtual std::vector<InventoryDevice> devices() = 0;
  virtual InventoryBrowser browser() = 0;
  virtual std::vector<InventoryService> services() = 0;
  virtual std::vector<InventoryProgram> installedPrograms() = 0;
  virtual std::vector<InventoryOfficeProgram> officePrograms() = 0;
  // False when the namespace or class has no source; the section then has titles only.
  virtual bool query(const ZTString& nameSpace, const ZTString& className, const std::vector<ZTString>& properties,
                     WmiQueryResult& result) = 0;
};
