// Registry commands: a key's values, and with recursion its whole tree, read from the registry
// store into folders, up to a total of value data.
#include "diagnostics/commands/CustomCommand.h"
#include "diagnostics/inventory/InventoryStrings.h"
#include "diagnostics/report/XmlBuffer.h"
#include "pal/registry/PalRegistry.h"

namespace CustomCommands {

namespace {

constexpr uint32_t kErrorCancelled = 1223;
constexpr uint32_t kErrorLimit = 1344;
constexpr uint32_t kNoMoreItems = 259;
constexpr uint32_t kMoreData = 234;

struct RootName {
  const char16_t* name;
  pal::RegRoot root;
};

constexpr RootName kRoots[] = {
    {u"HKEY_CLASSES_ROOT", pal::RegRoot::ClassesRoot},
    {u"HKEY_CURRENT_USER", pal::RegRoot::CurrentUser},
    {u"HKEY_LOCAL_MACHINE", pal::RegRoot::LocalMachine},
    {u"HKEY_USERS", pal::RegRoot::Users},
};

ZTString fromUnits(const char16_t* units, uint32_t count) {
  ZTString out;
  out.assign(units, static_cast<int32_t>(count));
  return out;
}

struct Dump {
  const std::atomic<bool>* cancelFlag;
  uint64_t total;
};

uint32_t dumpKey(const pal::RegKey& key, RegFolder& folder, bool recursive, Dump& dump);

uint32_t dumpValues(const pal::RegKey& key, RegFolder& folder, Dump& dump) {
  std::vector<uint8_t> data(1024);
  std::vector<char16_t> name(16384);
  for (uint32_t index = 0;; ++index) {
    uint32_t nameLength = static_cast<uint32_t>(name.size());
    uint32_t type = 0;
    uint32_t size = static_cast<uint32_t>(data.size());
    uint32_t code = key.enumValue(index, name.data(), &nameLength, &type, data.data(), &size);
    if (code == kMoreData) {
      data.resize(size);
      nameLength = static_cast<uint32_t>(name.size());
      code = key.enumValue(index, name.data(), &nameLength, &type, data.data(), &size);
    }
    if (code == kNoMoreItems) return 0;
    if (code != 0) return code;
    dump.total += size;
    auto item = std::make_shared<RegistryItem>();
    item->name = fromUnits(name.data(), nameLength);
    item->name.trim(u" \r\n\t");
    if (item->name.empty()) item->name = u"(Default)";
    item->type = type;
    item->value = RDRegCommand::formatValue(type, data.data(), size);
    folder.values.push_back(item);
    if (dump.total > kMaxRegistryBytes) return kErrorLimit;
    if (cancelling(dump.cancelFlag)) return kErrorCancelled;
  }
}

uint32_t dumpKey(const pal::RegKey& key, RegFolder& folder, bool recursive, Dump& dump) {
  if (cancelling(dump.cancelFlag)) return kErrorCancelled;
  if (dump.total > kMaxRegistryBytes) return kErrorLimit;
  const uint32_t values = dumpValues(key, folder, dump);
  if (values != 0 || !recursive) return values;
  char16_t name[261];
  for (uint32_t index = 0;; ++index) {
    uint32_t length = 261;
    const uint32_t code = key.enumKey(index, name, &length);
    if (code == kNoMoreItems) return 0;
    if (code != 0) return code;
    pal::RegKey sub;
    const std::u16string subName(name, length);
    const uint32_t opened = key.openSubKey(subName, pal::reg::KEY_READ_, sub);
    if (opened != 0) return opened;
    auto child = std::make_shared<RegFolder>();
    child->name = fromUnits(name, length);
    const uint32_t dumped = dumpKey(sub, *child, true, dump);
    folder.folders.push_back(child);
    if (dumped != 0) return dumped;
  }
}

void saveFolder(XmlBuffer& parent, const RegFolder& folder) {
  XmlBuffer element(parent, u"RegFolder");
  element.addAttribute(u"Name", folder.name);
  for (const auto& item : folder.values) {
    XmlBuffer value(element, u"RegistryItem");
    value.addAttribute(u"Label", item->name);
    value.addAttribute(u"Type", ZTString(item->type, 10));
    value.setText(item->value);
  }
  for (const auto& child : folder.folders) saveFolder(element, *child);
}

}  // namespace

bool RDRegCommand::run() {
  if (cancelled()) return true;
  const ZTString expanded = expandPath(path_);
  const int32_t slash = expanded.find(u"\\");
  const RootName* root = nullptr;
  if (slash > 0) {
    ZTString rootName = expanded.left(slash);
    rootName.toUpper();
    for (const RootName& candidate : kRoots) {
      if (rootName == candidate.name) root = &candidate;
    }
  }
  pal::RegKey key;
  const ZTString subKey = slash > 0 ? expanded.substr(slash + 1) : ZTString();
  if (!root || pal::RegKey::open(root->root, std::u16string(subKey.c_str(), subKey.length()), pal::reg::KEY_READ_,
                                 key) != 0) {
    status_ = u"Key Not Found";
    found_ = false;
    return false;
  }
  root_ = std::make_shared<RegFolder>();
  root_->name = subKey;
  Dump dump{cancelFlag_, 0};
  if (dumpKey(key, *root_, recursive_, dump) == kErrorLimit) label_ += inventory_text::text(3162);
  total_ = dump.total;
  found_ = true;
  return true;
}

void RDRegCommand::saveXML(XmlBuffer& parent) const {
  XmlBuffer element(parent, u"RDRegCommand");
  writeCommonAttributes(element);
  saveFolder(element, *root_);
}

std::shared_ptr<RDCommand> makeCommand(const ZTString& label, const ZTString& type, const ZTString& path) {
  ZTString word = type;
  word.toLower();
  if (word == u"file") return std::make_shared<RDFileCommand>(label, type, path);
  if (word == u"version information") return std::make_shared<RDVersionCommand>(label, type, path);
  if (word == u"registration information" || word == u"registry tree") {
    return std::make_shared<RDRegCommand>(label, type, path, true);
  }
  if (word == u"registry key") return std::make_shared<RDRegCommand>(label, type, path, false);
  return nullptr;
}

}  // namespace CustomCommands
