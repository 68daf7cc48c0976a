// ZTShellFolders: shell folders by their CSIDL number. Here the shell's folders are the XDG
// folders and the system's shared folders (pal::specialFolderPath); the shell version is that of
// the emulated system.
#pragma once

#include <cstdint>

class ZTShellFolders {
 public:
  // CSIDL_FLAG_CREATE: make the folder when it is missing.
  static constexpr int32_t kCreateFlag = 0x8000;
  // The shell version the emulated system reports (6.1).
  static constexpr uint32_t kShellVersion = 0x60001;

  // Writes the folder's path (zero-terminated) into a buffer of at least 260 units.
  bool getFolderPath(int32_t csidl, char16_t* buffer, uint32_t length);
  // The version class: 0x60000 (6.0 and above), 0x50000, 0x40048, 0x40047, 0x40000 or 0.
  static uint32_t getShellVersion();
  static uint32_t classifyShellVersion(uint32_t version);
  // Whether a shell of `version` knows the folder id (the create bit removed).
  static bool isSupported(int32_t csidl, uint32_t version);
};
