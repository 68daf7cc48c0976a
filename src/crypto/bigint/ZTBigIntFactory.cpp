/*
 * Makes big integers in two steps: create supplies an object when the pointer is empty, then the
 * matching ZTBigInt parser fills it.
 */
#include "crypto/bigint/ZTBigIntFactory.h"

#include <new>

ZTResult ZTBigIntFactory::create(std::shared_ptr<ZTBigIntFactory>& out) {
  ZTBigIntFactory* factory = new (std::nothrow) ZTBigIntFactory();
  if (!factory) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  // Replaces any factory the pointer held, unlike the number form of create, which keeps an
  // existing object.
  out.reset(factory);
  return ZTError::eNoError;
}

ZTResult ZTBigIntFactory::create(ZTBigInt::Ptr& out) {
  ZTResult r = ZTBigInt::create(out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTBigIntFactory::createFromBytes(ZTMemReader& reader, ZTBigInt::Ptr& out) {
  ZTResult r = create(out);
  // Parsing comes after creation, so if it fails, a pointer that was empty now holds an object.
  // Callers must go by the result, not by whether out is set.
  if (!r.isError()) r = out->fromBytes(reader);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTBigIntFactory::createFromHexString(const ZTNarrowStringBase& text, ZTBigInt::Ptr& out) {
  ZTResult r = create(out);
  if (!r.isError()) r = out->fromHexString(text);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTBigIntFactory::createFromDecimalString(const ZTNarrowStringBase& text, ZTBigInt::Ptr& out) {
  ZTResult r = create(out);
  if (!r.isError()) r = out->fromDecimalString(text);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTBigIntFactory::createFromBase64String(const ZTNarrowStringBase& text, ZTBigInt::Ptr& out) {
  ZTResult r = create(out);
  if (!r.isError()) r = out->fromBase64String(text);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
