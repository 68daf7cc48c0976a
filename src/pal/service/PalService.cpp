// The own service manager and the choice of backend. The systemd backend is in
// PalServiceSystemd.cpp and builds on the class here (PalServiceInternal.h).
#include "pal/service/PalService.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "pal/base/PalLastError.h"
#include "pal/files/PalLocations.h"
#include "pal/process/PalProcess.h"
#include "pal/registry/PalRegistry.h"
#include "pal/service/PalServiceInternal.h"
#include "pal/text/PalText.h"
#include "pal/base/PalTypes.h"
#include "pal/wait/PalWait.h"

namespace pal {

namespace {

using namespace svc;
using detail::ControlRequest;

constexpr const char16_t* kServicesKey = u"SYSTEM\\CurrentControlSet\\Services\\";
constexpr uint32_t kStatusMagic = 0x53565354;  // "TSVS"
constexpr int kControlTimeoutMs = 30000;
constexpr int kRequestReadTimeoutMs = 5000;
// Rights every user has on the manager and on a service (what the installer grants to everyone).
constexpr uint32_t kManagerReadRights = SC_MANAGER_CONNECT_ | SC_MANAGER_ENUMERATE_SERVICE_ |
                                        SC_MANAGER_QUERY_LOCK_STATUS_ | READ_CONTROL_;
constexpr uint32_t kServiceEveryoneRights = 0x2019D;

bool fail(uint32_t error) {
  setLastError(error);
  return false;
}

bool isRoot() { return ::geteuid() == 0; }

uint32_t errnoToWin32(int e) {
  switch (e) {
    case ENOENT: return win32::ERROR_FILE_NOT_FOUND_;
    case EACCES:
    case EPERM: return win32::ERROR_ACCESS_DENIED_;
    case ENOSPC: return win32::ERROR_DISK_FULL_;
    case ENAMETOOLONG: return win32::ERROR_FILENAME_EXCED_RANGE_;
    default: return win32::ERROR_INVALID_DATA_;
  }
}

std::u16string keyPath(std::u16string_view name) { return std::u16string(kServicesKey) + std::u16string(name); }

uint32_t readDword(const RegKey& key, const char16_t* name, uint32_t fallback) {
  uint32_t value = 0, type = 0, size = sizeof value;
  if (key.queryValue(name, &type, &value, &size) != 0 || type != reg::REG_DWORD_ || size != sizeof value) return fallback;
  return value;
}

std::vector<uint8_t> readBytes(const RegKey& key, const char16_t* name, uint32_t& type) {
  uint32_t size = 0;
  type = reg::REG_NONE_;
  if (key.queryValue(name, &type, nullptr, &size) != 0) return {};
  std::vector<uint8_t> data(size);
  if (size != 0 && key.queryValue(name, &type, data.data(), &size) != 0) return {};
  data.resize(size);
  return data;
}

// The UTF-16 units of a stored string value, without terminators.
std::u16string unitsOf(const std::vector<uint8_t>& bytes) {
  std::u16string s(bytes.size() / 2, u'\0');
  if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

std::u16string readString(const RegKey& key, const char16_t* name) {
  uint32_t type = 0;
  std::u16string s = unitsOf(readBytes(key, name, type));
  if (type != reg::REG_SZ_ && type != reg::REG_EXPAND_SZ_) return {};
  if (const size_t nul = s.find(u'\0'); nul != std::u16string::npos) s.resize(nul);
  return s;
}

std::vector<std::u16string> readMultiString(const RegKey& key, const char16_t* name) {
  uint32_t type = 0;
  const std::u16string s = unitsOf(readBytes(key, name, type));
  std::vector<std::u16string> out;
  if (type != reg::REG_MULTI_SZ_) return out;
  size_t start = 0;
  while (start < s.size()) {
    const size_t end = std::min(s.find(u'\0', start), s.size());
    if (end == start) break;
    out.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

uint32_t writeDword(const RegKey& key, const char16_t* name, uint32_t value) {
  return key.setValue(name, reg::REG_DWORD_, &value, sizeof value);
}

uint32_t writeString(const RegKey& key, const char16_t* name, std::u16string_view value, uint32_t type = reg::REG_SZ_) {
  std::u16string s(value);
  return key.setValue(name, type, s.c_str(), static_cast<uint32_t>((s.size() + 1) * 2));
}

uint32_t writeMultiString(const RegKey& key, const char16_t* name, const std::vector<std::u16string>& values) {
  std::u16string s;
  for (const auto& v : values) {
    s += v;
    s += u'\0';
  }
  s += u'\0';
  return key.setValue(name, reg::REG_MULTI_SZ_, s.data(), static_cast<uint32_t>(s.size() * 2));
}

// The process's start time from /proc (clock ticks since boot); 0 when it has gone or is a zombie.
uint64_t processStartTime(uint32_t pid) {
  if (pid == 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  size_t pos = close + 2;
  while (pos < text.size() && fields.size() < 20) {
    const size_t end = std::min(text.find(' ', pos), text.size());
    fields.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  // fields[0] is the state (field 3), fields[19] the start time (field 22).
  if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X") return 0;
  return std::strtoull(fields[19].c_str(), nullptr, 10);
}

struct StatusRecord {
  uint32_t magic = kStatusMagic;
  ServiceStatus status;
  uint64_t startTime = 0;
};

bool readFully(int fd, void* data, size_t size, int timeoutMs) {
  auto* p = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    pollfd pfd{fd, POLLIN, 0};
    const int r = ::poll(&pfd, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t n = ::read(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool writeFully(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::send(fd, p + done, size - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Which accept bit a control needs; 0 for controls no service can accept through this path.
uint32_t acceptBitFor(uint32_t control) {
  switch (control) {
    case SERVICE_CONTROL_STOP_: return SERVICE_ACCEPT_STOP_;
    case SERVICE_CONTROL_PAUSE_:
    case SERVICE_CONTROL_CONTINUE_: return SERVICE_ACCEPT_PAUSE_CONTINUE_;
    case SERVICE_CONTROL_SHUTDOWN_: return SERVICE_ACCEPT_SHUTDOWN_;
    case SERVICE_CONTROL_PARAMCHANGE_: return SERVICE_ACCEPT_PARAMCHANGE_;
    case 7:
    case 8:
    case 9:
    case 10: return 0x10;  // SERVICE_ACCEPT_NETBINDCHANGE
    case 12: return 0x20;  // SERVICE_ACCEPT_HARDWAREPROFILECHANGE
    case 13: return 0x40;  // SERVICE_ACCEPT_POWEREVENT
    case SERVICE_CONTROL_SESSIONCHANGE_: return SERVICE_ACCEPT_SESSIONCHANGE_;
    default: return 0;
  }
}

// The right a controller needs to send a control.
uint32_t rightFor(uint32_t control) {
  switch (control) {
    case SERVICE_CONTROL_STOP_:
    case SERVICE_CONTROL_SHUTDOWN_: return SERVICE_STOP_;
    case SERVICE_CONTROL_INTERROGATE_: return SERVICE_INTERROGATE_;
    default: return control >= 128 && control <= 255 ? SERVICE_USER_DEFINED_CONTROL_ : SERVICE_PAUSE_CONTINUE_;
  }
}

}  // namespace

namespace detail {

std::string serviceRunFolder() { return systemRoot() + "/run/tvq/services"; }

std::string serviceFileStem(std::u16string_view name) {
  std::u16string upper(name);
  for (auto& c : upper) c = toUpperUnit(c);
  const std::string utf8 = utf16ToUtf8(upper);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string stem;
  for (int i = 0; i < 16; ++i) {
    stem += hex[digest[i] >> 4];
    stem += hex[digest[i] & 15];
  }
  return serviceRunFolder() + "/" + stem;
}

// ---- OwnServiceManager ----

OwnServiceManager::~OwnServiceManager() {
  std::lock_guard lock(startedLock_);
  for (Handle h : started_) closeHandle(h);
}

bool OwnServiceManager::ensureRunFolder() {
  const std::string folder = serviceRunFolder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(errnoToWin32(ec.value()));
  if (::chmod(folder.c_str(), 0700) != 0) return fail(errnoToWin32(errno));
  return true;
}

bool OwnServiceManager::openManager(uint32_t access) {
  if (!isRoot() && (access & ~kManagerReadRights) != 0) return fail(win32::ERROR_ACCESS_DENIED_);
  return true;
}

bool OwnServiceManager::openKey(std::u16string_view name, bool write, RegKey& key) {
  if (name.empty() || name.find_first_of(u"\\/") != std::u16string_view::npos)
    return fail(win32::ERROR_SERVICE_DOES_NOT_EXIST_);
  const uint32_t e = RegKey::open(RegRoot::LocalMachine, keyPath(name), write ? reg::KEY_ALL_ACCESS_ : reg::KEY_READ_, key);
  if (e == win32::ERROR_FILE_NOT_FOUND_ || e == win32::ERROR_KEY_DELETED_) return fail(win32::ERROR_SERVICE_DOES_NOT_EXIST_);
  if (e != 0) return fail(e);
  return true;
}

bool OwnServiceManager::markedForDelete(const RegKey& key) { return readDword(key, u"DeleteFlag", 0) != 0; }

void OwnServiceManager::collectDeleted(std::u16string_view name) {
  RegKey key;
  if (!openKey(name, false, key) || !markedForDelete(key)) return;
  ServiceStatus status;
  readStatus(name, status);
  if (status.currentState != SERVICE_STOPPED_) return;
  key.close();
  if (isRoot()) {
    RegKey::deleteKey(RegRoot::LocalMachine, keyPath(name));
    removeRuntimeFiles(name);
  }
}

void OwnServiceManager::removeRuntimeFiles(std::u16string_view name) {
  const std::string stem = serviceFileStem(name);
  ::unlink((stem + ".status").c_str());
}

bool OwnServiceManager::openService(std::u16string_view name, uint32_t access, ServiceHandle& service) {
  service = {};
  if (!isRoot() && (access & ~kServiceEveryoneRights) != 0) return fail(win32::ERROR_ACCESS_DENIED_);
  collectDeleted(name);
  RegKey key;
  if (!openKey(name, false, key)) return false;
  service.name = std::u16string(name);
  service.access = access;
  return true;
}

bool OwnServiceManager::check(const ServiceHandle& service, uint32_t right) {
  if (!service.isOpen()) return fail(win32::ERROR_INVALID_HANDLE_);
  if ((service.access & right) != right) return fail(win32::ERROR_ACCESS_DENIED_);
  return true;
}

bool OwnServiceManager::createService(std::u16string_view name, const ServiceConfig& config, uint32_t access,
                                      ServiceHandle& service) {
  service = {};
  if (name.empty() || name.size() > 256 || name.find_first_of(u"\\/") != std::u16string_view::npos)
    return fail(win32::ERROR_INVALID_NAME_);
  if (config.binaryPathName.empty()) return fail(win32::ERROR_INVALID_PARAMETER_);
  if (!isRoot()) return fail(win32::ERROR_ACCESS_DENIED_);
  collectDeleted(name);
  RegKey key;
  uint32_t disposition = 0;
  uint32_t e = RegKey::create(RegRoot::LocalMachine, keyPath(name), reg::KEY_ALL_ACCESS_, key, &disposition);
  if (e != 0) return fail(e);
  if (disposition == reg::REG_OPENED_EXISTING_KEY_ && key.queryValue(u"ImagePath", nullptr, nullptr, nullptr) == 0)
    return fail(markedForDelete(key) ? ERROR_SERVICE_MARKED_FOR_DELETE_ : win32::ERROR_SERVICE_EXISTS_);
  const std::u16string display = config.displayName.empty() ? std::u16string(name) : config.displayName;
  if ((e = writeDword(key, u"Type", config.serviceType)) != 0 || (e = writeDword(key, u"Start", config.startType)) != 0 ||
      (e = writeDword(key, u"ErrorControl", config.errorControl)) != 0 ||
      (e = writeString(key, u"DisplayName", display)) != 0 ||
      (e = writeString(key, u"ObjectName", config.serviceStartName.empty() ? u"LocalSystem" : config.serviceStartName)) != 0 ||
      (e = writeMultiString(key, u"DependOnService", config.dependencies)) != 0 ||
      // Written last: a key without it is not a service yet.
      (e = writeString(key, u"ImagePath", config.binaryPathName, reg::REG_EXPAND_SZ_)) != 0) {
    key.close();
    RegKey::deleteKey(RegRoot::LocalMachine, keyPath(name));
    return fail(e);
  }
  service.name = std::u16string(name);
  service.access = access;
  return true;
}

bool OwnServiceManager::deleteService(const ServiceHandle& service) {
  if (!check(service, DELETE_)) return false;
  RegKey key;
  if (!openKey(service.name, true, key)) return false;
  if (markedForDelete(key)) return fail(ERROR_SERVICE_MARKED_FOR_DELETE_);
  if (const uint32_t e = writeDword(key, u"DeleteFlag", 1); e != 0) return fail(e);
  key.close();
  collectDeleted(service.name);
  return true;
}

bool OwnServiceManager::queryConfig(const ServiceHandle& service, ServiceConfig& config) {
  if (!check(service, SERVICE_QUERY_CONFIG_)) return false;
  RegKey key;
  if (!openKey(service.name, false, key)) return false;
  config.serviceType = readDword(key, u"Type", SERVICE_WIN32_OWN_PROCESS_);
  config.startType = readDword(key, u"Start", SERVICE_DEMAND_START_);
  config.errorControl = readDword(key, u"ErrorControl", SERVICE_ERROR_NORMAL_);
  config.binaryPathName = readString(key, u"ImagePath");
  config.dependencies = readMultiString(key, u"DependOnService");
  config.serviceStartName = readString(key, u"ObjectName");
  config.displayName = readString(key, u"DisplayName");
  return true;
}

bool OwnServiceManager::openForChange(const ServiceHandle& service, RegKey& key) {
  if (!check(service, SERVICE_CHANGE_CONFIG_)) return false;
  if (!openKey(service.name, true, key)) return false;
  if (markedForDelete(key)) return fail(ERROR_SERVICE_MARKED_FOR_DELETE_);
  return true;
}

bool OwnServiceManager::changeConfig(const ServiceHandle& service, const ServiceConfigChange& change) {
  RegKey key;
  if (!openForChange(service, key)) return false;
  uint32_t e = 0;
  if (change.serviceType != SERVICE_NO_CHANGE_ && e == 0) e = writeDword(key, u"Type", change.serviceType);
  if (change.startType != SERVICE_NO_CHANGE_ && e == 0) e = writeDword(key, u"Start", change.startType);
  if (change.errorControl != SERVICE_NO_CHANGE_ && e == 0) e = writeDword(key, u"ErrorControl", change.errorControl);
  if (change.binaryPathName != nullptr && e == 0) {
    if (*change.binaryPathName == u'\0') return fail(win32::ERROR_INVALID_PARAMETER_);
    e = writeString(key, u"ImagePath", change.binaryPathName, reg::REG_EXPAND_SZ_);
  }
  if (change.displayName != nullptr && e == 0) e = writeString(key, u"DisplayName", change.displayName);
  return e == 0 || fail(e);
}

bool OwnServiceManager::setDescription(const ServiceHandle& service, std::u16string_view description) {
  RegKey key;
  if (!openForChange(service, key)) return false;
  const uint32_t e = writeString(key, u"Description", description);
  return e == 0 || fail(e);
}

bool OwnServiceManager::queryDescription(const ServiceHandle& service, std::u16string& description) {
  RegKey key;
  if (!check(service, SERVICE_QUERY_CONFIG_) || !openKey(service.name, false, key)) return false;
  description = readString(key, u"Description");
  return true;
}

bool OwnServiceManager::setDelayedAutoStart(const ServiceHandle& service, bool delayed) {
  RegKey key;
  if (!openForChange(service, key)) return false;
  const uint32_t e = writeDword(key, u"DelayedAutostart", delayed ? 1 : 0);
  return e == 0 || fail(e);
}

bool OwnServiceManager::queryDelayedAutoStart(const ServiceHandle& service, bool& delayed) {
  RegKey key;
  if (!check(service, SERVICE_QUERY_CONFIG_) || !openKey(service.name, false, key)) return false;
  delayed = readDword(key, u"DelayedAutostart", 0) != 0;
  return true;
}

// FailureActions holds the record Windows keeps: reset period, two (unused) string slots, the
// action count, an (unused) array slot, then the actions; the texts are kept beside it.
bool OwnServiceManager::setFailureActions(const ServiceHandle& service, const ServiceFailureActions& actions) {
  RegKey key;
  if (!openForChange(service, key)) return false;
  std::vector<uint32_t> record{actions.resetPeriod, 0, 0, static_cast<uint32_t>(actions.actions.size()), 0};
  for (const auto& a : actions.actions) {
    record.push_back(a.type);
    record.push_back(a.delay);
  }
  uint32_t e = key.setValue(u"FailureActions", reg::REG_BINARY_, record.data(), static_cast<uint32_t>(record.size() * 4));
  if (e == 0) e = writeString(key, u"RebootMessage", actions.rebootMessage);
  if (e == 0) e = writeString(key, u"FailureCommand", actions.command);
  return e == 0 || fail(e);
}

bool OwnServiceManager::queryFailureActions(const ServiceHandle& service, ServiceFailureActions& actions) {
  RegKey key;
  if (!check(service, SERVICE_QUERY_CONFIG_) || !openKey(service.name, false, key)) return false;
  actions = {};
  uint32_t type = 0;
  const std::vector<uint8_t> bytes = readBytes(key, u"FailureActions", type);
  std::vector<uint32_t> record(bytes.size() / 4);
  if (!record.empty()) std::memcpy(record.data(), bytes.data(), record.size() * 4);
  if (type == reg::REG_BINARY_ && record.size() >= 5) {
    actions.resetPeriod = record[0];
    const size_t count = std::min<size_t>(record[3], (record.size() - 5) / 2);
    for (size_t i = 0; i < count; ++i) actions.actions.push_back({record[5 + 2 * i], record[6 + 2 * i]});
  }
  actions.rebootMessage = readString(key, u"RebootMessage");
  actions.command = readString(key, u"FailureCommand");
  return true;
}

bool OwnServiceManager::setFailureActionsFlag(const ServiceHandle& service, bool onNonCrashFailures) {
  RegKey key;
  if (!openForChange(service, key)) return false;
  const uint32_t e = writeDword(key, u"FailureActionsOnNonCrashFailures", onNonCrashFailures ? 1 : 0);
  return e == 0 || fail(e);
}

// ---- status ----

bool OwnServiceManager::writeStatusFile(std::u16string_view name, const ServiceStatus& status, uint64_t startTime) {
  const std::string path = serviceFileStem(name) + ".status";
  const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
  StatusRecord record;
  record.status = status;
  record.startTime = startTime;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errnoToWin32(errno));
  const bool written = ::write(fd, &record, sizeof record) == static_cast<ssize_t>(sizeof record);
  ::close(fd);
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return fail(errnoToWin32(written ? e : ENOSPC));
  }
  return true;
}

void OwnServiceManager::readStatus(std::u16string_view name, ServiceStatus& status) {
  status = ServiceStatus{};
  StatusRecord record;
  const int fd = ::open((serviceFileStem(name) + ".status").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const bool ok = ::read(fd, &record, sizeof record) == static_cast<ssize_t>(sizeof record);
  ::close(fd);
  if (!ok || record.magic != kStatusMagic) return;
  if (record.status.currentState == SERVICE_STOPPED_) {
    status = record.status;
    status.processId = 0;
    status.controlsAccepted = 0;
    return;
  }
  // The process that reported is gone (or its id now belongs to another): the service stopped.
  if (processStartTime(record.status.processId) != record.startTime || record.startTime == 0) {
    status.serviceType = record.status.serviceType;
    status.win32ExitCode = ERROR_PROCESS_ABORTED_;
    return;
  }
  status = record.status;
}

void OwnServiceManager::reapStarted() {
  std::lock_guard lock(startedLock_);
  std::erase_if(started_, [](Handle h) {
    if (waitOne(h, 0) != win32::WAIT_OBJECT_0_) return false;
    closeHandle(h);
    return true;
  });
}

bool OwnServiceManager::queryStatus(const ServiceHandle& service, ServiceStatus& status) {
  if (!check(service, SERVICE_QUERY_STATUS_)) return false;
  reapStarted();
  RegKey key;
  if (!openKey(service.name, false, key)) return false;
  readStatus(service.name, status);
  return true;
}

bool OwnServiceManager::startService(const ServiceHandle& service) {
  if (!check(service, SERVICE_START_)) return false;
  reapStarted();
  RegKey key;
  if (!openKey(service.name, false, key)) return false;
  if (markedForDelete(key)) return fail(ERROR_SERVICE_MARKED_FOR_DELETE_);
  if (readDword(key, u"Start", SERVICE_DEMAND_START_) == SERVICE_DISABLED_) return fail(ERROR_SERVICE_DISABLED_);
  ServiceStatus status;
  readStatus(service.name, status);
  if (status.currentState != SERVICE_STOPPED_) return fail(win32::ERROR_SERVICE_ALREADY_RUNNING_);
  return launch(service.name, readString(key, u"ImagePath"));
}

bool OwnServiceManager::launch(std::u16string_view name, const std::u16string& commandLine) {
  if (!ensureRunFolder()) return false;
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ProcessStart start;
  start.commandLine = commandLine;
  start.suspended = true;  // so the first report is ours, not a race with the service's
  start.newProcessGroup = true;
  start.standardFds[0] = devNull;
  Handle process;
  uint32_t pid = 0;
  const bool started = createProcess(start, process, pid);
  if (devNull >= 0) ::close(devNull);
  if (!started) return false;
  ServiceStatus status;
  status.currentState = SERVICE_START_PENDING_;
  status.waitHint = 2000;
  status.processId = pid;
  if (!writeStatusFile(name, status, processStartTime(pid))) {
    const uint32_t e = lastError();
    terminateProcess(process, e);
    closeHandle(process);
    return fail(e);
  }
  uint32_t previous = 0;
  resumeProcess(process, previous);
  std::lock_guard lock(startedLock_);
  started_.push_back(process);
  return true;
}

// ---- controls ----

bool OwnServiceManager::deliver(std::u16string_view name, const ControlRequest& request, uint32_t& answer) {
  ServiceStatus status;
  readStatus(name, status);
  if (status.currentState == SERVICE_STOPPED_) return fail(ERROR_SERVICE_NOT_ACTIVE_);
  const std::string path = serviceFileStem(name) + ".sock";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return fail(win32::ERROR_FILENAME_EXCED_RANGE_);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(errnoToWin32(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    // The process runs but its dispatcher is not listening (yet).
    return fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL_);
  }
  const bool sent = writeFully(fd, &request, sizeof request);
  const bool answered = sent && readFully(fd, &answer, sizeof answer, kControlTimeoutMs);
  ::close(fd);
  if (!answered) return fail(ERROR_SERVICE_REQUEST_TIMEOUT_);
  return true;
}

bool OwnServiceManager::controlService(const ServiceHandle& service, uint32_t control, ServiceStatus& status) {
  if (control == SERVICE_CONTROL_SESSIONCHANGE_ || control == 11 || control == 0 || control > 255)
    return fail(win32::ERROR_INVALID_PARAMETER_);
  if (!check(service, rightFor(control))) return false;
  RegKey key;
  if (!openKey(service.name, false, key)) return false;
  uint32_t answer = 0;
  if (!deliver(service.name, ControlRequest{control, 0, 0}, answer)) return false;
  readStatus(service.name, status);
  return answer == 0 || fail(answer);
}

bool OwnServiceManager::sendSessionChange(std::u16string_view name, uint32_t eventType, uint32_t sessionId) {
  RegKey key;
  if (!openKey(name, false, key)) return false;
  uint32_t answer = 0;
  if (!deliver(name, ControlRequest{SERVICE_CONTROL_SESSIONCHANGE_, eventType, sessionId}, answer)) return false;
  return answer == 0 || fail(answer);
}

// ---- the dispatcher ----

bool OwnServiceManager::runDispatcher(std::u16string_view name, std::function<void()> serviceMain) {
  {
    std::lock_guard lock(dispatcher_.lock);
    if (dispatcher_.running) return fail(win32::ERROR_SERVICE_ALREADY_RUNNING_);
    dispatcher_.running = true;
    dispatcher_.name = std::u16string(name);
    dispatcher_.handler = nullptr;
    dispatcher_.last = ServiceStatus{};
    dispatcher_.last.currentState = SERVICE_START_PENDING_;
  }
  const auto finish = [this](bool ok) {
    std::lock_guard lock(dispatcher_.lock);
    dispatcher_.running = false;
    dispatcher_.handler = nullptr;
    return ok;
  };
  RegKey key;
  if (!openKey(name, false, key)) return finish(fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT_));
  key.close();
  const std::string path = serviceFileStem(name) + ".sock";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (!ensureRunFolder() || path.size() >= sizeof address.sun_path)
    return finish(fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT_));
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::unlink(path.c_str());
  if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(listener, 8) != 0) {
    if (listener >= 0) ::close(listener);
    return finish(fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT_));
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    ::close(listener);
    ::unlink(path.c_str());
    return finish(fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT_));
  }
  const int extra = dispatcherExtraFd();
  std::thread mainThread([&] {
    serviceMain();
    const char byte = 1;
    while (::write(wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
  });
  for (;;) {
    pollfd fds[3] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}, {extra, POLLIN, 0}};
    if (::poll(fds, extra >= 0 ? 3 : 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if (extra >= 0 && fds[2].revents != 0) onDispatcherExtraFd(extra);
    if (fds[0].revents & POLLIN) {
      const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) {
        serveConnection(connection);
        ::close(connection);
      }
    }
  }
  mainThread.join();
  ::close(wake[0]);
  ::close(wake[1]);
  ::close(listener);
  ::unlink(path.c_str());
  return finish(true);
}

void OwnServiceManager::serveConnection(int connection) {
  ucred peer{};
  socklen_t length = sizeof peer;
  uint32_t answer = win32::ERROR_ACCESS_DENIED_;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      (peer.uid != 0 && peer.uid != ::geteuid())) {
    writeFully(connection, &answer, sizeof answer);
    return;
  }
  ControlRequest request;
  if (!readFully(connection, &request, sizeof request, kRequestReadTimeoutMs)) return;
  answer = handleControl(request.control, request.eventType, request.sessionId);
  writeFully(connection, &answer, sizeof answer);
}

uint32_t OwnServiceManager::handleControl(uint32_t control, uint32_t eventType, uint32_t sessionId) {
  ServiceControlHandler handler;
  {
    std::lock_guard lock(dispatcher_.lock);
    const uint32_t state = dispatcher_.last.currentState;
    if (!dispatcher_.handler || state == SERVICE_START_PENDING_ || state == SERVICE_STOP_PENDING_ ||
        state == SERVICE_STOPPED_)
      return ERROR_SERVICE_CANNOT_ACCEPT_CTRL_;
    const bool userDefined = control >= 128 && control <= 255;
    if (control != SERVICE_CONTROL_INTERROGATE_ && !userDefined) {
      const uint32_t bit = acceptBitFor(control);
      if (bit == 0 || (dispatcher_.last.controlsAccepted & bit) == 0) return ERROR_INVALID_SERVICE_CONTROL_;
    }
    handler = dispatcher_.handler;
  }
  return handler(control, eventType, sessionId);
}

bool OwnServiceManager::registerControlHandler(std::u16string_view name, ServiceControlHandler handler) {
  std::lock_guard lock(dispatcher_.lock);
  std::u16string a(name), b(dispatcher_.name);
  for (auto& c : a) c = toUpperUnit(c);
  for (auto& c : b) c = toUpperUnit(c);
  if (!dispatcher_.running || a != b || !handler) return fail(win32::ERROR_SERVICE_DOES_NOT_EXIST_);
  dispatcher_.handler = std::move(handler);
  return true;
}

bool OwnServiceManager::setStatus(const ServiceStatus& status) {
  std::u16string name;
  ServiceStatus reported = status;
  reported.processId = static_cast<uint32_t>(::getpid());
  {
    std::lock_guard lock(dispatcher_.lock);
    if (!dispatcher_.running || !dispatcher_.handler) return fail(win32::ERROR_INVALID_HANDLE_);
    if (status.currentState < SERVICE_STOPPED_ || status.currentState > SERVICE_PAUSED_)
      return fail(win32::ERROR_INVALID_DATA_);
    dispatcher_.last = reported;
    name = dispatcher_.name;
  }
  if (!writeStatusFile(name, reported, processStartTime(reported.processId))) return false;
  afterStatus(reported);
  return true;
}

}  // namespace detail

// ---- the choice of backend ----

namespace {

std::mutex& choiceLock() {
  static std::mutex lock;
  return lock;
}
std::shared_ptr<ServiceManager>& installed() {
  static auto* manager = new std::shared_ptr<ServiceManager>();
  return *manager;
}

}  // namespace

std::shared_ptr<ServiceManager> makeOwnServiceManager() { return std::make_shared<detail::OwnServiceManager>(); }

std::shared_ptr<ServiceManager> serviceManager() {
  std::lock_guard lock(choiceLock());
  if (installed()) return installed();
  static auto* own = new std::shared_ptr<ServiceManager>(makeOwnServiceManager());
  static auto* systemd = new std::shared_ptr<ServiceManager>();
  struct stat st {};
  if (!systemRoot().empty() || ::stat("/run/systemd/system", &st) != 0 || !S_ISDIR(st.st_mode)) return *own;
  if (!*systemd) *systemd = makeSystemdServiceManager();
  return *systemd;
}

void setServiceManager(std::shared_ptr<ServiceManager> manager) {
  std::lock_guard lock(choiceLock());
  installed() = std::move(manager);
}

}  // namespace pal
