#include "processes/installer/FileTrustChecker.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "crypto/bigint/ZTBigIntFactory.h"
#include "crypto/primitives/ZTOpensslHash.h"
#include "crypto/rsa/ZTRsaPkcs1v20Sha1Signer.h"
#include "crypto/rsa/ZTRsaPublicKey.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/files/ZTFile.h"
#include "runtime/registry/ZTClearEntry.h"

namespace {

constexpr uint32_t kNotSupported = 50;
constexpr uint32_t kInvalidParameter = 87;
constexpr int64_t kMaxSignedFile = 0x7FFFFFFF;

std::u16string keyOf(const ZTString& s) { return std::u16string(s.c_str(), static_cast<size_t>(s.length())); }

// The whole of a small file (a signature) in one block.
bool readWhole(const ZTString& path, ZTMemBlock& block) {
  ZTFile file;
  if (file.open(path, ZTFileAccess::eRead, ZTFileDisposition::eOpenExisting, 0,
                ZTFileShare::eRead | ZTFileShare::eWrite)
          .isError())
    return false;
  int64_t size = 0;
  if (file.getSize(size).isError() || size < 0 || size > kMaxSignedFile) return false;
  if (block.resizeForOverwrite(static_cast<uint32_t>(size)) != ZTError::eNoError) return false;
  uint32_t count = 0;
  const bool ok = size == 0 || (!file.read(block.data(), static_cast<uint32_t>(size), nullptr, &count).isError() &&
                                count == static_cast<uint32_t>(size));
  file.close();
  return ok;
}

// The SHA-1 digest of the file's bytes followed by `tail`, read and hashed a piece at a time: a
// library may be larger than one hash input may be (an unoptimised build's is some 500 MB).
bool digestWithTail(const ZTString& path, const std::string& tail, ZTMemBlock& digest) {
  constexpr uint32_t kPiece = 1u << 22;
  ZTFile file;
  if (file.open(path, ZTFileAccess::eRead, ZTFileDisposition::eOpenExisting, 0,
                ZTFileShare::eRead | ZTFileShare::eWrite)
          .isError())
    return false;
  int64_t size = 0;
  std::shared_ptr<IHash> hash;
  if (file.getSize(size).isError() || size < 0 || size + static_cast<int64_t>(tail.size()) > kMaxSignedFile ||
      ZTSha1::create(hash).isError() || !hash)
    return false;
  ZTMemBlock piece;
  if (piece.resizeForOverwrite(kPiece) != ZTError::eNoError) return false;
  for (int64_t left = size; left > 0;) {
    const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(left, kPiece));
    uint32_t count = 0;
    if (file.read(piece.data(), want, nullptr, &count).isError() || count != want) return false;
    ZTMemReader reader(&piece, 0, want);
    if (hash->update(reader) != ZTError::eNoError) return false;
    left -= want;
  }
  const ZTMemBlock tailBlock(tail.data(), static_cast<uint32_t>(tail.size()));
  ZTMemReader tailReader(&tailBlock);
  ZTMemWriter writer(&digest);
  return hash->update(tailReader) == ZTError::eNoError && hash->finish(writer) == ZTError::eNoError;
}

// The value of a "name: value" header line, or false.
bool headerValue(const std::string& line, const char* name, ZTString& value) {
  const std::string prefix = std::string(name) + ": ";
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  value = ZTString(ZTUTF8String(line.c_str() + prefix.size()));
  return true;
}

}  // namespace

namespace file_trust {
std::vector<ZTString> acceptedSigners() { return {u"Orvane Code Signing", u"Orvane Release Signing"}; }
}  // namespace file_trust

FileTrustChecker::FileTrustChecker() = default;
FileTrustChecker::~FileTrustChecker() = default;

bool FileTrustChecker::init() {
  keys_.clear();
  std::shared_ptr<ZTBigIntFactory> factory;
  if (ZTBigIntFactory::create(factory).isError() || !factory) return false;
  for (const ZTString& name : file_trust::acceptedSigners()) {
    ZTClearEntry entry(ZTString(file_trust::kKeysKey) + u"/" + name, 0, 0);
    ZTString modulus;
    uint32_t exponent = 0;
    if (entry.readString(u"Modulus", modulus, nullptr).isError() || modulus.empty() ||
        entry.readDWORD(u"Exponent", exponent, 0).isError() || exponent == 0)
      continue;
    ZTBigInt::Ptr n, e;
    if (factory->createFromHexString(ZTAsciiString(ZTUTF8String(modulus).data()), n).isError() ||
        factory->createFromDecimalString(ZTAsciiString(std::to_string(exponent).c_str()), e).isError())
      continue;
    std::shared_ptr<IKey> key;
    if (!ZTRsaPublicKey::create(n, e, key).isError()) keys_[keyOf(name)] = key;
  }
  initialized_ = true;
  return true;
}

