// Data protection in place of CryptProtectData and CryptUnprotectData: AES-256-GCM blobs under a
// key of the user or of the machine.
//
// The user key lives in the user's configuration folder (<XDG config>/tvq/dataprotection/user.key)
// and the machine key under the system root (/var/lib/tvq/dataprotection/machine.key); each is 32
// random bytes in a file of mode 0600 in a folder of mode 0700, made on first use. A key file is
// used only when it is a regular file owned by the effective user (the machine key: by root, or
// by the effective user under a relocated system root) that nobody else may read, so the machine
// key is root's alone on a real system. Protecting and unprotecting are thread- and
// process-safe: concurrent first uses agree on one key.
//
// Blob (all integers big-endian):
//   0   4  "TVQP"
//   4   1  version 1
//   5   1  scope: 0 user, 1 machine
//   6   2  n, bytes of the description (UTF-8)
//   8   n  description
//   8+n 12 nonce
//   20+n   ciphertext (as long as the data), then the 16-byte GCM tag
// Everything before the nonce is authenticated with the data. The blob says its own scope, so
// unprotecting needs no flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pal {

// Flags as the Windows functions take them.
inline constexpr uint32_t kProtectUiForbidden = 0x1;
inline constexpr uint32_t kProtectLocalMachine = 0x4;

// Overwrites `size` bytes with zeros in a way the compiler may not drop as a dead store.
void wipeMemory(void* data, size_t size);

// An allocator that wipes what it gives back, for plaintext.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) {}  // NOLINT
  T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, size_t n) {
    wipeMemory(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  friend bool operator==(const WipingAllocator&, const WipingAllocator&) { return true; }
};
using SecretBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;

// Protects `size` bytes (flags: kProtectLocalMachine chooses the machine key, others are
// accepted and ignored). False with the last error set: ERROR_ACCESS_DENIED_ when the key cannot
// be read or made, ERROR_INVALID_PARAMETER_ for null data with a size or a description longer
// than 65,535 bytes.
bool protectData(const uint8_t* data, uint32_t size, const char16_t* description, uint32_t flags,
                 std::vector<uint8_t>& blob);
// False with ERROR_INVALID_DATA_ for a blob that is not one, was changed, or was made under
// another key; ERROR_ACCESS_DENIED_ when the blob's key cannot be read. `data` is only changed on
// success.
bool unprotectData(const uint8_t* blob, uint32_t size, uint32_t flags, SecretBytes& data);

// The key file of the user (false) or the machine (true).
std::string dataProtectionKeyPath(bool machine);

}  // namespace pal
