/*
 * Implements the big integer on OpenSSL's BIGNUM. Arithmetic checks the library state and the
 * operands, computes into a scratch number and hands it to store, which makes or reuses the result
 * object. Hexadecimal and base64 text pass through the unsigned byte form in both directions,
 * while decimal text goes straight to OpenSSL and so keeps the sign. Each object owns a BN_CTX
 * that even const operations use as working space. The library must be initialized before a number
 * is made and stay so until it is destroyed.
 */
#include "crypto/bigint/ZTBigInt.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <cstring>
#include <new>

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/LibraryMgr.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTString.h"

using qelcrypto::openssl::errorResult;
using qelcrypto::openssl::LibraryMgr;

namespace {

// Results are computed into a scratch number first, so that a result object that is also an
// operand is read whole before it is overwritten. Scratch values may be secrets: wiped on free.
struct ClearFree {
  // BN_clear_free overwrites the digits before releasing them; plain BN_free would leave
  // intermediate results in freed memory.
  void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
using Scratch = std::unique_ptr<BIGNUM, ClearFree>;

// 8-bit text as 16-bit text for the block's parsers; wiped afterwards when `secure`.
ZTResult widen(const ZTNarrowStringBase& text, bool secure, ZTString& out) {
  // The flag is set before the text is converted, so the string is already marked secure when the
  // characters arrive.
  out.setSecure(secure);
  return out.fromUTF8(text.data() ? text.data() : "", text.byteLength());
}

}  // namespace

ZTResult ZTBigInt::create(Ptr& out) {
  std::shared_ptr<LibraryMgr> manager = LibraryMgr::getInstance();
  if (!manager->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // An existing object keeps its value and secure flag here; store and the factory rely on this to
  // write into the caller's object.
  if (out) return ZTError::eNoError;
  BN_CTX* context = BN_CTX_new();
  BIGNUM* value = BN_new();
  // Nothing is constructed unless both allocations succeeded. From then on the object owns context
  // and value; on failure they are freed here, and both free functions accept null.
  ZTBigInt* made = context && value ? new (std::nothrow) ZTBigInt(std::move(manager), context, value) : nullptr;
  if (!made) {
    BN_CTX_free(context);
    BN_free(value);
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  out.reset(made);
  return ZTError::eNoError;
}

ZTBigInt::ZTBigInt(std::shared_ptr<LibraryMgr> manager, BN_CTX* context, BIGNUM* value)
    : manager_(std::move(manager)), secure_(true), context_(context), value_(value) {}

ZTBigInt::~ZTBigInt() {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  // The flag is read at destruction, so the last setSecure call decides whether the digits are
  // wiped.
  if (secure_)
    BN_clear_free(value_);
  else
    BN_free(value_);
  BN_CTX_free(context_);
}

uint32_t ZTBigInt::sizeBytes() const {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  // Rounds the bit length up to whole bytes: 255 gives 1 and 256 gives 2. The sign does not count.
  const int bytes = BN_num_bytes(value_);
  if (bytes < 0) {
    errorResult(0).logError(u"%s - Failed call to OpenSSL", ztMakeLocation(__func__, u"" __FILE__, __LINE__).c_str());
    return 0;
  }
  return static_cast<uint32_t>(bytes);
}

ZTResult ZTBigInt::toBytes(ZTMemWriter& writer) const {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const uint32_t n = sizeBytes();
  if (n > 2147483647u) return ztErrorAt(ZTError::eTooLong, ZT_HERE);
  // OpenSSL gives zero a length of 0, so its single 00 byte is written by hand. The value 256
  // takes the path below and gives 01 00.
  if (n == 0) {
    ZTResult r = writer.writeUInt8(0);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  // BN_bn2bin writes through a raw pointer and checks no capacity, so room for all n bytes must be
  // reserved first.
  ZTResult r = writer.reserve(n);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (BN_bn2bin(value_, writer.getWritePointer()) != static_cast<int>(n))
    return ztErrorAt(ZTError::eVerifyFailed, ZT_HERE);
  // The bytes went in behind the writer's back; advancing moves its position past them.
  r = writer.advance(n, true);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTBigInt::bytesAsText(bool base64, ZTNarrowStringBase& out) const {
  ZTMemBlock block;
  // Block and text both take over this number's secure flag, so the intermediate copies are
  // treated like the value itself.
  block.setSecure(secure_);
  ZTMemWriter writer(&block);
  ZTResult r = toBytes(writer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTString text(secure_);
  r = base64 ? block.toBase64(text) : block.toHex(text);
  if (!r.isError()) r = out.assign(text);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTBigInt::toHexString(ZTNarrowStringBase& out) const { return bytesAsText(false, out); }

ZTResult ZTBigInt::toDecimalString(ZTNarrowStringBase& out) const {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  char* text = BN_bn2dec(value_);
  if (!text) return ztResultAt(errorResult(0), ZT_HERE);
  const size_t length = std::strlen(text);
  // The result is held back, not returned at once, because the buffer from OpenSSL must be freed
  // on failure too.
  ZTResult r = out.assign(text, static_cast<int32_t>(length), -1);
  if (secure_)
    OPENSSL_clear_free(text, length);
  else
    OPENSSL_free(text);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTBigInt::toBase64String(ZTNarrowStringBase& out) const { return bytesAsText(true, out); }

ZTResult ZTBigInt::fromBytes(ZTMemReader& reader) {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const uint32_t count = reader.remaining();
  // BN_bin2bn takes its length as an int, so a larger count would not survive the cast.
  if (count > 2147483647u) return ztErrorAt(ZTError::eTooLong, ZT_HERE);
  if (!BN_bin2bn(reader.getReadPointer(), static_cast<int>(count), value_)) return ztResultAt(errorResult(0), ZT_HERE);
  // The conversion read through the raw pointer, so the reader is moved on separately and ends
  // with nothing remaining.
  ZTResult r = reader.skip(count);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTBigInt::readBlock(const ZTMemBlock& block) {
  ZTMemReader reader(&block);
  ZTResult r = fromBytes(reader);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTBigInt::fromHexString(const ZTNarrowStringBase& text) {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTString wide;
  ZTResult r = widen(text, secure_, wide);
  // The block parser needs two digits for each byte. "ABC" becomes "0ABC", read as bytes 0A BC,
  // which is 2748.
  if (!r.isError() && wide.length() % 2 != 0) r = wide.prepend(u"0");
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemBlock block;
  block.setSecure(secure_);
  r = block.fromHex(wide);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return readBlock(block);
}

ZTResult ZTBigInt::fromDecimalString(const ZTNarrowStringBase& text) {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // BN_dec2bn reuses the number it is pointed to when that is not null, so value_ is filled in
  // place. The text "12x" gives 12.
  BIGNUM* target = value_;
  // The parser stops at the first non-digit and answers how many characters it took: 0 for an
  // empty text or one that starts with neither "-" nor a digit.
  if (!text.data() || BN_dec2bn(&target, text.data()) == 0) return ztResultAt(errorResult(0), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTBigInt::fromBase64String(const ZTNarrowStringBase& text) {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTString wide;
  ZTResult r = widen(text, secure_, wide);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemBlock block;
  block.setSecure(secure_);
  r = block.fromBase64(wide);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return readBlock(block);
}

// Last step of each arithmetic operation. The source must be a separate scratch number, since
// result may be this object or an operand. An existing result keeps its secure flag.
ZTResult ZTBigInt::store(const BIGNUM* from, Ptr& result) {
  ZTResult r = create(result);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (!BN_copy(result->value_, from)) return ztResultAt(errorResult(0), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTBigInt::add(const ConstPtr& operand, Ptr& result) const {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!operand) return ztErrorAt(ZTError::eBadParameter, u"The first parameter cannot be NULL", ZT_HERE);
  Scratch sum(BN_new());
  if (!sum || !BN_add(sum.get(), value_, operand->value_)) return ztResultAt(errorResult(0), ZT_HERE);
  return store(sum.get(), result);
}

ZTResult ZTBigInt::subtract(const ConstPtr& operand, Ptr& result) const {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!operand) return ztErrorAt(ZTError::eBadParameter, u"The first BigInt parameter cannot be NULL", ZT_HERE);
  Scratch difference(BN_new());
  if (!difference || !BN_sub(difference.get(), value_, operand->value_)) return ztResultAt(errorResult(0), ZT_HERE);
  return store(difference.get(), result);
}

ZTResult ZTBigInt::multiply(const ConstPtr& operand, Ptr& result) const {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!operand) return ztErrorAt(ZTError::eBadParameter, u"The first BigInt parameter cannot be NULL", ZT_HERE);
  Scratch product(BN_new());
  if (!product || !BN_mul(product.get(), value_, operand->value_, context_)) return ztResultAt(errorResult(0), ZT_HERE);
  return store(product.get(), result);
}

ZTResult ZTBigInt::divide(const ConstPtr& divisor, Ptr& quotient, Ptr& remainder) const {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!divisor) return ztErrorAt(ZTError::eBadParameter, u"The first BigInt parameter cannot be NULL", ZT_HERE);
  Scratch q(BN_new());
  Scratch rem(BN_new());
  // BN_div fails on a zero divisor, and neither output is touched then. For -7 divided by 2 the
  // quotient is -3 and the remainder -1.
  if (!q || !rem || !BN_div(q.get(), rem.get(), value_, divisor->value_, context_))
    return ztResultAt(errorResult(0), ZT_HERE);
  ZTResult r = store(q.get(), quotient);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = store(rem.get(), remainder);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTBigInt::mod(const ConstPtr& divisor, Ptr& result) const {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!divisor) return ztErrorAt(ZTError::eBadParameter, u"The first BigInt parameter cannot be NULL", ZT_HERE);
  Scratch rem(BN_new());
  // The null first argument tells BN_div that no quotient is wanted.
  if (!rem || !BN_div(nullptr, rem.get(), value_, divisor->value_, context_)) return ztResultAt(errorResult(0), ZT_HERE);
  return store(rem.get(), result);
}

ZTResult ZTBigInt::modExp(const ConstPtr& exponent, const ConstPtr& modulus, Ptr& result) const {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!exponent) return ztErrorAt(ZTError::eBadParameter, u"The exponent may not be NULL", ZT_HERE);
  if (!modulus) return ztErrorAt(ZTError::eBadParameter, u"The modulus may not be NULL", ZT_HERE);
  Scratch power(BN_new());
  if (!power) return ztResultAt(errorResult(0), ZT_HERE);
  int rc = 0;
  // OpenSSL's constant-time exponentiation works only with an odd modulus and reports an error for
  // an even one, so an even modulus takes the ordinary path.
  if (exponent->secure_ && BN_is_odd(modulus->value_)) {
    // A secret exponent (an SRP secret) must not show in the time taken.
    Scratch secret(BN_dup(exponent->value_));
    if (!secret) return ztResultAt(errorResult(0), ZT_HERE);
    // The flag is set on a copy because the exponent is const and the flag would otherwise stay on
    // the caller's number. The copy is wiped when it leaves scope.
    BN_set_flags(secret.get(), BN_FLG_CONSTTIME);
    rc = BN_mod_exp(power.get(), value_, secret.get(), modulus->value_, context_);
  } else {
    rc = BN_mod_exp(power.get(), value_, exponent->value_, modulus->value_, context_);
  }
  if (!rc) return ztResultAt(errorResult(0), ZT_HERE);
  return store(power.get(), result);
}

bool ZTBigInt::equals(const ConstPtr& other) const {
  QELCRYPTO_ASSERT(other);
  QELCRYPTO_ASSERT(manager_->isInitialized());
  // Compares sign and magnitude; the secure flags play no part.
  return BN_cmp(value_, other->value_) == 0;
}

bool ZTBigInt::isZero() const { return BN_is_zero(value_); }

bool ZTBigInt::isOne() const { return BN_is_one(value_); }

namespace qelcrypto::openssl {

// Goes through the byte form, so the target receives the magnitude. The temporary block is marked
// secure whatever the source's own flag says.
ZTResult toBIGNUM(const ZTBigInt::ConstPtr& from, BIGNUM** target) {
  if (!LibraryMgr::getInstance()->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!from || !target) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  ZTMemBlock bytes;
  bytes.setSecure(true);
  ZTMemWriter writer(&bytes);
  ZTResult r = from->toBytes(writer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // A non-null *target is overwritten in place; a null one makes BN_bin2bn allocate a number that
  // the caller must free. The cast fits because toBytes refuses longer values.
  BIGNUM* made = BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), *target);
  if (!made) return ztResultAt(errorResult(0), ZT_HERE);
  *target = made;
  return ZTError::eNoError;
}

}  // namespace qelcrypto::openssl
