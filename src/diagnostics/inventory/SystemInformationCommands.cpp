// The custom-command lists of a request: stored as sections of the command-list container, run
// in order at the end of a collection, written after the categories.
#include "diagnostics/inventory/SystemInformation.h"
#include "diagnostics/DiagnosticsLog.h"
#include "diagnostics/report/XmlBuffer.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTLog.h"

namespace {

constexpr int32_t kCommandListImage = 10;

void logMissing(const char16_t* what) {
  ztLog(ZTLogLevel::eDebug, nullptr, kDiagnosticsLogCategory, what, u"SystemInformation::addCommand()");
}

}  // namespace

void SystemInformation::addCommand(const ZTContainer& list) {
  ZTString name;
  if (list.getString(u"Name", name).isError()) return logMissing(u"%s - could not find name");
  std::vector<ZTContainer> commands;
  if (list.getContainerArray(u"Commands", commands).isError()) return logMissing(u"%s - could not find commands");
  auto section = commandLists_.findOrCreate(name, kCommandListImage);
  section->addTitles({u"Label", u"Type", u"Value"});
  for (const ZTContainer& command : commands) {
    ZTString label, path, type;
    if (command.getString(u"Label", label).isError()) return logMissing(u"%s - could not find label");
    if (command.getString(u"Path", path).isError()) return logMissing(u"%s - could not find path");
    if (command.getString(u"Type", type).isError()) return logMissing(u"%s - could not find type");
    section->addRow({label, type, path});
  }
}

void SystemInformation::runCommands() {
  results_.clear();
  for (uint32_t i = 0; i < commandLists_.count(); ++i) {
    if (CustomCommands::cancelling(&cancelled_)) return;
    const auto section = commandLists_.at(i);
    CustomCommands::CommandListResult result;
    result.name = section->getName();
    for (const PropSection::Row& row : section->rows()) {
      if (CustomCommands::cancelling(&cancelled_)) return;
      if (row.size() < 3) continue;
      auto command = CustomCommands::makeCommand(row[0], row[1], row[2]);
      if (!command) continue;
      command->setCancelFlag(&cancelled_);
      // The commands run one after another, as on a single worker, before the report is written.
      command->run();
      result.commands.push_back(command);
    }
    results_.push_back(std::move(result));
  }
}

void SystemInformation::writeCommandResults(XmlBuffer& parent) const {
  for (const auto& result : results_) {
    if (CustomCommands::cancelling(&cancelled_)) return;
    XmlBuffer element(parent, u"CommandListResult");
    element.addAttribute(u"Name", result.name);
    for (const auto& command : result.commands) {
      if (CustomCommands::cancelling(&cancelled_)) return;
      command->saveXML(element);
    }
  }
}
