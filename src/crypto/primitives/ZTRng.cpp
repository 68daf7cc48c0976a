#include "crypto/primitives/ZTRng.h"

#include <openssl/rand.h>

#include <cstring>
#include <new>

#include "crypto/core/LibraryMgr.h"
#include "crypto/bigint/ZTBigIntFactory.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

ZTResult ZTRng::create(std::shared_ptr<ZTRng>& out) {
  std::shared_ptr<qelcrypto::openssl::LibraryMgr> manager = qelcrypto::openssl::LibraryMgr::getInstance();
  if (!manager->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTRng* rng = new (std::nothrow) ZTRng(std::move(manager));
  if (!rng) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  out.reset(rng);
  return ZTError::eNoError;
}

ZTRng::ZTRng(std::shared_ptr<qelcrypto::openssl::LibraryMgr> manager) : manager_(std::move(manager)) {}

ZTRng::~ZTRng() = default;

ZTResult ZTRng::fill(void* buffer, uint32_t count) {
  if (RAND_status() != 1)
    ztLog(ZTLogLevel::eWarning, nullptr, u"QELCrypto", u"OpenSSL PRNG has not been seeded with enough data");
  const int rc = RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(count));
  if (rc != 1) return ztResultAt(qelcrypto::openssl::errorResult(rc), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTRng::fillValue(void* value, uint32_t size) {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return fill(value, size);
}

ZTResult ZTRng::getUInt64(uint64_t& value) { return fillValue(&value, sizeof(value)); }

ZTResult ZTRng::getUInt32(uint32_t& value) { return fillValue(&value, sizeof(value)); }

ZTResult ZTRng::getUInt16(uint16_t& value) { return fillValue(&value, sizeof(value)); }

ZTResult ZTRng::getUInt8(uint8_t& value) { return fillValue(&value, sizeof(value)); }

ZTResult ZTRng::getBigInt(uint32_t size, std::shared_ptr<ZTBigInt>& out) {
  // The bytes become secrets (SRP exponents), so they are wiped with the block.
  ZTMemBlock block;
  block.setSecure(true);
  ZTMemWriter writer(&block);
  ZTResult r = getBytes(size, writer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::shared_ptr<ZTBigIntFactory> factory;
  r = ZTBigIntFactory::create(factory);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemReader reader(&block);
  r = factory->createFromBytes(reader, out);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTRng::getBytes(uint32_t count, ZTMemWriter& writer) {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (count > kMaxBytes) {
    ZTResult refused(ZTError::eBadParameter, u"Too many random bytes requested. Max allowed <%Iu>.  Actual <%Iu>. ",
                     static_cast<size_t>(kMaxBytes), static_cast<size_t>(count));
    ztResultAt(refused, ZT_HERE).logError();
    return ZTError::eBadParameter;
  }
  ZTResult r = writer.reserve(count);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (count == 0) {
    ztErrorAt(ZTError::eBadParameter, ZT_HERE).logError();
    return ZTError::eBadParameter;
  }
  uint8_t* at = writer.getWritePointer();
  std::memset(at, 0, count);
  r = fill(at, count);
  if (r.isError()) return r;
  r = writer.advance(count);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}
