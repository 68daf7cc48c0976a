// The version-0 encodings of the SRP members and their translation to the version-1 form: numbers
// as upper-case hexadecimal text, salts and proofs as one-line base64 text, where version 1 sends
// the bytes themselves.
#pragma once

#include <cstdint>

#include "runtime/ZTResult.h"

class ZTContainer;
class ZTMemBlock;

namespace qelcrypto::srp {

// Whether `in` states a version in "P", and eBadProtocol when it states another than `expected`.
ZTResult checkStatedVersion(const ZTContainer& in, int32_t expected, bool& stated);
// The bytes of a hexadecimal string member; an odd length reads as if a "0" led it.
ZTResult readHexMember(const ZTContainer& in, const char16_t* name, ZTMemBlock& bytes);
ZTResult readBase64Member(const ZTContainer& in, const char16_t* name, ZTMemBlock& bytes);
// The binary member `from` of `out` as a text member `to`; `from` is removed when `removeFrom`.
ZTResult binaryAsHex(ZTContainer& out, const char16_t* from, const char16_t* to, bool removeFrom);
ZTResult binaryAsBase64(ZTContainer& out, const char16_t* from, const char16_t* to, bool removeFrom);
// A copy of `in` with the binary member `name` set to `bytes`.
ZTResult withBinary(const ZTContainer& in, const char16_t* name, const ZTMemBlock& bytes, ZTContainer& copy);

}  // namespace qelcrypto::srp
