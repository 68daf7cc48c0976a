// ZTSrpCryptoServer: the SRP side that holds the verifier v = g^x mod N and never the password.
#pragma once

#include "crypto/srp/ZTSrpCryptoImpl.h"

class ZTSrpCryptoServer : public ZTSrpCryptoImpl {
 public:
  // The group from its hexadecimal texts; the random source may be empty for an object that only
  // computes verifiers.
  static ZTResult create(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                         const std::shared_ptr<IHash>& hash, const ZTNarrowStringBase& N, const ZTNarrowStringBase& g,
                         std::shared_ptr<ZTSrpCryptoServer>& out);
  static ZTResult create(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                         const std::shared_ptr<IHash>& hash, const ZTBigInt::Ptr& N, const ZTBigInt::Ptr& g,
                         std::shared_ptr<ZTSrpCryptoServer>& out);

  ZTSrpCryptoServer() = default;

  // B = (k*v + g^b) mod N.
  ZTResult computePublicValue() override;
  // S = (A * v^u)^b mod N; a client value A that is 0 modulo N is refused with eAuthFailed.
  ZTResult computeS() override;

  virtual const ZTBigInt::Ptr& getB() const { return _B; }
  virtual ZTResult setVerifier(const ZTBigInt::Ptr& v);
  virtual void setA(const ZTBigInt::Ptr& A) { _A = A; }
  virtual const std::shared_ptr<ZTBigIntFactory>& getBigIntFactory() const { return _biFactory; }
  virtual ZTResult computeVerifier(ZTMemReader& salt, const ZTUTF8String& username, const ZTUTF8String& password,
                                   ZTBigInt::Ptr& v);
  // The client's proof against M1: ePreconditionFailed before M1 was computed.
  virtual ZTResult verifyM1(ZTMemReader& received);
  virtual ZTResult init(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                        const std::shared_ptr<IHash>& hash, const ZTBigInt::Ptr& N, const ZTBigInt::Ptr& g);

 protected:
  ZTBigInt::Ptr _v;
};
