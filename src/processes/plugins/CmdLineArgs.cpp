#include "processes/plugins/CmdLineArgs.h"

#include <string>

#include "runtime/core/ZTURLCoder.h"
#include "runtime/files/ZTFile.h"

namespace {

bool isSpace(char16_t c) { return c <= 0x20; }

ZTString toZT(std::u16string_view s) {
  ZTString out;
  // An empty view may have no data, and a null text would assign "(null)".
  if (!s.empty()) out.assign(s.data(), static_cast<int32_t>(s.size()));
  return out;
}

}  // namespace

void CmdLineArgs::parse(const ZTString& text) {
  const std::u16string_view all(text.c_str(), static_cast<size_t>(text.length()));
  size_t at = 0;
  while (at < all.size()) {
    while (at < all.size() && isSpace(all[at])) ++at;
    if (at == all.size()) break;
    // Quotes toggle and stay in the token; an unterminated one runs to the end.
    const size_t begin = at;
    bool inQuotes = false;
    for (; at < all.size(); ++at) {
      if (all[at] == u'"') inQuotes = !inQuotes;
      else if (!inQuotes && isSpace(all[at])) break;
    }
    parseToken(all.substr(begin, at - begin));
  }
}

void CmdLineArgs::parseToken(std::u16string_view token) {
  bool quoted = false;
  if (token.size() > 1 && token.front() == u'"' && token.back() == u'"') {
    quoted = true;
    token = token.substr(1, token.size() - 2);
  }
  if (trim_) {
    while (!token.empty() && isSpace(token.front())) token.remove_prefix(1);
    while (!token.empty() && isSpace(token.back())) token.remove_suffix(1);
  }
  int32_t prefix = CmdLineArg::kNone;
  if (!token.empty()) {
    if (token.front() == u'+') prefix = CmdLineArg::kPlus;
    else if (token.front() == u'-') prefix = CmdLineArg::kMinus;
    else if (token.front() == u'/') prefix = CmdLineArg::kSlash;
    if (prefix != CmdLineArg::kNone) token.remove_prefix(1);
  }
  const size_t split = token.find(separator_);
  const std::u16string_view key = token.substr(0, split);
  const std::u16string_view value = split == std::u16string_view::npos ? std::u16string_view() : token.substr(split + 1);
  set(toZT(key), toZT(value), prefix, quoted);
}

const CmdLineArg* CmdLineArgs::find(const ZTString& key) const {
  const auto it = args_.find(key);
  return it == args_.end() ? nullptr : &it->second;
}

bool CmdLineArgs::remove(const ZTString& key) { return args_.erase(key) > 0; }

const CmdLineArg& CmdLineArgs::set(const ZTString& key, const ZTString& value, int32_t prefix, bool quoted) {
  CmdLineArg& arg = args_[key];
  arg = CmdLineArg{key, value, prefix, quoted};
  return arg;
}

ZTString CmdLineArgs::toCommandLine() const {
  std::u16string out;
  for (const auto& [key, arg] : args_) {
    if (!out.empty()) out += u' ';
    if (arg.quoted) out += u'"';
    if (arg.prefix == CmdLineArg::kMinus) out += u'-';
    else if (arg.prefix == CmdLineArg::kSlash) out += u'/';
    else if (arg.prefix == CmdLineArg::kPlus) out += u'+';
    out.append(key.c_str(), static_cast<size_t>(key.length()));
    if (!arg.value.empty()) {
      out += separator_;
      out.append(arg.value.c_str(), static_cast<size_t>(arg.value.length()));
    }
    if (arg.quoted) out += u'"';
  }
  return toZT(out);
}

ZTString CmdLineArgs::toQueryString(bool skipEmpty, bool quote) const {
  ZTString out;
  for (const auto& [key, arg] : args_) {
    if (skipEmpty && arg.value.empty()) continue;
    ZTString encodedKey, encodedValue;
    ZTURLCoder::encode(encodedKey, key);
    ZTURLCoder::encode(encodedValue, arg.value);
    if (!out.empty()) out.append(u"&");
    out.append(encodedKey);
    out.append(u"=");
    out.append(encodedValue);
  }
  if (quote && !out.empty()) {
    out.prepend(u"\"");
    out.append(u"\"");
  }
  return out;
}

void CmdLineArgs::removePlaceholders() {
  for (auto it = args_.begin(); it != args_.end();) {
    const ZTString& v = it->second.value;
    bool onlyX = v.length() >= 2;
    for (int32_t i = 0; onlyX && i < v.length(); ++i) onlyX = v.charAt(i) == u'x';
    it = onlyX ? args_.erase(it) : std::next(it);
  }
}

ZTResult CmdLineArgs::readOptionsFile(const ZTString& path, ZTString& line) {
  ZTFile file;
  ZTResult r = file.open(path, ZTFileAccess::eRead, ZTFileDisposition::eOpenExisting, 0, ZTFileShare::eRead);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = file.readLine(line);
  file.close();
  ZTFile::remove(path);
  return r;
}
