// tvq_trust_root: makes the machine trust a test root, so that a client on this machine (or under
// TVQ_SYSROOT) accepts a local stand-in server's certificate.
//
//   tvq_trust_root PEMFILE   stores the file's certificates as the machine's
//   test roots tvq_trust_root --print   prints the test roots as the client
//   reads them
//
// Only the certificate blocks are stored, so a file that also holds a private key never puts the
// key into the registry. The text is checked with the same loader the client's TLS layer uses: a
// root that the client would refuse is refused here.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "net/tls/CBareConn.h"
#include "net/tls/CTrustedCerts.h"
#include "pal/files/PalFiles.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "runtime/files/ZTFile.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/startup/ZTRuntimeInit.h"

namespace {

namespace tls = comm::dodiv::tls;

constexpr const char* kProgram = "tvq_trust_root";
constexpr const char16_t* kValueName = u"TestTrustedCertificates";
constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
// Far above any real chain; keeps a wrong argument (a disk image) out of memory.
constexpr int64_t kMaxFileBytes = 1 << 20;

int fail(const std::string& what, const ZTResult* result = nullptr) {
  std::string line = std::string(kProgram) + ": " + what;
  if (result) line += " " + std::string(ZTUTF8String(ztFormatCode(result->getCode())).data());
  std::fprintf(stderr, "%s\n", line.c_str());
  return 1;
}

// Command lines carry POSIX paths; the runtime's files take Windows ones.
ZTString windowsPath(const std::string& posix) {
  std::u16string mapped;
  if (!posix.empty() && posix[0] == '/' && pal::unmapPath(posix, mapped)) return ZTString(mapped.c_str());
  ZTString relative;
  relative.fromUTF8(posix.c_str(), static_cast<int32_t>(posix.size()));
  return relative;
}

ZTResult readWholeFile(const std::string& posix, std::string& text) {
  ZTFile file;
  ZTResult result = file.open(windowsPath(posix), ZTFileAccess::eRead, ZTFileDisposition::eOpenExisting,
                              ZTFileAttributes::eNormal, ZTFileShare::eRead);
  if (result.isError()) return result;
  int64_t size = 0;
  result = file.getSize(size);
  if (result.isError()) return result;
  if (size > kMaxFileBytes) return ZTResult(ZTError::eBadParameter, u"larger than 1 MiB");
  text.assign(static_cast<size_t>(size), '\0');
  uint32_t count = 0;
  result = file.read(text.data(), static_cast<uint32_t>(size), nullptr, &count);
  text.resize(count);
  return result;
}

// The certificate blocks of a PEM text, one per line group; empty when there is none.
std::string certificateBlocks(const std::string& pem) {
  std::string out;
  size_t at = 0;
  while (true) {
    const size_t begin = pem.find(kBegin, at);
    if (begin == std::string::npos) break;
    const size_t end = pem.find(kEnd, begin);
    if (end == std::string::npos) break;
    at = end + kEnd.size();
    out.append(pem, begin, at - begin);
    out += '\n';
  }
  return out;
}

// The client's own loader: unreadable, expired and not yet valid roots are refused.
ZTResult checkWithTheClientsLoader(const std::string& blocks) {
  tls::TlsSettings settings;
  settings.trustedPem = blocks;
  settings.testMode = true;
  settings.sessionCache = false;
  std::shared_ptr<tls::CBareConnMgr> mgr;
  return tls::CBareConnMgr::create(tls::ConnMode::eClient, settings, mgr);
}

int trust(const std::string& path) {
  std::string pem;
  ZTResult result = readWholeFile(path, pem);
  if (result.isError()) return fail("cannot read " + path, &result);
  const std::string blocks = certificateBlocks(pem);
  if (blocks.empty()) return fail(path + " holds no PEM certificate");
  result = checkWithTheClientsLoader(blocks);
  if (result.isError()) return fail(path + " is not a usable root certificate", &result);
  ZTString value;
  result = value.fromUTF8(blocks.c_str(), static_cast<int32_t>(blocks.size()));
  if (result.isError()) return fail(path + " is not UTF-8 text", &result);
  std::unique_ptr<ZTRegistryEntry> entry(ztNewMachineClearEntry(ZTString(tls::kTrustedCertsKey)));
  if (!entry) return fail("the machine registry cannot be opened");
  result = entry->writeString(ZTString(kValueName), value.c_str());
  if (result.isError()) return fail("writing the registry value failed", &result);
  return 0;
}

int print() {
  const std::string roots = tls::CTrustedCerts::fromSettings().test;
  if (roots.empty()) return fail("no test roots are set");
  std::fwrite(roots.data(), 1, roots.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string_view(argv[1]).empty()) {
    std::fprintf(stderr, "usage: %s PEMFILE | --print\n", kProgram);
    return 2;
  }
  ZTRuntimeInit runtime;
  if (runtime.status().isError()) return fail("the runtime did not start", &runtime.status());
  const std::string argument = argv[1];
  return argument == "--print" ? print() : trust(argument);
}
