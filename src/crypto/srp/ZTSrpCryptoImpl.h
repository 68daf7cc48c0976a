// ZTSrpCryptoImpl: the numbers of one SRP authentication and the steps that both sides share.
//
// The variant is SRP-6 with k = 3 and SHA-1 over the 1024-bit group below. Every number enters a
// hash in its unpadded byte form (no leading zero bytes, zero as 00): x = H(salt | I | P),
// u = H(A | B), M1 = H(A | B | S), M2 = H(A | M1 | S), and the session key is the byte form of S.
// Values are empty until the step that makes them has run; a step that finds one missing fails
// its presence check (eBadState) and changes nothing. One object serves one authentication and
// is used by one thread at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "crypto/bigint/ZTBigInt.h"
#include "crypto/bigint/ZTBigIntFactory.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTResult.h"

class IHash;
class ZTMemReader;
class ZTMemWriter;
class ZTRng;

namespace qelcrypto::srp {
// The 1024-bit safe prime of the published SRP groups and its generator.
inline constexpr char kGroupN[] =
    "EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496EA81D3383B4813D692C6E0E0D5D8E250B98BE"
    "48E495C1D6089DAD15DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885C529F566660E57EC68EDBC3C05726CC02FD4CBF4976EAA9AF"
    "D5138FE8376435B9FC61D2FC0EB06E3";
inline constexpr char kGroupG[] = "02";
inline constexpr char kMultiplier[] = "3";
}  // namespace qelcrypto::srp

class ZTSrpCryptoImpl {
 public:
  virtual ~ZTSrpCryptoImpl();
  ZTSrpCryptoImpl(const ZTSrpCryptoImpl&) = delete;
  ZTSrpCryptoImpl& operator=(const ZTSrpCryptoImpl&) = delete;

  // B on the server, A on the client.
  virtual ZTResult computePublicValue() = 0;
  // x = num(H(salt | username | password)); takes every byte left in the salt reader.
  virtual ZTResult computeX(ZTMemReader& salt, const ZTUTF8String& username, const ZTUTF8String& password,
                            ZTBigInt::Ptr& x);
  // Draws this side's secret exponent in [2, N): eTooMany after more than getMaxTries() refusals.
  virtual ZTResult generateEphemeralValue();
  virtual ZTBigInt::Ptr getEphemeralValue() const { return _ephemeralValue; }
  virtual ZTUTF8String getUsername() const { return ZTUTF8String(_username); }
  virtual ZTResult computeU();
  virtual ZTResult computeS() = 0;
  // computeM1, then the proof appended at the writer.
  virtual ZTResult writeM1(ZTMemWriter& writer);
  virtual ZTResult computeM1();
  // Refuses a proof not yet computed.
  virtual ZTResult getM1(ZTMemWriter& writer);
  virtual ZTResult writeM2(ZTMemWriter& writer);
  virtual ZTResult computeM2();
  virtual ZTResult getM2(ZTMemWriter& writer);
  // The byte form of S; the writer's block is marked secure first.
  virtual ZTResult getSessionKey(ZTMemWriter& writer);
  virtual int32_t getMaxTries() const { return _maxTries; }
  virtual ZTResult setMaxTries(int32_t maxTries);
  // eVerifyFailed (nothing consumed) for proofs of different lengths, else both readers move past
  // them and a difference gives eAuthFailed. The bytes compare in constant time.
  virtual ZTResult compareProofs(ZTMemReader& own, ZTMemReader& received);

 protected:
  ZTSrpCryptoImpl();

  // The byte forms of the numbers, each unpadded, one after another at the writer.
  static ZTResult writeNumbers(ZTMemWriter& writer, std::initializer_list<const ZTBigInt::Ptr*> numbers);
  // H(data) replaces the digest's content.
  ZTResult digest(const ZTMemBlock& data, ZTMemBlock& out);
  ZTResult makeMultiplier(ZTBigInt::Ptr& k);
  // compareProofs against a proof of this side; ePreconditionFailed while it is not computed.
  ZTResult verifyProof(const ZTMemBlock& own, ZTMemReader& received);

  std::shared_ptr<ZTBigIntFactory> _biFactory;
  std::shared_ptr<ZTRng> _rng;
  std::shared_ptr<IHash> _hash;
  ZTUTF8String _username;
  ZTBigInt::Ptr _g;
  ZTBigInt::Ptr _N;
  ZTBigInt::Ptr _ephemeralValue;
  ZTBigInt::Ptr _u;
  ZTBigInt::Ptr _A;
  ZTBigInt::Ptr _B;
  ZTBigInt::Ptr _S;
  ZTMemBlock _M1;
  ZTMemBlock _M2;
  int32_t _maxTries;
};
