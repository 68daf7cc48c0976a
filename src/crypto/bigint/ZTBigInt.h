// ZTBigInt: the crypto layer's signed arbitrary-precision integer over the library's BIGNUM.
//
// Always held through shared pointers. Operations write their result into a big integer given by
// shared pointer, making one when it is empty and otherwise replacing only its value (even when
// it is this object or an operand). The byte form is the magnitude, unsigned big-endian, with no
// leading zero bytes; zero is the single byte 00. A new big integer is zero and secure: a secure
// value is wiped when freed and its text conversions go through wiped blocks. One object is used
// by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTResult.h"

typedef struct bignum_st BIGNUM;
typedef struct bignum_ctx BN_CTX;

namespace qelcrypto::openssl {
class LibraryMgr;
}
class ZTMemReader;
class ZTMemWriter;
class ZTNarrowStringBase;

class ZTBigInt {
 public:
  using Ptr = std::shared_ptr<ZTBigInt>;
  using ConstPtr = std::shared_ptr<const ZTBigInt>;

  // Makes a zero into an empty pointer; a pointer that holds one already is kept as it is.
  static ZTResult create(Ptr& out);

  virtual ~ZTBigInt();
  ZTBigInt(const ZTBigInt&) = delete;
  ZTBigInt& operator=(const ZTBigInt&) = delete;

  virtual ZTResult toBytes(ZTMemWriter& writer) const;
  // Upper-case hexadecimal of the byte form ("00" for zero).
  virtual ZTResult toHexString(ZTNarrowStringBase& out) const;
  // With a leading "-" for a negative value.
  virtual ZTResult toDecimalString(ZTNarrowStringBase& out) const;
  // Base64 of the byte form, one line.
  virtual ZTResult toBase64String(ZTNarrowStringBase& out) const;
  // Everything left in the reader, as an unsigned number; no bytes give zero.
  virtual ZTResult fromBytes(ZTMemReader& reader);
  // Either case; an odd length reads as if a "0" led it.
  virtual ZTResult fromHexString(const ZTNarrowStringBase& text);
  // An optional "-", then digits up to the first other character.
  virtual ZTResult fromDecimalString(const ZTNarrowStringBase& text);
  virtual ZTResult fromBase64String(const ZTNarrowStringBase& text);
  // Bytes of the magnitude; 0 for zero.
  virtual uint32_t sizeBytes() const;

  virtual ZTResult multiply(const ConstPtr& operand, Ptr& result) const;
  // Truncated division: the quotient rounds towards zero, the remainder takes this value's sign.
  virtual ZTResult divide(const ConstPtr& divisor, Ptr& quotient, Ptr& remainder) const;
  virtual ZTResult add(const ConstPtr& operand, Ptr& result) const;
  virtual ZTResult subtract(const ConstPtr& operand, Ptr& result) const;
  // The remainder of divide (negative for a negative value).
  virtual ZTResult mod(const ConstPtr& divisor, Ptr& result) const;
  // In [0, modulus), a negative or large base reduced first.
  virtual ZTResult modExp(const ConstPtr& exponent, const ConstPtr& modulus, Ptr& result) const;

  virtual bool equals(const ConstPtr& other) const;
  virtual bool isZero() const;
  virtual bool isOne() const;
  virtual void setSecure(bool secure) { secure_ = secure; }
  virtual bool isSecure() const { return secure_; }

 private:
  ZTBigInt(std::shared_ptr<qelcrypto::openssl::LibraryMgr> manager, BN_CTX* context, BIGNUM* value);
  // Makes `result` when empty and copies `from` into its value.
  static ZTResult store(const BIGNUM* from, Ptr& result);
  ZTResult readBlock(const class ZTMemBlock& block);
  // The byte form as upper-case hexadecimal or as base64.
  ZTResult bytesAsText(bool base64, ZTNarrowStringBase& out) const;

  std::shared_ptr<qelcrypto::openssl::LibraryMgr> manager_;
  bool secure_;
  BN_CTX* context_;
  BIGNUM* value_;
};

namespace qelcrypto::openssl {
// Copies a big integer into a library number, making one when *target is null.
ZTResult toBIGNUM(const ZTBigInt::ConstPtr& from, BIGNUM** target);
}  // namespace qelcrypto::openssl
