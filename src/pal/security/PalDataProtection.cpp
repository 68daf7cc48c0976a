#include "pal/security/PalDataProtection.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "pal/base/PalLastError.h"
#include "pal/files/PalLocations.h"
#include "pal/modules/PalModuleExports.h"
#include "pal/text/PalText.h"
#include "pal/base/PalTypes.h"

namespace pal {

namespace {

constexpr uint8_t kMagic[4] = {'T', 'V', 'Q', 'P'};
constexpr uint8_t kVersion = 1;
constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr size_t kFixedHeader = 8;

using Key = std::array<uint8_t, kKeyBytes>;

bool fail(uint32_t error) {
  setLastError(error);
  return false;
}

// Wipes the key when it goes out of scope.
struct KeyGuard {
  Key& key;
  ~KeyGuard() { OPENSSL_cleanse(key.data(), key.size()); }
};

bool makeFolders(const std::string& path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string folder = path.substr(0, at);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Whether an open key file may be used: a regular file of the key's size, owned as the scope
// demands, that nobody else can read or change.
bool trustworthy(int fd, bool machine) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKeyBytes)) return false;
  if ((st.st_mode & 077) != 0) return false;
  const uid_t me = ::geteuid();
  if (st.st_uid == me) return !machine || me == 0 || !systemRoot().empty();
  return false;
}

bool readKey(const std::string& path, bool machine, Key& key) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = trustworthy(fd, machine);
  size_t got = 0;
  while (ok && got < key.size()) {
    const ssize_t n = ::read(fd, key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else got += static_cast<size_t>(n);
  }
  ::close(fd);
  // Tells loadKey that the key is there but not to be used.
  if (!ok) errno = EACCES;
  return ok;
}

// Writes a fresh key beside the final name and links it into place, so a concurrent maker either
// wins or reads the winner's key.
bool createKey(const std::string& path) {
  if (!makeFolders(path)) return false;
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  Key fresh{};
  KeyGuard guard{fresh};
  bool ok = ::fchmod(fd, 0600) == 0 && RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) == 1;
  size_t put = 0;
  while (ok && put < fresh.size()) {
    const ssize_t n = ::write(fd, fresh.data() + put, fresh.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else put += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  ::unlink(temp.c_str());
  return ok;
}

bool loadKey(bool machine, bool create, Key& key) {
  const std::string path = dataProtectionKeyPath(machine);
  if (readKey(path, machine, key)) return true;
  if (create && errno == ENOENT && createKey(path) && readKey(path, machine, key)) return true;
  return fail(win32::ERROR_ACCESS_DENIED_);
}

// One GCM pass; `out` has room for `size` bytes. Encrypting writes the tag, decrypting checks it.
bool gcm(bool encrypting, const Key& key, const uint8_t* nonce, const uint8_t* aad, size_t aadSize,
         const uint8_t* in, size_t size, uint8_t* out, uint8_t* tag) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int n = 0;
  bool ok = context && EVP_CipherInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypting) == 1 &&
            EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
            EVP_CipherInit_ex(context, nullptr, nullptr, key.data(), nonce, encrypting) == 1 &&
            EVP_CipherUpdate(context, nullptr, &n, aad, static_cast<int>(aadSize)) == 1 &&
            (size == 0 || EVP_CipherUpdate(context, out, &n, in, static_cast<int>(size)) == 1);
  if (ok && !encrypting) ok = EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1;
  uint8_t last[16];
  ok = ok && EVP_CipherFinal_ex(context, last, &n) == 1;
  if (ok && encrypting) ok = EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) == 1;
  EVP_CIPHER_CTX_free(context);
  return ok;
}

}  // namespace

void wipeMemory(void* data, size_t size) { OPENSSL_cleanse(data, size); }

std::string dataProtectionKeyPath(bool machine) {
  return machine ? systemRoot() + "/var/lib/tvq/dataprotection/machine.key"
                 : xdgBaseFolder(XdgBase::Config) + "/tvq/dataprotection/user.key";
}

bool protectData(const uint8_t* data, uint32_t size, const char16_t* description, uint32_t flags,
                 std::vector<uint8_t>& blob) {
  if (!data && size) return fail(win32::ERROR_INVALID_PARAMETER_);
  const std::string text = description ? utf16ToUtf8(description) : std::string();
  if (text.size() > 0xFFFF || size > 0x7FFFFFFFu - text.size() - 64) return fail(win32::ERROR_INVALID_PARAMETER_);
  const bool machine = (flags & kProtectLocalMachine) != 0;
  Key key{};
  KeyGuard guard{key};
  if (!loadKey(machine, true, key)) return false;

  std::vector<uint8_t> out(kFixedHeader + text.size() + kNonceBytes + size + kTagBytes);
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  out[4] = kVersion;
  out[5] = machine ? 1 : 0;
  out[6] = static_cast<uint8_t>(text.size() >> 8);
  out[7] = static_cast<uint8_t>(text.size());
  std::memcpy(out.data() + kFixedHeader, text.data(), text.size());
  const size_t aadSize = kFixedHeader + text.size();
  uint8_t* nonce = out.data() + aadSize;
  if (RAND_bytes(nonce, kNonceBytes) != 1 ||
      !gcm(true, key, nonce, out.data(), aadSize, data, size, nonce + kNonceBytes, nonce + kNonceBytes + size))
    return fail(win32::ERROR_INVALID_DATA_);
  blob.swap(out);
  return true;
}

bool unprotectData(const uint8_t* blob, uint32_t size, uint32_t, SecretBytes& data) {
  if (!blob || size < kFixedHeader + kNonceBytes + kTagBytes || std::memcmp(blob, kMagic, sizeof kMagic) != 0 ||
      blob[4] != kVersion || blob[5] > 1)
    return fail(win32::ERROR_INVALID_DATA_);
  const size_t aadSize = kFixedHeader + ((size_t{blob[6]} << 8) | blob[7]);
  if (size < aadSize + kNonceBytes + kTagBytes) return fail(win32::ERROR_INVALID_DATA_);
  const size_t length = size - aadSize - kNonceBytes - kTagBytes;
  Key key{};
  KeyGuard guard{key};
  // A reader never makes a key: a missing one cannot have protected anything.
  if (!loadKey(blob[5] == 1, false, key)) return false;
  const uint8_t* nonce = blob + aadSize;
  std::array<uint8_t, kTagBytes> tag;
  std::memcpy(tag.data(), nonce + kNonceBytes + length, kTagBytes);
  SecretBytes plain(length);
  if (!gcm(false, key, nonce, blob, aadSize, nonce + kNonceBytes, length, plain.data(), tag.data()))
    return fail(win32::ERROR_INVALID_DATA_);
  data.swap(plain);
  return true;
}

namespace detail {

void addDataProtectionExports(ExportTable& table) {
  table.add(u"CRYPT32.DLL", "CryptProtectData", reinterpret_cast<ProcAddress>(&protectData));
  table.add(u"CRYPT32.DLL", "CryptUnprotectData", reinterpret_cast<ProcAddress>(&unprotectData));
}

}  // namespace detail

}  // namespace pal
