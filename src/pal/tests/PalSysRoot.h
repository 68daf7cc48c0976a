// A temporary system root for tests that touch files, folders or the registry: TVQ_SYSROOT points
// at a fresh folder, which is also the current directory, for as long as the object lives.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "pal/files/PalLocations.h"
#include "pal/process/PalProcess.h"
#include "pal/registry/PalRegistry.h"

namespace pal::testing {

class SysRoot {
 public:
  SysRoot() {
    char tmpl[] = "/tmp/tvq-sysroot-XXXXXX";
    path_ = ::mkdtemp(tmpl) != nullptr ? tmpl : "";
    oldRoot_ = pal::systemRoot();
    pal::setSystemRoot(path_);
    pal::setEnvironmentVariable("TVQ_DRIVE_C", std::nullopt);
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
    pal::reloadRegistryLocations();
  }
  ~SysRoot() {
    std::error_code ec;
    std::filesystem::current_path(oldCwd_, ec);
    pal::reloadRegistryLocations();
    pal::setSystemRoot(oldRoot_);
    pal::setEnvironmentVariable("TVQ_DRIVE_C", std::nullopt);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  SysRoot(const SysRoot&) = delete;
  SysRoot& operator=(const SysRoot&) = delete;

  // The root, without a trailing "/"; C:\ names it.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  // Writes a file below the root, making its folders.
  void write(const std::string& relative, const std::string& content) const {
    const std::filesystem::path p = path_ + "/" + relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string read(const std::string& relative) const {
    std::ifstream in(path_ + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& relative) const { return std::filesystem::exists(path_ + "/" + relative); }

 private:
  std::string path_;
  std::string oldRoot_;
  std::filesystem::path oldCwd_;
};

}  // namespace pal::testing
