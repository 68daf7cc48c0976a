// AuthSession: one SRP authentication (the client or the server side) and the conversation keys
// derived from its shared secret. AuthConversation: what one connection knows of its
// authentication: the session, the two conversation keys, whether the peer's proof was checked,
// and when the peer was last heard of.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"

class ZTContainer;
class ZTSrpSession;

namespace e2esec {

class AuthSession {
 public:
  explicit AuthSession(std::shared_ptr<ZTSrpSession> srp) : srp_(std::move(srp)) {}
  virtual ~AuthSession() = default;

  // The SRP object's next step on the received message; its result unchanged (eNeedData: send
  // `out`).
  virtual ZTResult step(const ZTContainer& in, ZTContainer& out);
  // X9.63 KDF over MGF1-SHA1(S, keyLength) with the label as other information. The key is a
  // secure block.
  virtual ZTResult deriveKey(uint32_t keyLength, const char* label, std::shared_ptr<ZTMemBlock>& key);

 private:
  std::shared_ptr<ZTSrpSession> srp_;
};

class AuthConversation {
 public:
  // Seconds since 1970; the clock is injectable for the idle limits.
  using Clock = std::function<int64_t()>;
  static constexpr uint32_t kKeyLength = 16;
  static constexpr const char* kEncryptLabel = "Encrypt Key";
  static constexpr const char* kIntegrityLabel = "Integrity Key";

  explicit AuthConversation(Clock clock = {});
  virtual ~AuthConversation() = default;

  // The encrypt key is kept as soon as it is derived, the integrity key only when its own
  // derivation succeeds.
  ZTResult deriveKeys();
  void markVerified() { verified_ = true; }
  bool isVerified() const { return verified_; }
  void touch() { lastActivity_ = clock_(); }
  int64_t getLastActivity() const { return lastActivity_; }
  void setAuthSession(std::shared_ptr<AuthSession> session) { session_ = std::move(session); }
  const std::shared_ptr<AuthSession>& getAuthSession() const { return session_; }
  const std::shared_ptr<ZTMemBlock>& getEncryptKey() const { return encryptKey_; }
  const std::shared_ptr<ZTMemBlock>& getIntegrityKey() const { return integrityKey_; }

 private:
  Clock clock_;
  std::shared_ptr<ZTMemBlock> encryptKey_;
  std::shared_ptr<ZTMemBlock> integrityKey_;
  bool verified_ = false;
  int64_t lastActivity_ = 0;
  std::shared_ptr<AuthSession> session_;
};

}  // namespace e2esec
