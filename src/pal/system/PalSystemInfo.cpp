#include "pal/system/PalSystemInfo.h"

#include <pwd.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "pal/text/PalErrorText.h"
#include "pal/base/PalLastError.h"
#include "pal/modules/PalModuleExports.h"
#include "pal/security/PalSecurity.h"
#include "pal/text/PalText.h"
#include "pal/base/PalTypes.h"

namespace pal {
namespace {

constexpr const char* kCpuDir = "/sys/devices/system/cpu";
constexpr const char* kIso639Json = "/usr/share/iso-codes/json/iso_639-2.json";

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  out = all.str();
  return true;
}

// A kernel CPU list ("0-3,8,10-11"); false when malformed.
bool parseCpuList(const std::string& text, std::vector<uint32_t>& cpus) {
  cpus.clear();
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    while (!part.empty() && (part.back() == '\n' || part.back() == ' ')) part.pop_back();
    if (part.empty()) continue;
    char* end = nullptr;
    const unsigned long first = std::strtoul(part.c_str(), &end, 10);
    unsigned long last = first;
    if (end == part.c_str()) return false;
    if (*end == '-') {
      const char* from = end + 1;
      last = std::strtoul(from, &end, 10);
      if (end == from || last < first) return false;
    }
    if (*end != '\0' || last > 0xFFFFu) return false;
    for (unsigned long c = first; c <= last; ++c) cpus.push_back(static_cast<uint32_t>(c));
  }
  return true;
}

uint16_t hostArchitecture() {
  utsname u{};
  if (::uname(&u) != 0) return arch::kUnknown;
  const std::string m = u.machine;
  if (m == "x86_64") return arch::kAmd64;
  if (m == "aarch64" || m == "arm64") return arch::kArm64;
  if (m == "ia64") return arch::kIa64;
  if (m.starts_with("arm")) return arch::kArm;
  if (m.size() == 4 && m[0] == 'i' && m.substr(2) == "86") return arch::kIntel;
  return arch::kUnknown;
}

void getNativeSystemInfo(SystemInfo* info) { getSystemInfo(info); }

std::string jsonText(const nlohmann::json& entry, const char* key) {
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool getVersion(OsVersionInfo& info, bool extended) {
  info = OsVersionInfo();
  info.majorVersion = 6;
  info.minorVersion = 1;
  info.buildNumber = 7601;
  info.platformId = 2;
  info.servicePack = u"Service Pack 1";
  if (extended) {
    info.servicePackMajor = 1;
    info.productType = 1;
  }
  return true;
}

void getSystemInfo(SystemInfo* info) {
  if (info == nullptr) return;
  info->processorArchitecture = hostArchitecture();
  const long page = ::sysconf(_SC_PAGESIZE);
  const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  info->pageSize = page > 0 ? static_cast<uint32_t>(page) : 4096u;
  info->numberOfProcessors = cpus > 0 ? static_cast<uint32_t>(cpus) : 1u;
}

bool globalMemoryStatus(MemoryStatus* status) {
  if (status == nullptr) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return false;
  }
  struct sysinfo si {};
  if (::sysinfo(&si) != 0) {
    setLastError(win32ErrorFromErrno(errno));
    return false;
  }
  const uint64_t unit = si.mem_unit != 0 ? si.mem_unit : 1;
  *status = MemoryStatus();
  status->totalPhys = si.totalram * unit;
  status->availPhys = (si.freeram + si.bufferram) * unit;
  status->totalPageFile = status->totalPhys + si.totalswap * unit;
  status->availPageFile = status->availPhys + si.freeswap * unit;
  if (status->totalPhys > 0)
    status->memoryLoad = static_cast<uint32_t>((status->totalPhys - status->availPhys) * 100 / status->totalPhys);

  // The user half of a 64-bit address space (47 bits), or the address-space limit when lower.
  uint64_t total = uint64_t{1} << 47;
  rlimit lim{};
  if (::getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < total) total = lim.rlim_cur;
  uint64_t used = 0;
  std::string statm;
  if (readFile("/proc/self/statm", statm)) used = std::strtoull(statm.c_str(), nullptr, 10) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  status->totalVirtual = total;
  status->availVirtual = used < total ? total - used : 0;
  return true;
}

bool getLogicalProcessorInformation(LogicalProcessorInformation* buffer, uint32_t* length) {
  if (length == nullptr) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return false;
  }
  std::vector<LogicalProcessorInformation> cores;
  if (!detail::readProcessorCores(kCpuDir, cores)) {
    setLastError(win32::ERROR_NOT_READY_);
    return false;
  }
  const uint64_t needed = cores.size() * sizeof(LogicalProcessorInformation);
  if (buffer == nullptr || *length < needed) {
    *length = static_cast<uint32_t>(needed);
    setLastError(win32::ERROR_INSUFFICIENT_BUFFER_);
    return false;
  }
  std::copy(cores.begin(), cores.end(), buffer);
  *length = static_cast<uint32_t>(needed);
  return true;
}

