// The systemd backend: the own manager's database, endpoint and status, plus a unit file per
// service that systemctl starts and stops. The service tells systemd of its progress through
// sd_notify, and systemd's stop (SIGTERM) reaches the handler as SERVICE_CONTROL_STOP.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "pal/files/PalFiles.h"
#include "pal/base/PalLastError.h"
#include "pal/files/PalLocations.h"
#include "pal/process/PalProcess.h"
#include "pal/service/PalServiceInternal.h"
#include "pal/text/PalText.h"
#include "pal/base/PalTypes.h"
#include "pal/wait/PalWait.h"

namespace pal {

namespace {

// Written by the SIGTERM handler; the dispatcher reads the other end.
std::atomic<int> gStopPipe{-1};

using namespace svc;

bool fail(uint32_t error) { return detail::serviceFail(error); }

int runThroughProcessLayer(const std::vector<std::string>& argv) {
  std::vector<std::u16string> arguments;
  for (const auto& a : argv) arguments.push_back(utf8ToUtf16(a));
  ProcessStart start;
  start.commandLine = buildCommandLine(arguments);
  Handle process;
  uint32_t pid = 0;
  if (!createProcess(start, process, pid)) return -1;
  waitOne(process, win32::INFINITE_);
  uint32_t code = 0;
  const bool known = processExitCode(process, code);
  closeHandle(process);
  return known ? static_cast<int>(code) : -1;
}

// Texts of directives other than ExecStart: one line, no specifiers.
std::string unitLineText(std::u16string_view text) {
  std::string out;
  for (char c : utf16ToUtf8(text)) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      out += ' ';
    else if (c == '%')
      out += "%%";
    else
      out += c;
  }
  return out;
}

std::string unitFilePath(std::u16string_view name) {
  return systemRoot() + "/etc/systemd/system/" + systemdUnitName(name);
}

class SystemdServiceManager : public detail::OwnServiceManager {
 public:
  explicit SystemdServiceManager(CommandRunner runner) : runner_(std::move(runner)) {
    if (!runner_) runner_ = runThroughProcessLayer;
  }
  ~SystemdServiceManager() override {
    if (signalFd_ >= 0) ::close(signalFd_);
  }

  bool createService(std::u16string_view name, const ServiceConfig& config, uint32_t access,
                     ServiceHandle& service) override {
    if (!OwnServiceManager::createService(name, config, access, service)) return false;
    if (writeUnit(service) && systemctl({"daemon-reload"}) &&
        (config.startType != SERVICE_AUTO_START_ || systemctl({"enable", systemdUnitName(name)})))
      return true;
    const uint32_t e = lastError();
    ServiceHandle all{service.name, SERVICE_ALL_ACCESS_};
    OwnServiceManager::deleteService(all);
    std::remove(unitFilePath(name).c_str());
    service = {};
    return fail(e);
  }

  bool changeConfig(const ServiceHandle& service, const ServiceConfigChange& change) override {
    if (!OwnServiceManager::changeConfig(service, change)) return false;
    if (!writeUnit(service) || !systemctl({"daemon-reload"})) return false;
    if (change.startType == SERVICE_NO_CHANGE_) return true;
    return systemctl({change.startType == SERVICE_AUTO_START_ ? "enable" : "disable", systemdUnitName(service.name)});
  }

  // The unit carries the restart action, so systemd restarts a failed service as the manager would.
  bool setFailureActions(const ServiceHandle& service, const ServiceFailureActions& actions) override {
    if (!OwnServiceManager::setFailureActions(service, actions)) return false;
    return writeUnit(service) && systemctl({"daemon-reload"});
  }

  bool deleteService(const ServiceHandle& service) override {
    if (!OwnServiceManager::deleteService(service)) return false;
    // systemd keeps a running unit until it stops, as the manager keeps a marked service.
    systemctl({"disable", systemdUnitName(service.name)});
    std::remove(unitFilePath(service.name).c_str());
    systemctl({"daemon-reload"});
    return true;
  }

  bool controlService(const ServiceHandle& service, uint32_t control, ServiceStatus& status) override {
    if (control != SERVICE_CONTROL_STOP_) return OwnServiceManager::controlService(service, control, status);
    if (!check(service, SERVICE_STOP_) || !readStatus(service.name, status)) return false;
    if (status.currentState == SERVICE_STOPPED_) return fail(ERROR_SERVICE_NOT_ACTIVE_);
    if (!systemctl({"stop", systemdUnitName(service.name)})) return false;
    return readStatus(service.name, status);
  }

 protected:
  bool launch(std::u16string_view name, const std::u16string&, const Credentials&) override {
    ServiceStatus status;
    if (!readStatus(name, status)) return false;
    if (status.currentState != SERVICE_STOPPED_) return fail(win32::ERROR_SERVICE_ALREADY_RUNNING_);
    return systemctl({"start", systemdUnitName(name)});
  }

  // The unit's Restart= restarts a failed instance.
  bool takesFailureActions() const override { return false; }

