// FileTrustChecker: the signer check before a file is installed. A file's signature lies beside it
// in "<file>.sig": a header of text lines, an empty line, then the raw RSASSA-PKCS1-v1_5 SHA-1
// signature over the file's bytes followed by the header's bytes (so the signer and the version
// are signed with the file):
//
//   signer: <display name>\n
//   version: <a>.<b>.<c>.<d>\n
//   \n
//   <signature>
//
// ("openssl dgst -sha1 -sign key.pem" over the file and the header makes one.) A signer is
// accepted when its name is one of the accepted names in full and its public key is in the
// machine settings: HKLM "Software/Orvane/FileTrust/<name>" with "Modulus" (hexadecimal text,
// as openssl prints it) and "Exponent" (32-bit).
//
// Answers are Windows' trust codes: 0 trusted, 0x800B0100 no signature, 0x800B0004 a signer that
// is not trusted, 0x80096010 a signature that does not match, 50 not initialised, 87 no path or
// no names.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "runtime/core/ZTString.h"

class IKey;

namespace file_trust {
inline constexpr uint32_t kNoSignature = 0x800B0100u;
inline constexpr uint32_t kSubjectNotTrusted = 0x800B0004u;
inline constexpr uint32_t kBadDigest = 0x80096010u;
inline constexpr const char16_t* kKeysKey = u"Software/Orvane/FileTrust";
// The product's public keys in its package, beside the installer: blocks of "signer: <name>",
// "modulus: <hexadecimal>" and "exponent: <decimal>" lines, as the signing script writes them.
inline constexpr const char16_t* kPackageKeysFile = u"tvq_filetrust.keys";
// The accepted signers of every component that checks files.
std::vector<ZTString> acceptedSigners();
}  // namespace file_trust

// What a signature file says about its file.
struct FileSignature {
  ZTString signer;
  ZTString version;    // "a.b.c.d"; empty when the header names none
  std::string header;  // the signed header bytes
  std::string signature;
};

class FileTrustChecker {
 public:
  FileTrustChecker();
  ~FileTrustChecker();
  FileTrustChecker(const FileTrustChecker&) = delete;
  FileTrustChecker& operator=(const FileTrustChecker&) = delete;

  // Reads the public keys of the accepted signers; false when the crypto library cannot start.
  bool init();
  bool initialized() const { return initialized_; }
  void unload();
  uint32_t checkFile(const ZTString& path, const std::vector<ZTString>& acceptedNames);

  // Stores the keys of the package's keys file in `folder` for the accepted signers that have
  // none yet; a stored key is never replaced by a package's. The number stored.
  static int32_t installPackageKeys(const ZTString& folder);

  // Reads "<path>.sig"; false when it is missing or malformed.
  static bool readSignature(const ZTString& path, FileSignature& out);

 private:
  bool initialized_ = false;
  std::map<std::u16string, std::shared_ptr<IKey>> keys_;
};
