/*
 * Turns numbered text lines into a table of UTF-16 strings and looks them up by id. load reads the
 * whole file and passes it to fromText, which checks each id, undoes the escapes and converts the
 * text; one bad line discards the entire module. processModule does this once for the running
 * executable and keeps the result.
 */
#include "pal/text/PalResources.h"

#include "pal/base/PalLastError.h"
#include "pal/process/PalProcessInfo.h"
#include "pal/text/PalText.h"
#include "pal/base/PalTypes.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace pal {
namespace {

// False for an unknown escape or a backslash at the end; out then holds a partial text that must
// not be used.
bool unescape(const std::string& in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out.push_back(in[i]);
      continue;
    }
    if (++i == in.size()) return false;
    switch (in[i]) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '\\': out.push_back('\\'); break;
      default: return false;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<ResourceModule> ResourceModule::fromText(const std::string& text, std::string* error) {
  auto module = std::make_unique<ResourceModule>();
  std::istringstream lines(text);
  std::string line, value;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    uint64_t id = 0;
    // Ten digits at most fit in 64 bits without overflow, so 4294967296 is read correctly and then
    // refused by the 32-bit range check.
    bool ok = eq != std::string::npos && eq > 0 && eq <= 10;
    for (size_t i = 0; ok && i < eq; ++i) {
      ok = line[i] >= '0' && line[i] <= '9';
      id = id * 10 + static_cast<uint64_t>(line[i] - '0');
    }
    ok = ok && id <= 0xFFFFFFFFu && unescape(line.substr(eq + 1), value);
    if (!ok) {
      if (error) *error = "malformed resource line " + std::to_string(number);
      return nullptr;
    }
    // A repeated id replaces the earlier text.
    module->strings_[static_cast<uint32_t>(id)] = utf8ToUtf16(value);
  }
  return module;
}

std::unique_ptr<ResourceModule> ResourceModule::load(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    setLastError(win32::ERROR_MOD_NOT_FOUND_);
    return nullptr;
  }
  std::ostringstream all;
  all << in.rdbuf();
  auto module = fromText(all.str(), error);
  if (module) module->path_ = path;
  if (!module) setLastError(win32::ERROR_BAD_EXE_FORMAT_);
  return module;
}

const ResourceModule* ResourceModule::processModule() {
  // A malformed file also ends in an empty module, so the pointer is never null; the static runs
  // the load once, even with several first callers.
  static const std::unique_ptr<ResourceModule> module = [] {
    std::unique_ptr<ResourceModule> m;
    if (!executablePath().empty()) m = load(executablePath() + ".strings");
    return m ? std::move(m) : std::make_unique<ResourceModule>();
  }();
  return module.get();
}

const std::u16string* ResourceModule::find(uint32_t id) const {
  const auto it = strings_.find(id);
  return it == strings_.end() ? nullptr : &it->second;
}

}  // namespace pal
