// ZTKeyDeserializerImpl: RSA keys from their containers. Members (case-sensitive):
//   "Disposition"  string, "PublicKey" or "PrivateKey" (compared exactly)
//   "n", "e"       modulus and public exponent; a private key may leave out "n" when "p" and "q"
//                  are there (n = p * q) and "e" (65537)
//   "d", "p", "q"  private exponent and primes, read for private keys only
// Each number is an unsigned big-endian byte block; other members are ignored.
#pragma once

#include <memory>

#include "crypto/bigint/ZTBigInt.h"

class IKey;
class ZTBigIntFactory;
class ZTContainer;

class ZTKeyDeserializerImpl {
 public:
  static ZTResult deserializePublicKey(ZTBigIntFactory& factory, const ZTContainer& publicKey,
                                       std::shared_ptr<IKey>& out);
  static ZTResult deserializePrivateKey(ZTBigIntFactory& factory, const ZTContainer& privateKey,
                                        std::shared_ptr<IKey>& out);
  static ZTResult readBigInt(ZTBigIntFactory& factory, const ZTContainer& container, const char16_t* name,
                             ZTBigInt::Ptr& out);
};
