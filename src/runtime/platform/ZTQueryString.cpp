#include "runtime/platform/ZTQueryString.h"

#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTURLCoder.h"

namespace {

void logUpdateFailure() { ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Unexpected error in ZTQueryString::update()"); }

}  // namespace

ZTQueryString::ZTQueryString(const ZTString& text, bool decode) { update(text, decode); }

void ZTQueryString::update(const ZTString& text, bool decode) {
  ZTString rest(text);
  ZTString pair;
  while (!rest.empty()) {
    const int32_t amp = rest.find(u"&");
    if (amp < 0) {
      pair = rest;
      rest.clear();
    } else if (pair.assign(rest, amp).isError() || rest.remove(0, amp + 1).isError()) {
      logUpdateFailure();
      return;
    }

    const int32_t eq = pair.find(u"=");
    if (eq < 0) {
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - Search for = in query key-value pair failed (%s)",
            u"ZTQueryString::update()", pair.c_str());
      continue;
    }
    ZTString key = pair.left(eq);
    ZTString value = pair.substr(eq + 1);
    if (decode) {
      ZTString decodedKey, decodedValue;
      if (ZTURLCoder::decode(decodedKey, key).isError() || ZTURLCoder::decode(decodedValue, value).isError()) {
        logUpdateFailure();
        continue;
      }
      key = decodedKey;
      value = decodedValue;
    }
    map_[key] = value;
  }
}

ZTString ZTQueryString::encode(bool encode) const {
  ZTString out;
  ZTString key, value, entry;
  for (auto it = map_.begin(); it != map_.end(); ++it) {
    if (it->second.empty()) continue;
    bool ok = true;
    if (encode) {
      ok = !ZTURLCoder::encode(key, it->first, false).isError() && !ZTURLCoder::encode(value, it->second, false).isError();
    } else {
      key = it->first;
      value = it->second;
    }
    const bool last = std::next(it) == map_.end();
    ok = ok && !entry.format(last ? u"%s=%s" : u"%s=%s&", key.c_str(), value.c_str()).isError() &&
         !out.append(entry).isError();
    if (!ok) ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Unexpected error in ZTQueryString::encode()");
  }
  return out;
}

ZTResult ZTQueryString::getValue(const ZTString& key, ZTString& value) const {
  const auto it = map_.find(key);
  if (it == map_.end()) return ZTError::eNotFound;
  value = it->second;
  return ZTError::eNoError;
}

ZTResult ZTQueryString::getValue(const char16_t* key, ZTString& value) const {
  return getValue(ZTString(key != nullptr ? key : u""), value);
}

ZTString& ZTQueryString::operator[](const ZTString& key) { return map_[key]; }
