#include "processes/installer/InstallerLog.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>

#include "pal/clock/PalClock.h"
#include "pal/text/PalErrorText.h"
#include "pal/text/PalResources.h"
#include "pal/wait/PalWait.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/files/ZTDirectory.h"
#include "runtime/files/ZTFile.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "runtime/processes/ZTProcess.h"
#include "runtime/registry/ZTClearEntry.h"

namespace {

struct InstallerLogState {
  std::mutex mutex;
  ZTString folder;
  ZTString path;
  ZTFile file;
  bool open = false;
};

InstallerLogState& logState() {
  static InstallerLogState* state = new InstallerLogState();  // lives to the end of the process
  return *state;
}

void writeUtf8(InstallerLogState& s, const ZTString& text) {
  const ZTUTF8String bytes(text);
  s.file.write(bytes.data(), static_cast<uint32_t>(bytes.byteLength()));
}

ZTString timeOfDay() {
  const pal::SystemTime t = pal::fileTimeToSystemTime(pal::systemFileTime());
  return ZTString::formatFromString(u"%02u:%02u:%02u", t.hour, t.minute, t.second);
}

}  // namespace

namespace installer_log {

void setLogFolder(const char16_t* folder) {
  InstallerLogState& s = logState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.folder.clear();
  if (folder == nullptr || *folder == 0) return;
  s.folder = folder;
  if (s.folder.endsWith(u"\\") == ZTStatus::eYes) s.folder.truncate(s.folder.length() - 1);
}

bool openLog(const ZTString& baseName) {
  InstallerLogState& s = logState();
  std::lock_guard<std::mutex> lock(s.mutex);
  ZTString path = s.folder;
  if (!path.empty()) {
    ZTDirectory::createPath(path);
  } else {
    if (ZTDirectory::getTempPath(path).isError()) return false;
    if (path.endsWith(u"\\") != ZTStatus::eYes) path.append(u"\\");
    path.append(u"OrvaneLogs");
    const ZTResult made = ZTDirectory::create(path);
    if (made.isError() && made.getCode() != ZTError::eExists) return false;
  }
  path.append(u"\\");
  path.append(baseName);
  path.append(u".log");
  if (s.open) s.file.close();
  s.open = false;
  if (s.file
          .open(path, ZTFileAccess::eRead | ZTFileAccess::eWrite, ZTFileDisposition::eOpenAlways, 0,
                ZTFileShare::eRead | ZTFileShare::eWrite)
          .isError())
    return false;
  s.file.seek(0, pal::file::FILE_END_);
  s.open = true;
  s.path = path;
  const pal::SystemTime t = pal::fileTimeToSystemTime(pal::systemFileTime());
  writeUtf8(
      s, ZTString::formatFromString(u"\n\n========================= %02u/%02u/%02u, %s =========================\n%s\n",
                                    t.month, t.day, t.year % 100, timeOfDay().c_str(), path.c_str()));
  return true;
}

void closeLog() {
  InstallerLogState& s = logState();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.open) s.file.close();
  s.open = false;
  s.path.clear();
}

ZTString logPath() {
  InstallerLogState& s = logState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.path;
}

void logLine(const char16_t* format, ...) {
  InstallerLogState& s = logState();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.open) return;
  ZTString text;
  va_list args;
  va_start(args, format);
  text.formatV(format, args);
  va_end(args);
  // format, not formatFromString: "%8X" would read as the numbered insert %8.
  ZTString prefix;
  prefix.format(u"%s %8X ", timeOfDay().c_str(), pal::currentThreadId());
  writeUtf8(s, prefix);
  writeUtf8(s, text);
}

ZTString maskSecrets(const ZTString& commandLine) {
  ZTString masked = commandLine;
  int32_t at = 0;
  while ((at = masked.find(u"\"/CAT ", at)) >= 0) {
    int32_t i = at + 6;
    for (; i < masked.length() && masked.charAt(i) != u'"'; ++i) masked.setCharAt(u'-', i);
    at = i;
  }
  return masked;
}

void logArguments(const ZTString& commandLine) {
  logLine(u"args received:\n");
  logLine(u"\t%s\n", maskSecrets(commandLine).c_str());
}

ZTString formatSystemError(uint32_t code) {
  const char16_t* text = pal::systemErrorText(code);
  if (text != nullptr && *text != 0) return ZTString(text);
  ZTString out;
  out.formatN(44, u"Error 0x%X (description not found).", code);
  return out;
}

