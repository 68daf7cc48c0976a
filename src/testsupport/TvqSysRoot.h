// A temporary system root for tests that touch files, folders or the registry: TVQ_SYSROOT points
// at a fresh folder, which is also the current directory, for as long as the object lives; the
// previous root and directory come back after.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "testsupport/TvqTempFolder.h"

namespace tvqtest {

class SysRoot {
 public:
  SysRoot();
  ~SysRoot();
  SysRoot(const SysRoot&) = delete;
  SysRoot& operator=(const SysRoot&) = delete;

  // The root, without a trailing "/"; C:\ names it.
  const std::string& path() const { return folder_.path(); }
  std::string operator/(const std::string& relative) const { return path() + "/" + relative; }

  // Writes a file below the root, making its folders.
  void write(const std::string& relative, const std::string& content) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;

 private:
  TempFolder folder_{"tvq-sysroot"};
  std::optional<std::string> oldRoot_;
  std::filesystem::path oldCwd_;
};

}  // namespace tvqtest
