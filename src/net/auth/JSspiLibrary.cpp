#include "net/auth/JSspiLibrary.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>

#include <cstring>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTNarrowString.h"

namespace comm::dodiv {

namespace {

// 1.3.6.1.4.1.311.2.2.10, the NTLMSSP mechanism.
gss_OID_desc ntlmsspOid = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};

gss_OID mechanismOf(const ZTString& package) {
  return package.compareNoCase(u"NTLM").getCode() == ZTStatus::eEqualTo ? &ntlmsspOid : GSS_C_NO_OID;
}

bool sameOid(const gss_OID_desc& a, const gss_OID_desc& b) {
  return a.length == b.length && std::memcmp(a.elements, b.elements, a.length) == 0;
}

OM_uint32 gssFlags(uint32_t flags) {
  struct Pair {
    uint32_t sspi;
    OM_uint32 gss;
  };
  static constexpr Pair kPairs[] = {{JSspiFlag::eDelegate, GSS_C_DELEG_FLAG},
                                    {JSspiFlag::eReplayDetect, GSS_C_REPLAY_FLAG},
                                    {JSspiFlag::eSequenceDetect, GSS_C_SEQUENCE_FLAG},
                                    {JSspiFlag::eConfidentiality, GSS_C_CONF_FLAG},
                                    {JSspiFlag::eUseDceStyle, GSS_C_DCE_STYLE},
                                    {JSspiFlag::eIntegrity, GSS_C_INTEG_FLAG}};
  OM_uint32 out = 0;
  for (const Pair& p : kPairs)
    if (flags & p.sspi) out |= p.gss;
  return out;
}

int32_t sspiStatus(OM_uint32 major) {
  if (major == GSS_S_COMPLETE) return JSspiStatus::eOk;
  if (major == GSS_S_CONTINUE_NEEDED) return JSspiStatus::eContinueNeeded;
  switch (GSS_ROUTINE_ERROR(major)) {
    case GSS_S_BAD_MECH: return JSspiStatus::ePackageNotFound;
    case GSS_S_NO_CRED: return JSspiStatus::eNoCredentials;
    case GSS_S_DEFECTIVE_CREDENTIAL:
    case GSS_S_CREDENTIALS_EXPIRED: return JSspiStatus::eLogonDenied;
    case GSS_S_DEFECTIVE_TOKEN:
    case GSS_S_BAD_SIG: return JSspiStatus::eInvalidToken;
    default: return JSspiStatus::eInternalError;
  }
}

// A GSS name from UTF-8 text of a kind; GSS_C_NO_NAME on failure.
gss_name_t importName(const ZTString& text, gss_OID kind) {
  ZTUTF8String bytes(text);
  bytes.setSecure(true);
  gss_buffer_desc buffer{static_cast<size_t>(bytes.byteLength()), const_cast<char*>(bytes.data())};
  OM_uint32 minor = 0;
  gss_name_t name = GSS_C_NO_NAME;
  if (gss_import_name(&minor, &buffer, kind, &name) != GSS_S_COMPLETE) return GSS_C_NO_NAME;
  return name;
}

void releaseName(gss_name_t& name) {
  OM_uint32 minor = 0;
  if (name != GSS_C_NO_NAME) gss_release_name(&minor, &name);
}

// "DOMAIN\user", or the user alone without a domain.
ZTString principalOf(const JSspiIdentity& identity) {
  ZTString principal(true);
  principal = identity.domain;
  if (!principal.empty()) principal += u"\\";
  principal += identity.user;
  principal.setSecure(true);
  return principal;
}

OM_uint32 acquireWith(const JSspiIdentity& identity, gss_OID_set_desc& mechanisms, gss_cred_id_t& credentials) {
  gss_name_t name = importName(principalOf(identity), GSS_C_NT_USER_NAME);
  if (name == GSS_C_NO_NAME) return GSS_S_BAD_NAME;
  ZTUTF8String password(identity.password);
  password.setSecure(true);
  gss_buffer_desc secret{static_cast<size_t>(password.byteLength()), const_cast<char*>(password.data())};
  OM_uint32 minor = 0;
  const OM_uint32 major = gss_acquire_cred_with_password(&minor, name, &secret, GSS_C_INDEFINITE, &mechanisms,
                                                         GSS_C_INITIATE, &credentials, nullptr, nullptr);
  releaseName(name);
  return major;
}

}  // namespace

