// ZTRng: the system's random source, over the library's generator. Shareable between threads:
// each call goes to the library's own thread-safe generator.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTResult.h"

namespace qelcrypto::openssl {
class LibraryMgr;
}
class ZTBigInt;
class ZTMemWriter;

class ZTRng {
 public:
  // The largest getBytes request.
  static constexpr uint32_t kMaxBytes = 268435455;

  // ePreconditionFailed while the library is not ready.
  static ZTResult create(std::shared_ptr<ZTRng>& out);

  explicit ZTRng(std::shared_ptr<qelcrypto::openssl::LibraryMgr> manager);
  virtual ~ZTRng();

  // The bytes land in the value as they come, so the value has no byte order of its own.
  virtual ZTResult getUInt64(uint64_t& value);
  virtual ZTResult getUInt32(uint32_t& value);
  virtual ZTResult getUInt16(uint16_t& value);
  virtual ZTResult getUInt8(uint8_t& value);
  // `size` random bytes read as an unsigned big-endian number (shorter when leading bytes are 0).
  virtual ZTResult getBigInt(uint32_t size, std::shared_ptr<ZTBigInt>& out);
  // Appends `count` random bytes (1 to kMaxBytes) at the writer. A refused count is logged here
  // and answered as a bare eBadParameter; on any failure the writer does not move.
  virtual ZTResult getBytes(uint32_t count, ZTMemWriter& writer);

 private:
  ZTResult fill(void* buffer, uint32_t count);
  ZTResult fillValue(void* value, uint32_t size);

  std::shared_ptr<qelcrypto::openssl::LibraryMgr> manager_;
};
