#include "diagnostics/commands/CustomCommand.h"
#include "diagnostics/DiagnosticsLog.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "diagnostics/inventory/InventoryStrings.h"
#include "diagnostics/report/XmlBuffer.h"
#include "pal/files/PalFiles.h"
#include "pal/inventory/PalInventory.h"
#include "pal/process/PalProcess.h"
#include "pal/registry/PalRegistry.h"
#include "runtime/core/ZTBase64.h"
#include "runtime/core/ZTLog.h"

namespace CustomCommands {

namespace {

std::atomic<bool> gCancelled{false};

struct SpecialFolder {
  const char16_t* name;
  int32_t csidl;
};

constexpr SpecialFolder kSpecialFolders[] = {
    {u"APPDATA", 26},        {u"COOKIES", 33},          {u"DESKTOPDIRECTORY", 16},     {u"FAVORITES", 6},
    {u"HISTORY", 34},        {u"INTERNET_CACHE", 32},   {u"LOCAL_APPDATA", 28},        {u"MYMUSIC", 13},
    {u"MYPICTURES", 39},     {u"PERSONAL", 5},          {u"PROFILE", 40},              {u"PROGRAM_FILES", 38},
    {u"PROGRAM_FILES_COMMON", 43}, {u"PROGRAMS", 2},    {u"RECENT", 8},                {u"STARTMENU", 11},
    {u"STARTUP", 7},         {u"SYSTEM", 37},           {u"WINDOWS", 36},
};

std::u16string u16(const ZTString& s) { return std::u16string(s.c_str(), static_cast<size_t>(s.length())); }

ZTString fromU16(const std::u16string& s) {
  ZTString out;
  out.assign(s.data(), static_cast<int32_t>(s.size()));
  return out;
}

std::u16string referenceValue(const std::u16string& name) {
  std::string narrow;
  for (const char16_t c : name) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  if (const auto value = pal::environmentVariable(narrow)) {
    ZTString text(value->c_str());
    return u16(text).substr(0, 4096);
  }
  ZTString upper = fromU16(name);
  upper.toUpper();
  for (const SpecialFolder& folder : kSpecialFolders) {
    std::u16string path;
    if (upper == folder.name && pal::specialFolderPath(folder.csidl, false, path)) return path;
  }
  return std::u16string();
}

// The POSIX path of an expanded command path: Windows forms through the path mapping, absolute
// POSIX paths as they are.
bool posixPath(const ZTString& path, std::string& out) {
  if (path.length() > 0 && path[0] == u'/') {
    int32_t written = 0;
    out.assign(static_cast<size_t>(path.length()) * 3 + 1, '\0');
    path.toUTF8(out.data(), static_cast<uint32_t>(out.size()), &written, false);
    out.resize(static_cast<size_t>(written));
    return true;
  }
  return pal::mapPath(u16(path), out);
}

ZTString hexBytes(const uint8_t* b, int count) {
  std::string out = "0x";
  char two[4];
  for (int i = 0; i < count; ++i) {
    std::snprintf(two, sizeof two, "%02x", b[i]);
    out += two;
  }
  return ZTString(out.c_str());
}

}  // namespace

bool processCancelled() { return gCancelled.load(); }
void cancelProcess() { gCancelled.store(true); }

ZTString expandPath(const ZTString& path) {
  std::u16string text = u16(path);
  size_t from = 0;
  for (;;) {
    const size_t open = text.find(u'%', from);
    if (open == std::u16string::npos) break;
    const size_t close = text.find(u'%', open + 1);
    if (close == std::u16string::npos) break;
    const std::u16string value = referenceValue(text.substr(open + 1, close - open - 1));
    text.replace(open, close - open + 1, value);
    from = open + value.size();
  }
  return fromU16(text);
}

bool cancelling(const std::atomic<bool>* flag) { return processCancelled() || (flag && flag->load()); }

void RDCommand::writeCommonAttributes(XmlBuffer& element) const {
  element.addAttribute(u"Label", label_);
  element.addAttribute(u"Type", type_);
  element.addAttribute(u"Path", path_);
}

bool RDFileCommand::run() {
  if (cancelled()) return true;
  const ZTString expanded = expandPath(path_);
  std::string posix;
  bool tooBig = false;
  std::string bytes;
  if (!posixPath(expanded, posix) || !pal::readRegularFile(posix, bytes, kMaxFileBytes, tooBig)) {
    ztLog(ZTLogLevel::eInfo, nullptr, kDiagnosticsLogCategory, tooBig ? u"%s is too big" : u"Can't open %s", expanded.c_str());
    return false;
  }
  content_ = std::move(bytes);
  return true;
}

void RDFileCommand::saveXML(XmlBuffer& parent) const {
  XmlBuffer element(parent, u"RDFileCommand");
  writeCommonAttributes(element);
  element.addAttribute(u"CodePage", ZTString(codePage_, 10));
  element.addAttribute(u"Encoding", u"Base64");
  if (content_.empty()) return;
  ZTString encoded;
  const auto* begin = reinterpret_cast<const uint8_t*>(content_.data());
  if (ZTBase64::encode(encoded, begin, begin + content_.size(), 76).isError()) {
    ztLog(ZTLogLevel::eError, nullptr, kDiagnosticsLogCategory, u"%s - Failed to encode to base64", u"RDFileCommand::saveXML()");
    return;
  }
  element.setText(encoded);
}

bool getVersionInfo(const ZTString&, const ZTString& label, PropSection& section) {
  section.addTitle(inventory_text::text(3095));
  section.addTitle(inventory_text::text(3096));
  section.addRow(label, u"N/A");
  return false;
}

bool RDVersionCommand::run() {
  if (cancelled()) return true;
  return getVersionInfo(expandPath(path_), label_, *values_);
}

void RDVersionCommand::saveXML(XmlBuffer& parent) const {
  XmlBuffer element(parent, u"RDVersionCommand");
  writeCommonAttributes(element);
  values_->writeXml(element, u"VersionCommandValues", u"VersionCommandItem");
}

ZTString RDRegCommand::formatValue(uint32_t type, const uint8_t* data, uint32_t size) {
  namespace reg = pal::reg;
  const uint32_t units = size / 2;
  std::u16string wide(units, u'\0');
  if (units) std::memcpy(wide.data(), data, units * 2);
  switch (type) {
    case reg::REG_SZ_:
    case reg::REG_LINK_:
      return fromU16(wide.substr(0, wide.find(u'\0')));
    case reg::REG_MULTI_SZ_: {
      if (size <= 5) return ZTString();
      std::u16string text = wide.substr(0, units - 2);
      for (char16_t& c : text) {
        if (c == 0) c = u' ';
      }
      return fromU16(text);
    }
    case reg::REG_BINARY_:
    case 8:
    case 10: {
      std::string out;
      char two[4];
      for (uint32_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", data[i]);
        out += two;
        out += ' ';
      }
      return ZTString(out.c_str());
    }
    case reg::REG_DWORD_:
    case reg::REG_DWORD_BIG_ENDIAN_: {
      if (size < 4) return ZTString();
      const bool big = type == reg::REG_DWORD_BIG_ENDIAN_;
      const uint8_t ordered[4] = {big ? data[0] : data[3], big ? data[1] : data[2], big ? data[2] : data[1],
                                  big ? data[3] : data[0]};
      const int32_t value = static_cast<int32_t>(uint32_t{ordered[0]} << 24 | uint32_t{ordered[1]} << 16 |
                                                 uint32_t{ordered[2]} << 8 | ordered[3]);
      return hexBytes(ordered, 4) + u" (" + ZTString(value, 10) + u")";
    }
    case reg::REG_QWORD_: {
      if (size < 8) return ZTString();
      uint8_t ordered[8];
      for (int i = 0; i < 8; ++i) ordered[i] = data[7 - i];
      return hexBytes(ordered, 8);
    }
    default:
      return ZTString();
  }
}

}  // namespace CustomCommands