bool isWow64Process(Handle process, bool* wow64) {
  if (wow64 == nullptr) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return false;
  }
  const Handle check = duplicateHandle(process);
  if (!check) return false;  // duplicateHandle stored ERROR_INVALID_HANDLE_
  closeHandle(check);
  *wow64 = false;
  return true;
}

bool cpuid(uint32_t leaf, uint32_t regs[4]) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(leaf, &a, &b, &c, &d) == 0) return false;
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
  return true;
#else
  (void)leaf;
  (void)regs;
  return false;
#endif
}

bool computerName(std::u16string& name) {
  char host[256] = {};
  if (::gethostname(host, sizeof(host) - 1) != 0) host[0] = '\0';
  std::string h = host;
  h = h.substr(0, h.find('.'));
  name = utf8ToUtf16(h);
  if (name.empty()) {
    setLastError(win32::ERROR_FILE_NOT_FOUND_);
    return false;
  }
  return true;
}

bool userName(uint32_t format, std::u16string& name) {
  name.clear();
  if (format != name_format::kSamCompatible && format != name_format::kDisplay) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return false;
  }
  // An impersonating thread is asked about as the user it acts as, as GetUserNameEx answers.
  Token impersonated;
  const uid_t uid = threadToken(impersonated) ? static_cast<uid_t>(impersonated.uid) : ::geteuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384u);
  passwd entry{};
  passwd* found = nullptr;
  int rc;
  while ((rc = ::getpwuid_r(uid, &entry, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  if (rc != 0 || found == nullptr) {
    setLastError(win32::ERROR_NONE_MAPPED_);
    return false;
  }
  if (format == name_format::kDisplay) {
    std::string full = found->pw_gecos != nullptr ? found->pw_gecos : "";
    full = full.substr(0, full.find(','));
    name = utf8ToUtf16(full);
    if (name.empty()) {
      setLastError(win32::ERROR_NONE_MAPPED_);
      return false;
    }
    return true;
  }
  std::u16string host;
  if (!computerName(host)) host = u"localhost";
  name = host + u"\\" + utf8ToUtf16(found->pw_name);
  return true;
}

std::u16string userLanguageName() {
  std::string locale;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') {
      locale = v;
      break;
    }
  }
  return detail::languageNameForLocale(locale, kIso639Json);
}

namespace detail {

bool readProcessorCores(const std::string& cpuDir, std::vector<LogicalProcessorInformation>& out) {
  out.clear();
  std::string text;
  std::vector<uint32_t> online;
  if (!readFile(cpuDir + "/online", text) || !parseCpuList(text, online) || online.empty()) return false;
  // A core is the set of logical processors that share it; the first of them names it.
  std::map<uint32_t, uint64_t> cores;
  std::vector<uint32_t> siblings;
  for (uint32_t cpu : online) {
    const std::string file = cpuDir + "/cpu" + std::to_string(cpu) + "/topology/thread_siblings_list";
    if (!readFile(file, text) || !parseCpuList(text, siblings) || siblings.empty()) siblings = {cpu};
    const uint32_t first = *std::min_element(siblings.begin(), siblings.end());
    uint64_t& mask = cores[first];
    for (uint32_t s : siblings)
      if (std::find(online.begin(), online.end(), s) != online.end()) mask |= uint64_t{1} << (s % 64);
  }
  for (const auto& [first, mask] : cores) out.push_back(LogicalProcessorInformation{mask, kRelationProcessorCore});
  return true;
}

std::u16string languageNameForLocale(const std::string& locale, const std::string& isoJson) {
  const std::string code = locale.substr(0, locale.find_first_of("_.@"));
  if (code.empty() || code == "C" || code == "POSIX") return u"English";
  std::string text;
  if (readFile(isoJson, text)) {
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_object()) {
      for (const auto& [table, entries] : doc.items()) {
        if (!entries.is_array()) continue;
        for (const auto& e : entries) {
          if (!e.is_object()) continue;
          const bool match =
              jsonText(e, "alpha_2") == code || jsonText(e, "alpha_3") == code || jsonText(e, "bibliographic") == code;
          if (!match) continue;
          // "Spanish; Castilian" and "Greek, Modern (1453-)" name the language by their first word.
          std::string name = jsonText(e, "name");
          name = name.substr(0, name.find(';'));
          name = name.substr(0, name.find(','));
          if (!name.empty()) return utf8ToUtf16(name);
        }
      }
    }
  }
  return utf8ToUtf16(code);
}

void addSystemInfoExports(ExportTable& table) {
  table.add(u"KERNEL32.DLL", "IsWow64Process", reinterpret_cast<ProcAddress>(&isWow64Process));
  table.add(u"KERNEL32.DLL", "GetNativeSystemInfo", reinterpret_cast<ProcAddress>(&getNativeSystemInfo));
  table.add(u"KERNEL32.DLL", "GlobalMemoryStatusEx", reinterpret_cast<ProcAddress>(&globalMemoryStatus));
  table.add(u"KERNEL32.DLL", "GetLogicalProcessorInformation",
            reinterpret_cast<ProcAddress>(&getLogicalProcessorInformation));
}

}  // namespace detail
}  // namespace pal
