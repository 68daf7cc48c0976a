// ZTSrpCryptoClient: the SRP side that knows the user name and the password.
#pragma once

#include "crypto/srp/ZTSrpCryptoImpl.h"

class ZTSrpCryptoClient : public ZTSrpCryptoImpl {
 public:
  static ZTResult create(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                         const std::shared_ptr<IHash>& hash, const ZTNarrowStringBase& N, const ZTNarrowStringBase& g,
                         const ZTUTF8String& username, const ZTUTF8String& password,
                         std::shared_ptr<ZTSrpCryptoClient>& out);
  static ZTResult create(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                         const std::shared_ptr<IHash>& hash, const ZTBigInt::Ptr& N, const ZTBigInt::Ptr& g,
                         const ZTUTF8String& username, const ZTUTF8String& password,
                         std::shared_ptr<ZTSrpCryptoClient>& out);

  ZTSrpCryptoClient();

  // A = g^a mod N.
  ZTResult computePublicValue() override;
  // S = (B - k*g^x)^(a + u*x) mod N.
  ZTResult computeS() override;

  virtual const ZTBigInt::Ptr& getA() const { return _A; }
  virtual const std::shared_ptr<ZTBigIntFactory>& getBigIntFactory() const { return _biFactory; }
  virtual void setUsername(const ZTUTF8String& username) { _username = username; }
  // x from the salt, the user name and the password.
  virtual ZTResult setSalt(ZTMemReader& salt);
  // Stores B and computes u. A server value that is 0 modulo N, or one that makes u = 0, is
  // refused with eAuthFailed and leaves neither B nor u behind.
  virtual ZTResult setB(const ZTBigInt::Ptr& B);
  // The server's proof against M2: ePreconditionFailed before M2 was computed.
  virtual ZTResult verifyM2(ZTMemReader& received);
  virtual ZTResult init(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                        const std::shared_ptr<IHash>& hash, const ZTBigInt::Ptr& N, const ZTBigInt::Ptr& g,
                        const ZTUTF8String& username, const ZTUTF8String& password);

 protected:
  ZTBigInt::Ptr _x;
  ZTUTF8String _password;
};
