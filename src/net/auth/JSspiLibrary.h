// The security package calls of the SSPI schemes, over GSSAPI: the NTLM package is the NTLMSSP
// mechanism (gss-ntlmssp). The calls answer the Windows security status numbers, so that what
// reaches logs and results is the same everywhere:
//
//   acquire credentials handle  -> gss_acquire_cred / gss_acquire_cred_with_password (initiate)
//   initialize security context -> gss_init_sec_context
//   free credentials handle     -> gss_release_cred
//   delete security context     -> gss_delete_sec_context
//
// A library without the mechanism has no table: every call answers SEC_E_SECPKG_NOT_FOUND.
// Loaded once and then shared read-only; the handles belong to the one session that made them.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTString.h"

class ZTMemBlock;

namespace comm::dodiv {

namespace JSspiStatus {
inline constexpr int32_t eOk = 0;
inline constexpr int32_t eContinueNeeded = 0x00090312;
inline constexpr int32_t eInternalError = static_cast<int32_t>(0x80090304u);
inline constexpr int32_t ePackageNotFound = static_cast<int32_t>(0x80090305u);
inline constexpr int32_t eInvalidToken = static_cast<int32_t>(0x80090308u);
inline constexpr int32_t eLogonDenied = static_cast<int32_t>(0x8009030Cu);
inline constexpr int32_t eNoCredentials = static_cast<int32_t>(0x8009030Eu);
inline constexpr int32_t eBufferTooSmall = static_cast<int32_t>(0x80090321u);
}  // namespace JSspiStatus

// Context-requirement flags (ISC_REQ_*).
namespace JSspiFlag {
inline constexpr uint32_t eDelegate = 0x1;
inline constexpr uint32_t eReplayDetect = 0x4;
inline constexpr uint32_t eSequenceDetect = 0x8;
inline constexpr uint32_t eConfidentiality = 0x10;
inline constexpr uint32_t eUseDceStyle = 0x200;
inline constexpr uint32_t eStream = 0x8000;
inline constexpr uint32_t eIntegrity = 0x10000;
}  // namespace JSspiFlag

// Explicit credentials: private, secure copies, wiped when the record goes.
struct JSspiIdentity {
  ZTString user{true};
  ZTString domain{true};
  ZTString password{true};
};

class JSspiLibrary {
 public:
  // The library with the NTLM package when GSSAPI offers the NTLMSSP mechanism; else one without.
  static std::shared_ptr<JSspiLibrary> load();
  // A library without any package, as on a machine without gss-ntlmssp.
  static std::shared_ptr<JSspiLibrary> absent();

  explicit JSspiLibrary(bool hasTable) : hasTable_(hasTable) {}
  bool hasTable() const { return hasTable_; }

  // Outbound credentials of `package` ("NTLM"): the identity's, or the logged-on user's without
  // one. `handle` stays null on failure.
  int32_t acquireCredentialsHandle(const ZTString& package, const JSspiIdentity* identity, void*& handle) const;
  int32_t freeCredentialsHandle(void*& handle) const;
  // One step of the context of `package` for the service `target` ("HTTP@host"): `context` null
  // starts one; `input` null for the first step. An output token longer than `outputLimit` is
  // refused (SEC_E_BUFFER_TOO_SMALL).
  int32_t initializeSecurityContext(void* credentials, void*& context, const ZTString& package, const ZTString& target,
                                    uint32_t flags, const ZTMemBlock* input, ZTMemBlock& output,
                                    uint32_t outputLimit) const;
  int32_t deleteSecurityContext(void*& context) const;

 private:
  bool hasTable_;
};

}  // namespace comm::dodiv
