// ZTSplitKeySecretWrap: keeps a text secret as an encrypted envelope plus key shares stored in
// separate places. The envelope is under a key derived from a fresh random 16-byte key K and the
// purpose text; K itself exists only as the XOR of the shares. A secret wrapped in one run
// unwraps in another given the same purpose, the shares and the envelope.
#pragma once

#include <memory>
#include <vector>

#include "runtime/core/ZTMemBlock.h"

class ZTContainer;
class ZTEncryptedEnvelopeV0Factory;
class ZTRng;
class ZTString;
class ZTUTF8String;

class ZTSplitKeySecretWrap {
 public:
  ZTSplitKeySecretWrap();
  ~ZTSplitKeySecretWrap();
  ZTSplitKeySecretWrap(const ZTSplitKeySecretWrap&) = delete;
  ZTSplitKeySecretWrap& operator=(const ZTSplitKeySecretWrap&) = delete;

  // Required once before wrap and unwrap; the purpose must not be empty.
  ZTResult init(const ZTUTF8String& purpose);
  // Replaces the envelope's members; the shares (sized by the caller, at least 2) are written last.
  ZTResult wrap(const ZTString& secret, std::vector<ZTMemBlock>& keyShares, ZTContainer& envelope);
  // Wrong shares or another purpose fail in the envelope's key unwrap.
  ZTResult unwrap(const ZTContainer& envelope, const std::vector<ZTMemBlock>& keyShares, ZTString& secret);

 private:
  ZTResult wrappingKey(const ZTMemBlock& k, std::shared_ptr<class IKey>& out) const;

  ZTMemBlock purpose_;
  bool _initialized;
  std::shared_ptr<ZTEncryptedEnvelopeV0Factory> factory_;
  std::shared_ptr<ZTRng> rng_;
};