  void afterStatus(const ServiceStatus& status) override {
    std::string text;
    switch (status.currentState) {
      case SERVICE_START_PENDING_:
        text = "STATUS=Starting\nEXTEND_TIMEOUT_USEC=" + std::to_string(uint64_t{status.waitHint} * 1000);
        break;
      case SERVICE_RUNNING_: text = "READY=1\nSTATUS=Running"; break;
      case SERVICE_STOP_PENDING_:
        text = "STOPPING=1\nEXTEND_TIMEOUT_USEC=" + std::to_string(uint64_t{status.waitHint} * 1000);
        break;
      case SERVICE_STOPPED_: text = "STATUS=Stopped"; break;
      default: text = "STATUS=Paused"; break;
    }
    sd_notify(0, text.c_str());
  }

  int dispatcherExtraFd() override {
    if (signalFd_ >= 0) return signalFd_;
    // A handler rather than a blocked mask: SIGTERM may go to any thread, including ones that
    // started before the dispatcher, and must never end the process unannounced.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    gStopPipe.store(fds[1]);
    struct sigaction action {};
    action.sa_handler = [](int) {
      const int saved = errno;
      const char byte = 1;
      const int fd = gStopPipe.load();
      if (fd >= 0) (void)!::write(fd, &byte, 1);
      errno = saved;
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    signalFd_ = fds[0];
    return signalFd_;
  }

  void onDispatcherExtraFd(int fd) override {
    char bytes[16];
    ssize_t n;
    while ((n = ::read(fd, bytes, sizeof bytes)) > 0)
      for (ssize_t i = 0; i < n; ++i) handleControl(SERVICE_CONTROL_STOP_, 0, 0);
  }

 private:
  bool systemctl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "systemctl");
    const int code = runner_(arguments);
    if (code == 0) return true;
    return fail(code < 0 ? win32::ERROR_FILE_NOT_FOUND_ : ERROR_SERVICE_REQUEST_TIMEOUT_);
  }

  bool writeUnit(const ServiceHandle& service) {
    ServiceConfig config;
    std::u16string description;
    ServiceHandle reader{service.name, SERVICE_QUERY_CONFIG_};
    ServiceFailureActions actions;
    if (!queryConfig(reader, config) || !queryDescription(reader, description) ||
        !queryFailureActions(reader, actions))
      return false;
    std::string text;
    if (!systemdUnitText(service.name, config, description, text, actions)) return false;
    const std::string path = unitFilePath(service.name);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const std::string temp = path + ".tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out.flush()) return fail(win32::ERROR_ACCESS_DENIED_);
    }
    ::chmod(temp.c_str(), 0644);
    if (std::rename(temp.c_str(), path.c_str()) != 0) return fail(win32::ERROR_ACCESS_DENIED_);
    return true;
  }

  CommandRunner runner_;
  int signalFd_ = -1;
};

}  // namespace

std::shared_ptr<ServiceManager> makeSystemdServiceManager(CommandRunner runner) {
  return std::make_shared<SystemdServiceManager>(std::move(runner));
}

std::string systemdUnitName(std::u16string_view name) {
  // systemd-escape's rules: '/' becomes '-', anything outside [A-Za-z0-9:_.] (and a leading '.')
  // becomes \xNN, so no name can reach outside the unit folder or change the suffix.
  static const char* hex = "0123456789abcdef";
  const std::string utf8 = utf16ToUtf8(name);
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' ||
                       c == '_' || (c == '.' && i != 0);
    if (c == '/') {
      out += '-';
    } else if (plain) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out + ".service";
}

std::string systemdQuoteArgument(std::string_view argument) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : argument) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += ch;
    } else if (c == '%') {
      out += "%%";
    } else if (c == '$') {
      out += "$$";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

bool systemdUnitText(std::u16string_view name, const ServiceConfig& config, std::u16string_view description,
                     std::string& text, const ServiceFailureActions& failureActions) {
  const std::vector<std::u16string> arguments = splitCommandLine(config.binaryPathName);
  if (arguments.empty() || arguments[0].empty()) return fail(win32::ERROR_INVALID_PARAMETER_);
  std::string program;
  if (arguments[0].find_first_of(u"\\/:") != std::u16string::npos) {
    if (!mapPath(arguments[0], program)) return false;
  } else {
    program = utf16ToUtf8(arguments[0]);
  }
  std::string exec = systemdQuoteArgument(program);
  for (size_t i = 1; i < arguments.size(); ++i) exec += " " + systemdQuoteArgument(utf16ToUtf8(arguments[i]));
  const std::u16string display = config.displayName.empty() ? std::u16string(name) : config.displayName;
  text = "[Unit]\n";
  text += "Description=" + unitLineText(description.empty() ? std::u16string_view(display) : description) + "\n";
  text += "\n[Service]\n";
  text += "Type=notify\n";
  text += "NotifyAccess=main\n";
  text += "ExecStart=" + exec + "\n";
  if (const std::u16string user = detail::serviceUserName(config.serviceStartName); !user.empty())
    text += "User=" + unitLineText(user) + "\n";
  // systemd has one restart rule: the first failure action's, with its delay.
  if (!failureActions.actions.empty() && failureActions.actions[0].type == SC_ACTION_RESTART_) {
    text += "Restart=on-failure\n";
    text += "RestartSec=" + std::to_string(failureActions.actions[0].delay) + "ms\n";
  }
  text += "\n[Install]\n";
  text += "WantedBy=multi-user.target\n";
  return true;
}

}  // namespace pal
