#include "runtime/startup/ZTRuntimeInit.h"

#include <memory>

#include "pal/exception/PalException.h"
#include "pal/process/PalProcessInfo.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTString.h"

namespace {

// The header's name and the lines its reports have always named.
constexpr const char16_t* kStartupHeader = u"ZTRuntimeInit.h";
constexpr int32_t kCleanupLine = 109;
constexpr int32_t kInvalidKeyLine = 157;

// The executable's file name, the text after the last separator.
ZTString executableFileName() {
  const std::string& path = pal::executablePath();
  const size_t slash = path.find_last_of('/');
  return ZTString(path.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
}

}  // namespace

ZTRuntimeInit::ZTRuntimeInit() : status_(ZTError::eNoError) {
  auto& table = startupCallbacks();
  while (!table.empty()) {
    const auto first = table.begin();
    const ZTStartupCallback callback = std::move(first->second);
    table.erase(first);
    if (!callback) continue;
    ZTResult result = callback();
    if (result.getCode() != ZTError::eNoError) {
      status_ = result;
      break;
    }
  }
  table.clear();
}

ZTRuntimeInit::~ZTRuntimeInit() {
  auto& list = cleanupCallbacks();
  // A callback may add to the list while it runs; the ones added are run as well.
  for (size_t i = 0; i < list.size(); ++i) {
    const ZTCleanupCallback callback = list[i];
    if (callback) ztLogIfError(ZTLogLevel::eWarning, callback(), kStartupHeader, kCleanupLine, nullptr);
  }
  list.clear();
}

void ZTRuntimeInit::registerStartup(uint32_t key, ZTStartupCallback callback) {
  if (key == 0) {
    ztAssertFailed(ztMakeLocation(static_cast<const char*>(nullptr), kStartupHeader, kInvalidKeyLine).c_str());
    pal::raiseException(ztex::kProgrammingError, pal::kExceptionNoncontinuable, 0, nullptr);
    return;
  }
  // multimap::insert keeps equal keys in insertion order.
  startupCallbacks().insert({key, std::move(callback)});
}

std::multimap<uint32_t, ZTStartupCallback>& ZTRuntimeInit::startupCallbacks() {
  static std::multimap<uint32_t, ZTStartupCallback> table;
  return table;
}

std::vector<ZTCleanupCallback>& ZTRuntimeInit::cleanupCallbacks() {
  static std::vector<ZTCleanupCallback> list;
  return list;
}

bool ztReadProductSwitch(const char16_t* product, const char16_t* name, uint32_t& value, uint32_t def) {
  value = def;
  if (!product || !name) return false;
  ZTString general(u"SOFTWARE/Orvane/");
  general += product;
  general += u"/";
  std::vector<ZTString> keys;
  const ZTString exe = executableFileName();
  if (!exe.empty()) {
    ZTString own = general;
    own += exe;
    own += u"/";
    keys.push_back(own);
  }
  keys.push_back(general);
  for (const pal::RegRoot root : {pal::RegRoot::CurrentUser, pal::RegRoot::LocalMachine}) {
    for (const ZTString& key : keys) {
      ZTClearEntry entry(key, root, 0);
      uint32_t found = 0;
      // A value of the wrong type, or an unreadable store, counts as absent.
      if (entry.readDWORD(ZTString(name), found, def).getCode() == ZTError::eNoError) {
        value = found;
        return true;
      }
    }
  }
  return false;
}

bool ztReadRuntimeSwitch(const char16_t* name, uint32_t& value, uint32_t def) {
  return ztReadProductSwitch(u"ZTRT", name, value, def);
}
