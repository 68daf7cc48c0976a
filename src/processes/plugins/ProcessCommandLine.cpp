#include "processes/plugins/ProcessCommandLine.h"

#include <mutex>

#include "pal/process/PalProcessInfo.h"

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

struct Parameters {
  std::mutex lock;
  bool read = false;
  ZTQueryString values;
};

Parameters& parameters() {
  static Parameters p;
  return p;
}

}  // namespace

ZTString commandLineParameterText(const ZTString& commandLine) {
  const char16_t* text = commandLine.c_str();
  const int32_t length = commandLine.length();
  int32_t at = 0;
  bool quoted = false;
  for (; at < length; ++at) {
    if (text[at] == u'"') quoted = !quoted;
    else if (text[at] == u' ' && !quoted) break;
  }
  while (at < length && isBlank(text[at])) ++at;
  int32_t end = length;
  while (at < end && text[at] == u'"') ++at;
  while (end > at && text[end - 1] == u'"') --end;
  ZTString rest;
  rest.assign(text + at, end - at);
  return rest;
}

ZTQueryString commandLineParameters(const ZTString& commandLine) {
  return ZTQueryString(commandLineParameterText(commandLine), true);
}

ZTString processCommandLine() { return ZTString(pal::ownCommandLine().c_str()); }

ZTQueryString processQueryString() {
  Parameters& p = parameters();
  std::lock_guard<std::mutex> g(p.lock);
  if (!p.read) {
    const auto& arguments = pal::commandLineArguments();
    for (size_t i = 1; i < arguments.size(); ++i) {
      if (arguments[i].find(u'=') != std::u16string::npos) p.values.update(ZTString(arguments[i].c_str()), true);
    }
    p.read = true;
  }
  return p.values;
}

ZTString processParameter(const char16_t* key) {
  ZTString value;
  if (processQueryString().getValue(key, value).isError()) value.clear();
  return value;
}

void setProcessQueryString(const ZTString& text) {
  Parameters& p = parameters();
  std::lock_guard<std::mutex> g(p.lock);
  p.read = true;
  p.values = ZTQueryString(text, true);
}