int32_t FileTrustChecker::installPackageKeys(const ZTString& folder) {
  ZTMemBlock block;
  if (!readWhole(folder + u"\\" + file_trust::kPackageKeysFile, block)) return 0;
  const std::string text(reinterpret_cast<const char*>(block.data()), block.size());
  const std::vector<ZTString> accepted = file_trust::acceptedSigners();
  int32_t stored = 0;
  ZTString signer, modulus, exponent;
  const auto store = [&] {
    const bool known = std::any_of(accepted.begin(), accepted.end(),
                                   [&](const ZTString& name) { return name.equals(signer.c_str()) == ZTStatus::eYes; });
    const uint32_t e = static_cast<uint32_t>(std::strtoul(ZTUTF8String(exponent).data(), nullptr, 10));
    if (known && !modulus.empty() && e != 0) {
      ZTClearEntry entry(ZTString(file_trust::kKeysKey) + u"/" + signer, 0, 0);
      ZTString present;
      if (entry.readString(u"Modulus", present, nullptr).isError() || present.empty()) {
        if (!entry.writeString(u"Modulus", modulus.c_str()).isError() && !entry.writeDWORD(u"Exponent", e).isError())
          ++stored;
      }
    }
    signer.clear();
    modulus.clear();
    exponent.clear();
  };
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    ZTString value;
    if (headerValue(line, "signer", value)) {
      if (!signer.empty()) store();
      signer = value;
    } else if (headerValue(line, "modulus", value)) {
      modulus = value;
    } else if (headerValue(line, "exponent", value)) {
      exponent = value;
    }
  }
  if (!signer.empty()) store();
  return stored;
}

void FileTrustChecker::unload() {
  keys_.clear();
  initialized_ = false;
}

bool FileTrustChecker::readSignature(const ZTString& path, FileSignature& out) {
  ZTMemBlock block;
  if (!readWhole(path + u".sig", block)) return false;
  const std::string bytes(reinterpret_cast<const char*>(block.data()), block.size());
  const size_t end = bytes.find("\n\n");
  if (end == std::string::npos) return false;
  out = FileSignature();
  out.header = bytes.substr(0, end + 1);
  out.signature = bytes.substr(end + 2);
  size_t at = 0;
  while (at < out.header.size()) {
    const size_t eol = out.header.find('\n', at);
    const std::string line = out.header.substr(at, eol - at);
    headerValue(line, "signer", out.signer) || headerValue(line, "version", out.version);
    at = eol + 1;
  }
  return !out.signer.empty() && !out.signature.empty();
}

uint32_t FileTrustChecker::checkFile(const ZTString& path, const std::vector<ZTString>& acceptedNames) {
  if (!initialized_) return kNotSupported;
  if (path.empty() || acceptedNames.empty()) return kInvalidParameter;
  FileSignature signature;
  if (!readSignature(path, signature)) return file_trust::kNoSignature;
  bool accepted = false;
  for (const ZTString& name : acceptedNames) accepted = accepted || name == signature.signer;
  const auto key = keys_.find(keyOf(signature.signer));
  if (!accepted || key == keys_.end()) return file_trust::kSubjectNotTrusted;
  ZTMemBlock digest;
  if (!digestWithTail(path, signature.header, digest)) return file_trust::kNoSignature;
  std::shared_ptr<IVerifier> verifier;
  if (ZTRsaPkcs1v20Sha1Verifier::create(key->second, key->second->sizeBytes(), verifier).isError() || !verifier)
    return file_trust::kBadDigest;
  const ZTMemBlock signatureBlock(signature.signature.data(), static_cast<uint32_t>(signature.signature.size()));
  ZTMemReader signatureReader(&signatureBlock);
  const ZTResultCode verified = static_cast<ZTRsaPkcs1v20Sha1Verifier&>(*verifier).verifyDigest(digest, signatureReader);
  return verified == ZTError::eNoError ? 0u : file_trust::kBadDigest;
}
