// RpcAuthentication: lets one end of a call prove that it holds a private key. The verifying side
// sends a random challenge, the signing side signs it (RSA-1024, PKCS#1 v2.0 signature over SHA-1)
// and the verifying side checks the signature with the matching public key. Keys arrive as the
// ZTXML text of a key container ("Algorithm", "Disposition" and the key's numbers in base64);
// this module stores none.
#pragma once

#include <memory>

#include "runtime/core/ZTResult.h"

class IKey;
class ZTMemReader;
class ZTMemWriter;
class ZTString;

class RpcAuthentication {
 public:
  // Fails for a text that is not a container or a container that is not a public key.
  static ZTResult publicKeyFromXml(std::shared_ptr<IKey>& key, const ZTString& text);
  static ZTResult privateKeyFromXml(std::shared_ptr<IKey>& key, const ZTString& text);
  // Appends the signature of the data at the writer.
  static ZTResult sign(const std::shared_ptr<IKey>& key, ZTMemReader& data, ZTMemWriter& signature);
  // 2000 for a good signature.
  static ZTResult verify(const std::shared_ptr<IKey>& key, ZTMemReader& data, ZTMemReader& signature);
};
