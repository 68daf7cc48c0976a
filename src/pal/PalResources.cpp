#include "pal/PalResources.h"

#include "pal/PalProcessInfo.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace pal {
namespace {

// Standard UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string decodeUtf8(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b <= 0xF4) {
      len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      if (i + len <= s.size()) {
        cp = b & (0xFF >> (len + 1));
        bool ok = true;
        for (size_t k = 1; k < len && ok; ++k) {
          const unsigned char c = static_cast<unsigned char>(s[i + k]);
          ok = (c & 0xC0) == 0x80;
          cp = (cp << 6) | (c & 0x3F);
        }
        const uint32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (!ok || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
          cp = 0xFFFD;
          len = 1;
        }
      } else {
        len = 1;
      }
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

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
    module->strings_[static_cast<uint32_t>(id)] = decodeUtf8(value);
  }
  return module;
}

std::unique_ptr<ResourceModule> ResourceModule::load(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return nullptr;
  }
  std::ostringstream all;
  all << in.rdbuf();
  auto module = fromText(all.str(), error);
  if (module) module->path_ = path;
  return module;
}

const ResourceModule* ResourceModule::processModule() {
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
