// What the machine tells about itself, read for the diagnostics inventory: system files under
// /proc, /sys and /etc, the kernel's name, file-system sizes, interface addresses, the user and
// host names, the local time zone and one fixed program's output.
//
// Every call answers false (or an empty value) when the fact cannot be had and never blocks on
// anything but the file system and, for runProgram, the program it starts. Files are read only
// when they are regular files or kernel files (/proc, /sys), up to a size cap, so a FIFO placed
// at a path never hangs the reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pal {

struct KernelName {
  std::string sysname, nodename, release, version, machine;
};

struct InterfaceAddress {
  std::string name;
  int family = 0;  // 4 or 6
  std::string address;
  uint32_t prefixLength = 0;
};

struct FileSystemSize {
  uint64_t total = 0;
  uint64_t free = 0;
  uint64_t available = 0;  // to an unprivileged caller
};

struct LocalTime {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // month 1-12
};

struct LocalZone {
  bool daylightSaving = false;
  int32_t standardBiasMinutes = 0;  // UTC = local standard time + bias
  std::string standardName;
};

// Reads the whole file into `text` when it holds at most `cap` bytes. Follows no symbolic link at
// the last component when `noFollow` is set.
bool readSystemFile(const std::string& path, std::string& text, size_t cap = 4u << 20, bool noFollow = false);
// Reads a regular file only (FIFOs, devices and folders refused) of at most `cap` bytes; `tooBig`
// tells a refusal for size.
bool readRegularFile(const std::string& path, std::string& bytes, size_t cap, bool& tooBig);
// Names in a folder, "." and ".." left out, sorted.
std::vector<std::string> listDirectory(const std::string& path);
// The target of a symbolic link, empty when it is none.
std::string readLink(const std::string& path);
bool kernelName(KernelName& name);
bool fileSystemSize(const std::string& path, FileSystemSize& size);
std::vector<InterfaceAddress> interfaceAddresses();
std::string userName();
LocalZone localZone();
LocalTime localTimeNow();
// Runs a program found by absolute path with a fixed argument list (no shell), standard input
// and error on /dev/null, and collects up to `cap` bytes of its standard output. False when it
// cannot be started or does not exit with 0.
bool runProgram(const std::vector<std::string>& argv, std::string& output, size_t cap = 4u << 20);

}  // namespace pal
