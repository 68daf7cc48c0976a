#include "processes/logging/LogStatDb.h"

#include <mutex>

namespace {

struct Lookup {
  std::mutex lock;
  StatDbLookup find;
};

Lookup& lookup() {
  static Lookup l;
  return l;
}

}  // namespace

void setStatDbLookup(StatDbLookup find) {
  Lookup& l = lookup();
  std::lock_guard<std::mutex> g(l.lock);
  l.find = std::move(find);
}

ZTResult makeStatDbRow(int32_t format, int32_t type, const int32_t* values, int32_t count, ZTContainer& row) {
  ZTResult r = row.setInt32(u"Format", format);
  if (!r.isError()) r = row.setInt32(u"Type", type);
  for (int32_t i = 1; i <= count && values && !r.isError(); ++i) {
    ZTString name;
    name.format(u"Value%d", i);
    r = row.setInt32(name.c_str(), values[i - 1]);
  }
  return r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError);
}

ZTResult logStatDb(int32_t format, int32_t type, const int32_t* values, int32_t count) {
  StatDbLookup find;
  {
    Lookup& l = lookup();
    std::lock_guard<std::mutex> g(l.lock);
    find = l.find;
  }
  if (!find) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  std::shared_ptr<IStatDbSink> service;
  ZTResult r = find(service);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (!service) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  ZTContainer row;
  r = makeStatDbRow(format, type, values, count, row);
  if (r.isError()) return r;
  return service->logStatDb(row, 0);
}
