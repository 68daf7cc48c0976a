/*
 * Works out the layer's folders from the environment, the password database and the effective user
 * id. One environment variable holds the system root and nothing is cached, so what setSystemRoot
 * writes counts from the next call. xdgBaseFolder goes by the root first and by the home folder
 * only without one, while homeFolder never looks at the root.
 */
#include "pal/files/PalLocations.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/process/PalProcess.h"
#include "pal/security/PalSecurity.h"
#include "pal/text/PalErrorText.h"

namespace pal {

namespace {

// Kept in the environment, so that started processes share the root.
constexpr const char* kSystemRootVariable = "TVQ_SYSROOT";

}  // namespace

std::string systemRoot() {
  const char* r = std::getenv(kSystemRootVariable);
  if (r == nullptr || *r == '\0') return {};
  // A root of "/" shrinks to the empty string below, so it means the same as no root, and callers
  // can append "/usr" without doubling the slash.
  std::string s(r);
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

void setSystemRoot(const std::string& root) {
  setEnvironmentVariable(kSystemRootVariable, root.empty() ? std::nullopt : std::optional<std::string>(root));
}

std::string systemRootEnvironmentEntry() {
  const std::string root = systemRoot();
  return root.empty() ? std::string() : std::string(kSystemRootVariable) + "=" + root;
}

bool createUniqueFolder(const std::string& pathPrefix, std::string& path) {
  std::string name = pathPrefix + "XXXXXX";
  // mkdtemp writes its characters over the X's in place, so `name` must be writable and is the
  // finished path afterwards.
  if (::mkdtemp(name.data()) == nullptr) {
    // Only the parent can be missing.
    setLastError(errno == ENOENT ? win32::ERROR_PATH_NOT_FOUND_ : win32ErrorFromErrno(errno));
    return false;
  }
  path = std::move(name);
  return true;
}

std::string homeFolder() {
  const char* h = std::getenv("HOME");
  if (h != nullptr && *h == '/') return h;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // pw_dir points into `buf`, so it is copied into the result before `buf` goes. A user without an
  // entry gives 0 with `found` null.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr && pw.pw_dir != nullptr)
    return pw.pw_dir;
  return "/";
}

std::string effectiveUidString() { return std::to_string(effectiveUserId()); }

std::string xdgBaseFolder(XdgBase base) {
  const char* variable = base == XdgBase::Config ? "XDG_CONFIG_HOME" : base == XdgBase::Data ? "XDG_DATA_HOME" : "XDG_CACHE_HOME";
  const char* tail = base == XdgBase::Config ? "/.config" : base == XdgBase::Data ? "/.local/share" : "/.cache";
  const std::string root = systemRoot();
  if (!root.empty()) return root + "/home/" + effectiveUidString() + tail;
  const char* xdg = std::getenv(variable);
  if (xdg != nullptr && *xdg == '/') return xdg;
  std::string home = homeFolder();
  while (!home.empty() && home.back() == '/') home.pop_back();
  return home + tail;
}

}  // namespace pal
