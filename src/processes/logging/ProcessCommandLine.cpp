#include "processes/logging/ProcessCommandLine.h"

#include <mutex>

#include "pal/process/PalProcessInfo.h"

namespace {

struct Parameters {
  std::mutex lock;
  bool read = false;
  ZTQueryString values;
};

Parameters& parameters() {
  static Parameters p;
  return p;
}

// Under the lock.
void readOnce(Parameters& p) {
  if (p.read) return;
  p.read = true;
  const auto& arguments = pal::commandLineArguments();
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i].find(u'=') == std::u16string::npos) continue;
    p.values.update(ZTString(arguments[i].c_str()), true);
  }
}

}  // namespace

ZTQueryString processQueryString() {
  Parameters& p = parameters();
  std::lock_guard<std::mutex> g(p.lock);
  readOnce(p);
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
