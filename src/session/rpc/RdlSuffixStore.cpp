#include "session/rpc/RdlSuffixStore.h"

#include "net/core/DOdivLibrary.h"
#include "runtime/registry/ZTClearEntry.h"

namespace comm::session::rpc {

namespace {

constexpr const char16_t* kSuffixValue = u"Suffix";

}  // namespace

ZTResult CRdlSuffixStore::keyPath(int32_t context, ZTString& path, int32_t& hive) const {
  ZTString root;
  if (!dodiv::DOdivLibrary::getProductRoot(libraryContext_, root, hive) || root.empty())
    return ZTResult(ZTError::eNotFound, u"%s - no registry base path", u"CRdlSuffixStore::keyPath()");
  path = ZTString::formatFromString(u"%s/RDL/%d", root.c_str(), context);
  return ZTError::eNoError;
}

ZTResult CRdlSuffixStore::load(int32_t context, ZTString& suffix) {
  suffix = ZTString();
  ZTString path;
  int32_t hive = 0;
  const ZTResult r = keyPath(context, path, hive);
  if (r.isError()) return r;
  ZTClearEntry entry(path, hive, 0);
  if (entry.valueExists(kSuffixValue).getCode() != ZTStatus::eYes) return ZTError::eNoError;
  const ZTResult read = entry.readString(kSuffixValue, suffix, u"");
  return read.isError() ? ztResultAt(read, ZT_HERE) : ZTResult(ZTError::eNoError);
}

ZTResult CRdlSuffixStore::save(int32_t context, const ZTString& suffix) {
  ZTString path;
  int32_t hive = 0;
  const ZTResult r = keyPath(context, path, hive);
  if (r.isError()) return r;
  ZTClearEntry entry(path, hive, 0);
  const ZTResult written = entry.writeString(kSuffixValue, suffix.c_str());
  return written.isError() ? ztResultAt(written, ZT_HERE) : ZTResult(ZTError::eNoError);
}

}  // namespace comm::session::rpc
