// The inventory of the customer's machine: the categories a request selects, collected from one
// source into property sections, and the header of the report that writeReport makes of them.
// The same object reads a report back (onXmlEvent as the reader's handler).
//
// setRequest, collect and writeReport run on one thread at a time; cancel may come from any
// thread. The process-wide cancel flag, once set, stays set for the life of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "diagnostics/commands/CustomCommand.h"
#include "diagnostics/inventory/IInventorySource.h"
#include "diagnostics/report/XmlReader.h"
#include "diagnostics/sections/PropSection.h"
#include "pal/inventory/PalInventory.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ZTContainer;
class ZTMemBlock;

namespace category {
inline constexpr uint32_t eSystemSummary = 1;
inline constexpr uint32_t eProcesses = 2;
inline constexpr uint32_t eApplications = 4;
inline constexpr uint32_t eStartupPrograms = 8;
inline constexpr uint32_t eLogicalDrives = 16;
inline constexpr uint32_t eNetworkConnections = 32;
inline constexpr uint32_t eDevices = 64;
inline constexpr uint32_t eDefaultBrowser = 128;
inline constexpr uint32_t eServices = 256;
inline constexpr uint32_t eInstalled = 512;
inline constexpr uint32_t eOffice = 1024;
inline constexpr uint32_t eWin32Service = 2048;
inline constexpr uint32_t eWin32OperatingSystem = 4096;
inline constexpr uint32_t eWin32LogicalDisk = 8192;
inline constexpr uint32_t eWin32Processor = 16384;
inline constexpr uint32_t eWin32PhysicalMemory = 32768;
inline constexpr uint32_t eWin32Bios = 65536;
inline constexpr uint32_t eWin32Antivirus = 131072;
inline constexpr uint32_t eWin32Performance = 262144;
}  // namespace category

struct ReportHeader {
  int32_t dst = 0;
  int32_t timeZone = 0;
  ZTString timestamp, timeGeneric, macAddress, uniqueId, expertName, expertId, sessionId;
};

class SystemInformation : public IXmlEventHandler {
 public:
  explicit SystemInformation(std::shared_ptr<IInventorySource> source);
  ~SystemInformation() override;

  void setRequest(const ZTContainer& request);
  void collect();
  // The whole report as UTF-16 text, two bytes a unit, no terminator.
  ZTResult writeReport(ZTMemBlock& out);
  bool cancel();
  static bool processCancelled();

  uint32_t categoryMask() const { return mask_; }
  const ReportHeader& header() const { return header_; }
  PropSectionContainer& categories() { return categories_; }
  PropSectionContainer& commandLists() { return commandLists_; }
  const std::vector<CustomCommands::CommandListResult>& commandResults() const { return results_; }

  // One element of the request's "CustomDiagnostics": a named list of commands.
  void addCommand(const ZTContainer& list);
  // Runs every stored list in order; the results are emptied first.
  void runCommands();
  void writeCommandResults(XmlBuffer& parent) const;

  // Reading a report back into this inventory.
  void reset() override;
  ZTResult onXmlEvent(int32_t event, const XmlTag* tag, const ZTString& text) override;

  // Header forms of a moment of local time.
  static ZTString timestampText(const pal::LocalTime& time);
  static ZTString genericTimeText(const pal::LocalTime& time);
  // "%ld MB", the total rounded to the nearest megabyte.
  static ZTString totalMemoryText(uint64_t bytes);
  static ZTString availableMemoryText(uint64_t bytes);
  // The MAC-Address header with a hyphen after every second digit, upper-cased.
  static ZTString pairedAddress(const ZTString& address);
  // KB below 1 MiB, MB with two decimals below 1 GiB, else GB.
  static ZTString formatSize(uint64_t bytes);

 private:
  void stampHeader();
  std::shared_ptr<PropSection> freshSection(uint32_t nameId, int32_t image);
  std::shared_ptr<PropSection> freshSection(const ZTString& name, int32_t image);
  void addSystemSummary();
  void addApplications();
  void addProcesses();
  void addStartupPrograms();
  void addLogicalDrives();
  void addNetworkConnections();
  void addDevices();
  void addDefaultBrowser();
  void addServices();
  void addInstalled();
  void addMSOffice();
  void addQueryCategories();
  void addQuerySection(const ZTString& section, const ZTString& nameSpace, const ZTString& className,
                       const std::vector<ZTString>& properties, const char16_t* operation);
  void insertQueryResults(PropSection* section, const std::vector<ZTString>& properties,
                          const WmiQueryResult& result);
  void readRootAttributes(const XmlTag& tag);
  void readSectionTag(const XmlTag& tag, PropSectionContainer& container);
  void readCommandTag(const XmlTag& tag);
  void readRegistryTag(const XmlTag& tag);

  std::shared_ptr<IInventorySource> source_;
  PropSectionContainer categories_;
  PropSectionContainer commandLists_;
  std::vector<CustomCommands::CommandListResult> results_;
  uint32_t mask_;
  ReportHeader header_;
  std::atomic<bool> cancelled_{false};
  // Reader state.
  std::shared_ptr<PropSection> readSection_;
  ZTString readElement_;
  std::unique_ptr<CustomCommands::CommandListResult> readResult_;
  std::shared_ptr<CustomCommands::RDCommand> readCommand_;
  std::vector<std::shared_ptr<CustomCommands::RegFolder>> readFolders_;
  std::shared_ptr<CustomCommands::RegistryItem> readItem_;
};
