#include "pal/process/PalElevatedStart.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <fstream>
#include <mutex>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/files/PalFiles.h"
#include "pal/process/PalProcess.h"
#include "pal/process/PalProcessInternal.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalWait.h"
#include "pal/window/PalWindow.h"

namespace pal {

namespace {

// pkexec's exit status when the user dismissed the prompt.
constexpr uint32_t kPromptDismissed = 126;
// How often the helper is looked at while the prompt is open.
constexpr uint32_t kPollMs = 50;
// The kernel keeps this many characters of a program's name.
constexpr size_t kCommandNameLength = 15;

std::mutex gHelperLock;
std::vector<std::string> gHelper;

// Fixed places only: a helper found through $PATH could be anyone's prompt.
std::vector<std::string> helperCommand() {
  {
    std::lock_guard lock(gHelperLock);
    if (!gHelper.empty()) return gHelper;
  }
  for (const char* path : {"/usr/bin/pkexec", "/bin/pkexec"})
    if (::access(path, X_OK) == 0) return {path};
  return {};
}

// The kernel's name of the program a process runs; exec changes it.
std::string commandName(uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

std::string commandNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return path.substr(slash == std::string::npos ? 0 : slash + 1, kCommandNameLength);
}

// Closes the handle unless it was handed out, also when a termination request unwinds the wait.
struct HandleGuard {
  Handle handle;
  HandleGuard() = default;
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  ~HandleGuard() {
    if (handle) closeHandle(handle);
  }
};

bool fail(uint32_t error) {
  setLastError(error);
  return false;
}

// The helper ended before it was seen running the program: a program that ran and ended cleanly
// is a start, anything else is the helper's refusal.
bool endedEarly(Handle process) {
  uint32_t code = 0;
  if (!processExitCode(process, code)) return false;
  if (code == 0) return true;
  return fail(code == kPromptDismissed ? win32::ERROR_CANCELLED_ : win32::ERROR_ACCESS_DENIED_);
}

// Programs that are polkit authentication agents, by the start of their kernel name: the
// desktops' agent programs and the desktop shells with an agent of their own.
bool isAgentName(const std::string& name) {
  static const char* const kAgents[] = {"polkit-", "lxpolkit", "xfce-polkit", "lxqt-policykit", "mate-polkit",
                                        "gnome-shell", "cinnamon", "budgie-polkit", "hyprpolkitagent"};
  for (const char* agent : kAgents)
    if (name.rfind(agent, 0) == 0) return name.rfind("polkitd", 0) != 0;
  return false;
}

}  // namespace

bool elevationAgentAvailable() {
  if (helperCommand().empty()) return false;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  const uid_t self = ::getuid();
  while (const dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(e->d_name, &end, 10);
    if (*end != '\0' || pid == 0) continue;
    struct stat st {};
    if (::stat(("/proc/" + std::string(e->d_name)).c_str(), &st) != 0 || st.st_uid != self) continue;
    if (isAgentName(commandName(static_cast<uint32_t>(pid)))) {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

void setElevationHelper(std::vector<std::string> command) {
  std::lock_guard lock(gHelperLock);
  gHelper = std::move(command);
}

bool startElevated(const std::vector<std::u16string>& arguments, Handle& process, uint32_t& processId) {
  if (arguments.empty()) return fail(win32::ERROR_INVALID_PARAMETER_);
  std::string program;
  if (!detail::resolveProgram(arguments[0], program)) return false;
  const std::vector<std::string> helper = helperCommand();
  if (helper.empty() || ::access(helper[0].c_str(), X_OK) != 0) return fail(win32::ERROR_NOT_SUPPORTED_);

  std::vector<std::u16string> argv;
  for (const auto& part : helper) argv.push_back(utf8ToUtf16(part));
  argv.push_back(utf8ToUtf16(program));
  argv.insert(argv.end(), arguments.begin() + 1, arguments.end());
  HandleGuard started;
  uint32_t pid = 0;
  if (!detail::startResolvedProgram(helper[0], argv, ProcessStart{}, started.handle, pid)) return false;

  // The helper runs the program in its own place once the user agreed.
  const std::string helperName = commandNameOf(helper[0]);
  for (;;) {
    const std::string name = commandName(pid);
    if (!name.empty() && name != helperName) break;
    const uint32_t outcome = waitOne(started.handle, kPollMs);
    if (outcome == win32::WAIT_OBJECT_0_) {
      if (!endedEarly(started.handle)) return false;
      break;
    }
    if (outcome != win32::WAIT_TIMEOUT_) return false;
  }
  process = started.handle;
  started.handle = Handle();
  processId = pid;
  return true;
}

}  // namespace pal
