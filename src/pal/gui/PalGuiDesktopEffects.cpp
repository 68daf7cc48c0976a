/*
 * Sends visual-effect calls either to GNOME, by running gsettings as a child process, or to
 * systemParametersInfo. desktopEffectsCall chooses: the action must be one that GNOME keeps and
 * gnomeSettingsPresent must say yes, after which a handler for wallpaper, font smoothing or
 * animations turns the action into a get or set of one key. The handlers share runGsettings, whose
 * empty optional means failure. The program name, the cached presence and the last smoothing sit
 * in one locked record, and the lock is released before a child starts.
 */
#include "pal/gui/PalGuiDesktopEffects.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/files/PalFiles.h"
#include "pal/gui/PalGuiSettings.h"
#include "pal/process/PalProcess.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalHandle.h"
#include "pal/wait/PalWait.h"

namespace pal {
namespace {

constexpr const char* kGnomeInterface = "org.gnome.desktop.interface";
constexpr const char* kGnomeBackground = "org.gnome.desktop.background";

constexpr uint32_t kErrorGenFailure = 31;  // ERROR_GEN_FAILURE: gsettings did not answer

bool refuseEffect(uint32_t error) {
  setLastError(error);
  return false;
}

struct GnomeEffectsState {
  std::mutex lock;
  std::u16string program = u"gsettings";
  // Kept with its GVariant quotes, as gsettings prints it, so it can be handed back to a set
  // unchanged.
  std::string smoothing = "'grayscale'";  // the last smoothing seen on, for switching it on again
  std::optional<bool> present;            // asked once per program
};

GnomeEffectsState& gnomeEffects() {
  // Never deleted, so a call made while the program exits still finds a live mutex.
  static auto* s = new GnomeEffectsState;
  return *s;
}

// Runs the program with `args`; its standard output, or nothing when it failed.
std::optional<std::string> runGsettings(const std::vector<std::string>& args) {
  std::u16string program;
  {
    // Held only for the copy: the child may take seconds, and other threads need the record
    // meanwhile.
    std::lock_guard guard(gnomeEffects().lock);
    program = gnomeEffects().program;
  }
  if (program.empty()) return std::nullopt;
  std::vector<std::u16string> argv{program};
  for (const std::string& a : args) argv.push_back(utf8ToUtf16(a));
  Pipe output;
  if (!output.isOpen()) return std::nullopt;
  ProcessStart start;
  start.commandLine = buildCommandLine(argv);
  start.standardFds[1] = output.writeEnd();
  Handle process;
  uint32_t pid = 0;
  if (!createProcess(start, process, pid)) return std::nullopt;
  // The parent's copy of the write end must go, or reading to the end of the output would never
  // finish.
  output.closeWriteEnd();
  // Awaited before reading, so a child that hangs is ended at the limit; its few lines of output
  // fit in the pipe meanwhile.
  uint32_t exitCode = 1;
  if (waitOne(process, kGsettingsTimeoutMs) != win32::WAIT_OBJECT_0_ || !processExitCode(process, exitCode)) {
    terminateProcess(process, 1);
    // Gives the terminated child time to end before its handle is closed; the exit code is then
    // forced to 1, so the call counts as failed.
    waitOne(process, kGsettingsTimeoutMs);
    exitCode = 1;
  }
  closeHandle(process);
  std::string text;
  output.readAll(text);
  if (exitCode != 0) return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool setGnomeKey(const char* schema, const char* key, const std::string& value) {
  // A successful set may print nothing, so the test is whether a result exists, not whether it has
  // text.
  return runGsettings({"set", schema, key, value}).has_value() || refuseEffect(kErrorGenFailure);
}

// A GVariant string literal.
std::string gvariantQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Both characters would otherwise end or alter the literal: it's becomes 'it\'s'.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// Undoes gvariantQuoted. A value without surrounding quotes, such as true, comes back as it is.
std::string gvariantUnquoted(const std::string& value) {
  if (value.size() < 2 || value.front() != '\'' || value.back() != '\'') return value;
  std::string out;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    // The bound keeps a backslash directly before the closing quote as plain text, so the quote
    // itself is never copied.
    if (value[i] == '\\' && i + 2 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

std::string pathFromFileUri(const std::string& uri) {
  const std::string prefix = "file://";
  if (uri.rfind(prefix, 0) != 0) return {};
  std::string path;
  for (size_t i = prefix.size(); i < uri.size(); ++i) {
    // Both digits are checked first because std::stoi throws on text such as "zz"; an incomplete
    // or malformed escape is copied literally. "%20" becomes byte 32, a space, and multi-byte
    // UTF-8 characters are rebuilt byte by byte.
    if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
      path += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

std::string fileUriFromPath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Unsigned, so std::isalnum gets a valid argument and c >> 4 stays within 0 to 15. A space
  // becomes %20, and the two UTF-8 bytes C3 A9 become %C3%A9.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

bool gnomeWallpaper(uint32_t action, uint32_t uiParam, void* pv) {
  auto* text = static_cast<char16_t*>(pv);
  if (action == win32::SPI_SETDESKWALLPAPER_) {
    std::string posix;
    // A null or empty name skips the mapping and leaves `posix` empty, which writes an empty URI
    // as the picture.
    if (text && *text && !mapPath(text, posix)) return false;
    return setGnomeKey(kGnomeBackground, "picture-uri",
                       gvariantQuoted(posix.empty() ? std::string() : fileUriFromPath(posix)));
  }
  // For a read, uiParam is the buffer's size in characters, terminator included; 0 would also make
  // uiParam - 1 below wrap round.
  if (!text || uiParam == 0) return refuseEffect(win32::ERROR_INVALID_PARAMETER_);
  const std::optional<std::string> value = runGsettings({"get", kGnomeBackground, "picture-uri"});
  if (!value) return refuseEffect(kErrorGenFailure);
  std::u16string path;
  const std::string posix = pathFromFileUri(gvariantUnquoted(*value));
  if (!posix.empty() && !unmapPath(posix, path)) path = utf8ToUtf16(posix);  // outside the drives
  // A longer path is cut without an error: with uiParam 4, "C:\a.png" is answered as "C:\" and the
  // terminator.
  const size_t n = std::min<size_t>(path.size(), uiParam - 1);
  std::copy_n(path.begin(), n, text);
  text[n] = u'\0';
  return true;
}

bool isGnomeAnimation(uint32_t action) {
  switch (action) {
    case win32::SPI_GETMENUANIMATION_:
    case win32::SPI_SETMENUANIMATION_:
    case win32::SPI_GETCOMBOBOXANIMATION_:
    case win32::SPI_SETCOMBOBOXANIMATION_:
    case win32::SPI_GETTOOLTIPANIMATION_:
    case win32::SPI_SETTOOLTIPANIMATION_:
    case win32::SPI_GETSELECTIONFADE_:
    case win32::SPI_SETSELECTIONFADE_:
    case win32::SPI_GETMENUFADE_:
    case win32::SPI_SETMENUFADE_:
    case win32::SPI_GETANIMATION_:
    case win32::SPI_SETANIMATION_: return true;
    default: return false;
  }
}

bool gnomeAnimation(uint32_t action, uint32_t uiParam, void* pv) {
  // These two actions carry an AnimationInfo in pv. The others point to a 32-bit flag for a read
  // and pass the new value as the pointer itself for a set.
  const bool record = action == win32::SPI_GETANIMATION_ || action == win32::SPI_SETANIMATION_;
  auto* info = static_cast<AnimationInfo*>(pv);
  if (record && (!info || uiParam != sizeof(AnimationInfo) || info->size != sizeof(AnimationInfo)))
    return refuseEffect(win32::ERROR_INVALID_PARAMETER_);
  // Among the other actions a set is the odd number after its even get, as with menu animation,
  // 0x1002 to read and 0x1003 to set.
  const bool sets = record ? action == win32::SPI_SETANIMATION_ : (action & 1) != 0;
  // One GNOME switch stands for all these effects, so turning any one of them off turns off the
  // rest too.
  if (sets)
    return setGnomeKey(kGnomeInterface, "enable-animations",
                       (record ? info->minAnimate != 0 : pv != nullptr) ? "true" : "false");
  if (!pv) return refuseEffect(win32::ERROR_INVALID_PARAMETER_);
  const std::optional<std::string> value = runGsettings({"get", kGnomeInterface, "enable-animations"});
  if (!value) return refuseEffect(kErrorGenFailure);
  const int32_t on = *value == "true" ? 1 : 0;
  if (record)
    info->minAnimate = on;
  else
    *static_cast<int32_t*>(pv) = on;
  return true;
}

bool gnomeFontSmoothing(uint32_t action, uint32_t uiParam, void* pv) {
  if (action == win32::SPI_SETFONTSMOOTHING_) {
    std::string on;
    {
      std::lock_guard guard(gnomeEffects().lock);
      on = gnomeEffects().smoothing;
    }
    // Switching on restores the remembered kind of smoothing instead of forcing one.
    return setGnomeKey(kGnomeInterface, "font-antialiasing", uiParam ? on : "'none'");
  }
  if (!pv) return refuseEffect(win32::ERROR_INVALID_PARAMETER_);
  const std::optional<std::string> value = runGsettings({"get", kGnomeInterface, "font-antialiasing"});
  if (!value) return refuseEffect(kErrorGenFailure);
  const bool on = *value != "'none'";
  // Only a read that finds smoothing on updates the memory: after reading 'rgba', a set to off
  // writes 'none' and a later set to on writes 'rgba' back.
  if (on) {
    std::lock_guard guard(gnomeEffects().lock);
    gnomeEffects().smoothing = *value;
  }
  *static_cast<int32_t*>(pv) = on ? 1 : 0;
  return true;
}

}  // namespace

void setGsettingsProgram(const std::u16string& program) {
  std::lock_guard guard(gnomeEffects().lock);
  gnomeEffects().program = program;
  // The cached answer belonged to the previous program, so the next gnomeSettingsPresent asks
  // again.
  gnomeEffects().present.reset();
}

bool gnomeSettingsPresent() {
  {
    std::lock_guard guard(gnomeEffects().lock);
    if (gnomeEffects().present) return *gnomeEffects().present;
  }
  // Run without the lock, because runGsettings takes the same non-recursive mutex. Threads that
  // arrive together may each ask once. A failure is cached as well.
  const bool present = runGsettings({"get", kGnomeInterface, "enable-animations"}).has_value();
  std::lock_guard guard(gnomeEffects().lock);
  gnomeEffects().present = present;
  return present;
}

bool desktopEffectsCall(uint32_t action, uint32_t uiParam, void* pv, uint32_t winIni) {
  const bool gnomeOwns = action == win32::SPI_GETDESKWALLPAPER_ || action == win32::SPI_SETDESKWALLPAPER_ ||
                         action == win32::SPI_GETFONTSMOOTHING_ || action == win32::SPI_SETFONTSMOOTHING_ ||
                         isGnomeAnimation(action);
  // The order of the tests matters: an action GNOME does not keep never starts a child process.
  // winIni is used only on this path.
  if (!gnomeOwns || !gnomeSettingsPresent()) return systemParametersInfo(action, uiParam, pv, winIni);
  if (action == win32::SPI_GETDESKWALLPAPER_ || action == win32::SPI_SETDESKWALLPAPER_)
    return gnomeWallpaper(action, uiParam, pv);
  if (action == win32::SPI_GETFONTSMOOTHING_ || action == win32::SPI_SETFONTSMOOTHING_)
    return gnomeFontSmoothing(action, uiParam, pv);
  return gnomeAnimation(action, uiParam, pv);
}

}  // namespace pal
