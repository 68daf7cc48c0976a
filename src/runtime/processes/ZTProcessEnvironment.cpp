#include "runtime/processes/ZTProcessEnvironment.h"

ZTResult ZTProcessEnvironment::toStrings(std::vector<ZTString>& list) const {
  list.clear();
  for (const auto& [name, value] : variables_) {
    ZTString line;
    ZTResult r = line.format(u"%s=%s", name.c_str(), value.c_str());
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    list.push_back(line);
  }
  return ZTError::eNoError;
}

ZTResult ZTProcessEnvironment::getNames(std::vector<ZTString>& list) const {
  list.clear();
  for (const auto& entry : variables_) list.emplace_back(entry.first.c_str());
  return ZTError::eNoError;
}

ZTResult ZTProcessEnvironment::get(const ZTString& name, ZTString& value) const {
  auto it = variables_.find(name.c_str());
  if (it == variables_.end()) return ZTError::eNotFound;
  value = it->second;
  return ZTError::eNoError;
}

ZTResult ZTProcessEnvironment::set(const ZTString& name, const ZTString& value) {
  variables_[name.c_str()] = value;
  return ZTError::eNoError;
}

ZTResult ZTProcessEnvironment::remove(const ZTString& name) {
  variables_.erase(name.c_str());
  return ZTError::eNoError;
}

ZTResult ZTProcessEnvironment::add(const char16_t* line) {
  if (line == nullptr) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  const ZTString text(line);
  const int32_t equals = text.find(u"=");
  if (equals <= 0) return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
  const ZTString name = text.left(equals);
  ZTString trimmed(name);
  trimmed.trim(u" \n\r\t");
  if (trimmed != name) return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
  return set(name, text.substr(equals + 1));
}
