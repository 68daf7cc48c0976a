#include "processes/resource/ResourceManager.h"

#include <filesystem>
#include <memory>

#include "pal/process/PalProcessInfo.h"
#include "pal/security/PalSecurity.h"
#include "pal/text/PalText.h"
#include "processes/plugins/CmdLineArgs.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTQueryString.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "runtime/registry/ZTClearEntry.h"

namespace {

constexpr const char16_t* kResourceDllKey = u"ResourceDll";

std::string utf8(const ZTString& s) {
  return pal::utf16ToUtf8(std::u16string_view(s.c_str(), static_cast<size_t>(s.length())));
}

// A ResourceDll argument of the argument form: "/ResourceDll <name>" (in double quotes when the
// name holds blanks), or the "ResourceDll=<name>" form that earlier callers wrote, with or without
// a prefix. An empty value names nothing.
bool argumentValue(const ZTString& text, ZTString& out) {
  for (const char16_t separator : {u' ', u'='}) {
    CmdLineArgs args(separator, true);
    args.parse(text);
    const CmdLineArg* arg = args.find(kResourceDllKey);
    if (arg && !arg->value.empty()) {
      out = arg->value;
      return true;
    }
  }
  return false;
}

ZTResult nameFrom(const ZTQueryString& own, const ZTString& argumentText, ZTString& out) {
  ZTString value;
  if (!own.getValue(kResourceDllKey, value).isError() && !value.empty()) {
    out = value;
    return ZTError::eNoError;
  }
  if (argumentValue(argumentText, out)) return ZTError::eNoError;
  return ZTError::eNotFound;
}

std::unique_ptr<ZTRegistryEntry> machineKey() {
  return std::unique_ptr<ZTRegistryEntry>(ztNewMachineClearEntry(resourceRegistryPath()));
}
std::unique_ptr<ZTRegistryEntry> userKey() {
  return std::unique_ptr<ZTRegistryEntry>(ztNewClearEntry(resourceRegistryPath()));
}

bool readName(ZTRegistryEntry& key, ZTString& out) {
  ZTString value;
  if (key.readString(kResourceDllKey, value, nullptr).isError() || value.empty()) return false;
  out = value;
  return true;
}

}  // namespace

ZTString resourceRegistryPath() { return u"Software/Orvane/Tessaly Ondrel Customer/309"; }

ZTResult getResourceDllName(const ZTString& ownCommandLine, const ZTString& argumentText, ZTString& out) {
  return nameFrom(commandLineParameters(ownCommandLine), argumentText, out);
}

ZTResult getResourceDllName(const ZTString& argumentText, ZTString& out) {
  return nameFrom(processQueryString(), argumentText, out);
}

ZTResult readStoredResourceDll(ZTString& out, ResourceDllSource* source) {
  if (readName(*machineKey(), out)) {
    userKey()->deleteValue(kResourceDllKey);
    if (source) *source = ResourceDllSource::eMachineKey;
    return ZTError::eNoError;
  }
  if (readName(*userKey(), out)) {
    if (source) *source = ResourceDllSource::eUserKey;
    return ZTError::eNoError;
  }
  ztLog(3, nullptr, u"QELCrypto", u"No resource specified");
  return ZTResult(ZTError::eNotFound, u"No resource specified");
}

ZTResult storeResourceDll(const ZTString& name) {
  if (machineKey()->writeString(kResourceDllKey, name.c_str()).isError() == false) {
    userKey()->deleteValue(kResourceDllKey);
    return ZTError::eNoError;
  }
  const ZTResult r = userKey()->writeString(kResourceDllKey, name.c_str());
  if (r.isError()) r.logError(u"Storing the resource library name failed");
  return ZTError::eNoError;
}

ZTResult resolveResourceDll(const ZTString& argumentText, ZTString& out) {
  if (getResourceDllName(argumentText, out).isError() == false) return storeResourceDll(out);
  return readStoredResourceDll(out);
}

ZTResult resourceDllPath(const ZTString& name, ResourceDllSource source, bool root, const std::string& ownFolder,
                         std::string& path) {
  namespace fs = std::filesystem;
  const fs::path given(utf8(name));
  const fs::path folder = fs::path(ownFolder).lexically_normal();
  const fs::path full = (given.is_absolute() ? given : folder / given).lexically_normal();
  path = full.string();
  if (!root || source == ResourceDllSource::eMachineKey) return ZTError::eNoError;
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(full, ec);
  const fs::path realFolder = fs::weakly_canonical(folder, ec);
  if (real.parent_path() != realFolder)
    return ZTResult(ZTError::eNoAccess, u"A root process loads a resource library only from its own folder: %hs",
                    path.c_str());
  return ZTError::eNoError;
}

namespace {

ZTResult loadFrom(const ZTQueryString& own, const ZTString& argumentText, bool root, const std::string& ownFolder) {
  ZTString name;
  ResourceDllSource source = ResourceDllSource::eCommandLine;
  if (nameFrom(own, argumentText, name).isError()) {
    const ZTResult stored = readStoredResourceDll(name, &source);
    if (stored.isError()) return ztResultAt(stored, ZT_HERE);
  }
  std::string path;
  const ZTResult allowed = resourceDllPath(name, source, root, ownFolder, path);
  if (allowed.isError()) return ztResultAt(allowed, ZT_HERE);
  const ZTResult loaded = ZTResourceLibrary::load(ZTString(path.c_str()).c_str());
  if (loaded.isError()) return ztResultAt(loaded, ZT_HERE);
  return ZTError::eNoError;
}

}  // namespace

ZTResult loadResourceLibrary(const ZTString& ownCommandLine, const ZTString& argumentText, bool root,
                             const std::string& ownFolder) {
  return loadFrom(commandLineParameters(ownCommandLine), argumentText, root, ownFolder);
}

ZTResult loadResourceLibrary(const ZTString& argumentText) {
  const std::string folder = std::filesystem::path(pal::executablePath()).parent_path().string();
  return loadFrom(processQueryString(), argumentText, pal::effectiveUserId() == 0, folder);
}
