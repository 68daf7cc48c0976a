// ZTBigIntFactory: makes big integers, empty or from bytes or text. On a pointer that already
// holds a big integer the create operations give that object its new value (its secure flag
// stays).
#pragma once

#include <memory>

#include "crypto/bigint/ZTBigInt.h"

class ZTBigIntFactory {
 public:
  static ZTResult create(std::shared_ptr<ZTBigIntFactory>& out);

  virtual ~ZTBigIntFactory() = default;

  virtual ZTResult create(ZTBigInt::Ptr& out);
  virtual ZTResult createFromBytes(ZTMemReader& reader, ZTBigInt::Ptr& out);
  virtual ZTResult createFromHexString(const ZTNarrowStringBase& text, ZTBigInt::Ptr& out);
  virtual ZTResult createFromDecimalString(const ZTNarrowStringBase& text, ZTBigInt::Ptr& out);
  virtual ZTResult createFromBase64String(const ZTNarrowStringBase& text, ZTBigInt::Ptr& out);
};
