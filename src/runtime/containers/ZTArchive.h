// ZTArchive: the typed operations through which an object's serialize() writes or reads its
// payload. One serialize() serves both directions: serialize(x) forwards to read(x) while loading
// and to write(x) otherwise. Every operation leaves its outcome in the archive's result.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

class ISerializable;
class ZTArchiveContainer;
class ZTArchiveMemBlock;
class ZTArchiveResult;
class ZTArchiveString;
class ZTMemBlock;
class ZTMemberMap;
namespace container::value {
template <class T>
class CArray;
template <class T>
class CSet;
}  // namespace container::value

// The 25 kinds of value, in the archive's slot order.
#define ZT_ARCHIVE_KINDS(X)                            \
  X(container::value::CSet<ZTArchiveContainer>)       \
  X(container::value::CSet<ZTArchiveMemBlock>)        \
  X(container::value::CSet<ZTArchiveResult>)          \
  X(container::value::CSet<ZTArchiveString>)          \
  X(container::value::CSet<double>)                   \
  X(container::value::CSet<int64_t>)                  \
  X(container::value::CSet<bool>)                     \
  X(container::value::CSet<int32_t>)                  \
  X(container::value::CArray<ZTArchiveContainer>)     \
  X(container::value::CArray<ZTArchiveMemBlock>)      \
  X(container::value::CArray<ZTArchiveResult>)        \
  X(container::value::CArray<ZTArchiveString>)        \
  X(container::value::CArray<double>)                 \
  X(container::value::CArray<int64_t>)                \
  X(container::value::CArray<bool>)                   \
  X(container::value::CArray<int32_t>)                \
  X(ZTMemberMap)                                      \
  X(ISerializable)                                    \
  X(ZTMemBlock)                                       \
  X(ZTArchiveResult)                                  \
  X(ZTArchiveString)                                  \
  X(double)                                           \
  X(int64_t)                                          \
  X(bool)                                             \
  X(int32_t)

class ZTArchive {
 public:
#define ZT_ARCHIVE_WRITE(T) virtual ZTArchive& write(T& value) = 0;
  ZT_ARCHIVE_KINDS(ZT_ARCHIVE_WRITE)
#undef ZT_ARCHIVE_WRITE
#define ZT_ARCHIVE_READ(T) virtual ZTArchive& read(T& value) = 0;
  ZT_ARCHIVE_KINDS(ZT_ARCHIVE_READ)
#undef ZT_ARCHIVE_READ
#define ZT_ARCHIVE_SERIALIZE(T) \
  virtual ZTArchive& serialize(T& value) { return isLoading() ? read(value) : write(value); }
  ZT_ARCHIVE_KINDS(ZT_ARCHIVE_SERIALIZE)
#undef ZT_ARCHIVE_SERIALIZE

  virtual bool isLoading() const = 0;
  virtual void setResult(const ZTResult& result) = 0;
  virtual ZTResult& getResult() = 0;
  virtual ~ZTArchive();
};
