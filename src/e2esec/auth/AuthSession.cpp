#include "e2esec/E2ESecSupport.h"
#include "e2esec/auth/AuthSession.h"

#include <cstring>

#include "crypto/primitives/ZTAnsiX942Kdf.h"
#include "crypto/primitives/ZTMgf1Sha1.h"
#include "crypto/srp/ZTSrpSession.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace e2esec {
ZTResult AuthSession::step(const ZTContainer& in, ZTContainer& out) {
  if (!srp_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return srp_->process(in, out);
}

ZTResult AuthSession::deriveKey(uint32_t keyLength, const char* label, std::shared_ptr<ZTMemBlock>& key) {
  if (!srp_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTMemBlock secret;
  secret.setSecure(true);
  ZTMemWriter secretWriter(&secret);
  ZTResult r = srp_->getSessionKey(secretWriter);
  if (r.isError()) return E2E_LOCATED(r);

  ZTMemBlock expanded;
  expanded.setSecure(true);
  ZTMemWriter expandedWriter(&expanded);
  r = ZTMgf1Sha1::derive(ZTMemReader(&secret), keyLength, expandedWriter);
  if (r.isError()) return E2E_LOCATED(r);

  const ZTMemBlock info(label, static_cast<uint32_t>(std::strlen(label)));
  auto derived = std::make_shared<ZTMemBlock>();
  derived->setSecure(true);
  ZTMemWriter derivedWriter(derived.get());
  ZTMemReader material(&expanded);
  ZTMemReader other(&info);
  r = ZTAnsiX942Kdf::derive(material, other, keyLength, derivedWriter);
  if (r.isError()) return E2E_LOCATED(r);
  key = std::move(derived);
  return r;
}

AuthConversation::AuthConversation(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return static_cast<int64_t>(ZTSystemTime::seconds()); })),
      lastActivity_(clock_()) {}

ZTResult AuthConversation::deriveKeys() {
  if (!session_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = session_->deriveKey(kKeyLength, kEncryptLabel, encryptKey_);
  if (r.isError()) return E2E_LOCATED(r);
  std::shared_ptr<ZTMemBlock> integrity;
  r = session_->deriveKey(kKeyLength, kIntegrityLabel, integrity);
  if (r.isError()) return E2E_LOCATED(r);
  integrityKey_ = std::move(integrity);
  return r;
}

}  // namespace e2esec
