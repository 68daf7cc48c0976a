// Helpers of the SRP classes: the tools an entry point makes, and the version-0 encodings of the
// members with their translation to the version-1 form (numbers as upper-case hexadecimal text,
// salts and proofs as one-line base64 text, where version 1 sends the bytes themselves).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/core/ZTResult.h"

class IHash;
class ZTBigIntFactory;
class ZTContainer;
class ZTMemBlock;
class ZTRng;

namespace qelcrypto::srp {

// ePreconditionFailed while the library is not ready; else a big-integer factory, a SHA-1 hash
// and, when `rng` is given, a random source.
ZTResult makeTools(std::shared_ptr<ZTBigIntFactory>& factory, std::shared_ptr<IHash>& hash,
                   std::shared_ptr<ZTRng>* rng);

// Whether `in` states a version in "P", and eBadProtocol when it states another than `expected`.
ZTResult checkStatedVersion(const ZTContainer& in, int32_t expected, bool& stated);
// The bytes of a hexadecimal string member; an odd length reads as if a "0" led it.
ZTResult readHexMember(const ZTContainer& in, const char16_t* name, ZTMemBlock& bytes);
ZTResult readBase64Member(const ZTContainer& in, const char16_t* name, ZTMemBlock& bytes);
// The binary member `from` of `out` as a text member `to`; `from` is removed when `removeFrom`.
ZTResult binaryAsHex(ZTContainer& out, const char16_t* from, const char16_t* to, bool removeFrom);
ZTResult binaryAsBase64(ZTContainer& out, const char16_t* from, const char16_t* to, bool removeFrom);
// Runs the step on a copy of `in` with the binary member `name` set to `bytes`.
ZTResult withBinary(const ZTContainer& in, const char16_t* name, const ZTMemBlock& bytes,
                    const std::function<ZTResult(const ZTContainer&)>& step);

}  // namespace qelcrypto::srp
