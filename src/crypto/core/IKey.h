// IKey: a key of the crypto layer, always held through a shared pointer.
#pragma once

#include <cstdint>

class IKey {
 public:
  static constexpr int32_t eSymmetric = 0;
  static constexpr int32_t eRSAPrivate = 1;
  static constexpr int32_t eRSAPublic = 2;

  virtual ~IKey() = default;
  virtual int32_t type() const = 0;
  virtual uint32_t sizeBytes() const = 0;
};
