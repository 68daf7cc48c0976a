#include "crypto/srp/ZTSrpSupport.h"

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/LibraryMgr.h"
#include "crypto/bigint/ZTBigIntFactory.h"
#include "crypto/primitives/ZTOpensslHash.h"
#include "crypto/primitives/ZTRng.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"

namespace qelcrypto::srp {

ZTResult makeTools(std::shared_ptr<ZTBigIntFactory>& factory, std::shared_ptr<IHash>& hash,
                   std::shared_ptr<ZTRng>* rng) {
  if (!openssl::LibraryMgr::getInstance()->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  QELCRYPTO_RETURN_IF_ERROR(ZTBigIntFactory::create(factory));
  if (rng) QELCRYPTO_RETURN_IF_ERROR(ZTRng::create(*rng));
  QELCRYPTO_RETURN_IF_ERROR(ZTSha1::create(hash));
  return ZTError::eNoError;
}

ZTResult checkStatedVersion(const ZTContainer& in, int32_t expected, bool& stated) {
  stated = in.isMember(u"P") == ZTStatus::eYes;
  if (!stated) return ZTError::eNoError;
  int32_t version = 0;
  QELCRYPTO_RETURN_IF_ERROR(in.getInt32(u"P", version));
  if (version != expected)
    return ztResultAt(ZTResult(ZTError::eBadProtocol, u"Expected protocol version <%u>, but found <%u>.",
                               static_cast<uint32_t>(expected), static_cast<uint32_t>(version)),
                      ZT_HERE);
  return ZTError::eNoError;
}

ZTResult readHexMember(const ZTContainer& in, const char16_t* name, ZTMemBlock& bytes) {
  ZTString text;
  QELCRYPTO_RETURN_IF_ERROR(in.getString(name, text));
  // A writer that drops the leading zero digit of the first byte still means the same number.
  if (text.length() % 2 != 0) QELCRYPTO_RETURN_IF_ERROR(text.prepend(u"0"));
  QELCRYPTO_RETURN_IF_ERROR(bytes.fromHex(text));
  return ZTError::eNoError;
}

ZTResult readBase64Member(const ZTContainer& in, const char16_t* name, ZTMemBlock& bytes) {
  ZTString text;
  QELCRYPTO_RETURN_IF_ERROR(in.getString(name, text));
  QELCRYPTO_RETURN_IF_ERROR(bytes.fromBase64(text));
  return ZTError::eNoError;
}

namespace {
ZTResult binaryAsText(ZTContainer& out, const char16_t* from, const char16_t* to, bool removeFrom, bool base64) {
  ZTMemBlock bytes;
  QELCRYPTO_RETURN_IF_ERROR(out.getMemBlock(from, bytes));
  ZTString text;
  QELCRYPTO_RETURN_IF_ERROR(base64 ? bytes.toBase64(text) : bytes.toHex(text));
  if (removeFrom) QELCRYPTO_RETURN_IF_ERROR(out.removeMember(from));
  QELCRYPTO_RETURN_IF_ERROR(out.setString(to, text));
  return ZTError::eNoError;
}
}  // namespace

ZTResult binaryAsHex(ZTContainer& out, const char16_t* from, const char16_t* to, bool removeFrom) {
  return binaryAsText(out, from, to, removeFrom, false);
}

ZTResult binaryAsBase64(ZTContainer& out, const char16_t* from, const char16_t* to, bool removeFrom) {
  return binaryAsText(out, from, to, removeFrom, true);
}

ZTResult withBinary(const ZTContainer& in, const char16_t* name, const ZTMemBlock& bytes,
                    const std::function<ZTResult(const ZTContainer&)>& step) {
  ZTContainer copy(in);
  QELCRYPTO_RETURN_IF_ERROR(copy.setMemBlock(name, bytes));
  QELCRYPTO_RETURN_IF_ERROR(step(copy));
  return ZTError::eNoError;
}

}  // namespace qelcrypto::srp