std::shared_ptr<JSspiLibrary> JSspiLibrary::load() {
  OM_uint32 minor = 0;
  gss_OID_set mechanisms = GSS_C_NO_OID_SET;
  bool found = false;
  if (gss_indicate_mechs(&minor, &mechanisms) == GSS_S_COMPLETE && mechanisms) {
    for (size_t i = 0; i < mechanisms->count && !found; ++i) found = sameOid(mechanisms->elements[i], ntlmsspOid);
  }
  if (mechanisms) gss_release_oid_set(&minor, &mechanisms);
  return std::make_shared<JSspiLibrary>(found);
}

std::shared_ptr<JSspiLibrary> JSspiLibrary::absent() { return std::make_shared<JSspiLibrary>(false); }

int32_t JSspiLibrary::acquireCredentialsHandle(const ZTString& package, const JSspiIdentity* identity,
                                               void*& handle) const {
  handle = nullptr;
  const gss_OID mechanism = mechanismOf(package);
  if (!hasTable_ || mechanism == GSS_C_NO_OID) return JSspiStatus::ePackageNotFound;
  gss_OID_set_desc mechanisms{1, mechanism};
  gss_cred_id_t credentials = GSS_C_NO_CREDENTIAL;
  OM_uint32 major = 0;
  if (identity) {
    major = acquireWith(*identity, mechanisms, credentials);
  } else {
    OM_uint32 minor = 0;
    major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechanisms, GSS_C_INITIATE, &credentials,
                             nullptr, nullptr);
  }
  if (major != GSS_S_COMPLETE) return sspiStatus(major);
  handle = credentials;
  return JSspiStatus::eOk;
}

int32_t JSspiLibrary::freeCredentialsHandle(void*& handle) const {
  if (!hasTable_) return JSspiStatus::ePackageNotFound;
  auto credentials = static_cast<gss_cred_id_t>(handle);
  OM_uint32 minor = 0;
  if (credentials != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &credentials);
  handle = nullptr;
  return JSspiStatus::eOk;
}

int32_t JSspiLibrary::initializeSecurityContext(void* credentials, void*& context, const ZTString& package,
                                                const ZTString& target, uint32_t flags, const ZTMemBlock* input,
                                                ZTMemBlock& output, uint32_t outputLimit) const {
  const gss_OID mechanism = mechanismOf(package);
  if (!hasTable_ || mechanism == GSS_C_NO_OID) return JSspiStatus::ePackageNotFound;
  // GSSAPI wants a target where the package would take none; NTLM only names it in its messages.
  gss_name_t name = importName(target, GSS_C_NT_HOSTBASED_SERVICE);
  if (name == GSS_C_NO_NAME) return JSspiStatus::eInternalError;
  gss_buffer_desc in{input ? input->size() : 0, input ? const_cast<uint8_t*>(input->data()) : nullptr};
  gss_buffer_desc out{0, nullptr};
  auto handle = static_cast<gss_ctx_id_t>(context);
  OM_uint32 minor = 0;
  const OM_uint32 major =
      gss_init_sec_context(&minor, static_cast<gss_cred_id_t>(credentials), &handle, name, mechanism, gssFlags(flags),
                           0, GSS_C_NO_CHANNEL_BINDINGS, input ? &in : GSS_C_NO_BUFFER, nullptr, &out, nullptr,
                           nullptr);
  context = handle;
  releaseName(name);
  int32_t status = sspiStatus(major);
  if (out.length > outputLimit) {
    status = JSspiStatus::eBufferTooSmall;
  } else if (out.length > 0 && output.assign(out.value, static_cast<uint32_t>(out.length)).isError()) {
    status = JSspiStatus::eInternalError;
  } else if (out.length == 0) {
    output.resize(0);
  }
  gss_release_buffer(&minor, &out);
  return status;
}

int32_t JSspiLibrary::deleteSecurityContext(void*& context) const {
  if (!hasTable_) return JSspiStatus::ePackageNotFound;
  auto handle = static_cast<gss_ctx_id_t>(context);
  OM_uint32 minor = 0;
  if (handle != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &handle, GSS_C_NO_BUFFER);
  context = nullptr;
  return JSspiStatus::eOk;
}

}  // namespace comm::dodiv