const char16_t* integrityLevelName(uint32_t level) {
  switch (level) {
    case 0: return u"UNTRUSTED";
    case 0x1000: return u"LOW";
    case 0x2000: return u"MEDIUM";
    case 0x3000: return u"HIGH";
    case 0x4000: return u"SYSTEM";
    case 0x4100: return u"UI_ACCESS";
    case 0x5000: return u"SECURE_PROCESS";
    default: return nullptr;
  }
}

void logSecurityInfo() {
  int32_t major = 0, minor = 0, servicePack = 0;
  ZTPlatform::getVersion(major, minor, servicePack);
  ZTClearEntry policies(u"Software/Microsoft/Windows/CurrentVersion/Policies/System", 0, 0);
  uint32_t lua = 0, virtualization = 0, detection = 0;
  policies.readDWORD(u"EnableLUA", lua, 0);
  policies.readDWORD(u"EnableVirtualization", virtualization, 0);
  policies.readDWORD(u"EnableInstallerDetection", detection, 0);
  // The token's mandatory label here: root runs at high integrity, other users at medium.
  const uint32_t level = ZTProcess::isAdministrator().getCode() == ZTStatus::eYes ? 0x3000u : 0x2000u;
  const char16_t* name = integrityLevelName(level);
  logLine(
      u"logSecurityInfo\n\t\t\tOS ver %d.%d,\n\t\t\tlua=%d, virtualization=%d, inst-detect=%d,\n\t\t\tintegrity level "
      u"%s\n",
      major, minor, lua, virtualization, detection, name ? name : u"?");
}

bool formatInserts(const ZTString& text, const std::vector<ZTString>& inserts, ZTString& out) {
  out.clear();
  const int32_t n = text.length();
  for (int32_t i = 0; i < n; ++i) {
    const char16_t c = text.charAt(i);
    if (c != u'%' || i + 1 >= n) {
      out.append(&text.c_str()[i], 1);
      continue;
    }
    const char16_t d = text.charAt(i + 1);
    if (d < u'1' || d > u'9') {
      // "%%" and other escapes keep the character after the percent sign.
      out.append(&text.c_str()[i + 1], 1);
      ++i;
      continue;
    }
    int32_t number = 0, j = i + 1;
    for (; j < n && text.charAt(j) >= u'0' && text.charAt(j) <= u'9' && j < i + 3; ++j)
      number = number * 10 + (text.charAt(j) - u'0');
    if (j < n && text.charAt(j) == u'!') {
      const int32_t close = text.find(u"!", j + 1);
      if (close < 0) return false;
      j = close + 1;
    }
    if (number < 1 || static_cast<size_t>(number) > inserts.size()) return false;
    out.append(inserts[static_cast<size_t>(number - 1)]);
    i = j - 1;
  }
  return true;
}

}  // namespace installer_log

ErrorReporter::ErrorReporter(const pal::ResourceModule* module)
    : module_(module ? module : ZTResourceLibrary::getModuleHandle()) {}

ZTString ErrorReporter::loadString(uint32_t id, const char16_t* fallback) const {
  const std::u16string* text = module_ ? module_->find(id) : nullptr;
  if (text == nullptr) return ZTString(fallback);
  ZTString out;
  if (!text->empty()) out.assign(text->data(), static_cast<int32_t>(std::min<size_t>(text->size(), 1024)));
  return out;
}

void ErrorReporter::addMessage(uint32_t id, const std::vector<ZTString>& inserts) {
  const std::u16string* raw = module_ ? module_->find(id) : nullptr;
  ZTString message;
  if (raw == nullptr) {
    message.format(
        u"An error occurred, but the description for the error could not be found.  The description "
        u"message ID was %u.",
        id);
  } else {
    const ZTString text = loadString(id, u"");
    if (!installer_log::formatInserts(text, inserts, message)) {
      message.format(
          u"An error was encountered, but another error (%d) occurred while trying to format its "
          u"description.  The raw description was: %s",
          87, text.c_str());
    }
  }
  if (!text_.empty()) text_.append(u"  ");
  text_.append(message);
}

ZTString ErrorReporter::finalText(uint32_t textId, const char16_t* textFallback) const {
  return text_.empty() ? loadString(textId, textFallback) : text_;
}
