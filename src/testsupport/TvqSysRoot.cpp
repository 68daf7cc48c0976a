#include "testsupport/TvqSysRoot.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "pal/registry/PalRegistry.h"

namespace tvqtest {

SysRoot::SysRoot() {
  if (const char* old = std::getenv("TVQ_SYSROOT")) oldRoot_ = old;
  ::setenv("TVQ_SYSROOT", path().c_str(), 1);
  ::unsetenv("TVQ_DRIVE_C");
  std::error_code ec;
  oldCwd_ = std::filesystem::current_path(ec);
  std::filesystem::current_path(path(), ec);
  // The registry keeps where its databases are; they move with the root.
  pal::reloadRegistryLocations();
}

SysRoot::~SysRoot() {
  std::error_code ec;
  std::filesystem::current_path(oldCwd_, ec);
  if (oldRoot_)
    ::setenv("TVQ_SYSROOT", oldRoot_->c_str(), 1);
  else
    ::unsetenv("TVQ_SYSROOT");
  ::unsetenv("TVQ_DRIVE_C");
  pal::reloadRegistryLocations();
}

void SysRoot::write(const std::string& relative, const std::string& content) const {
  folder_.write(relative, std::vector<uint8_t>(content.begin(), content.end()));
}

std::string SysRoot::read(const std::string& relative) const {
  const std::vector<uint8_t> bytes = folder_.read(relative);
  return std::string(bytes.begin(), bytes.end());
}

bool SysRoot::exists(const std::string& relative) const {
  std::error_code ec;
  return std::filesystem::exists(path() + "/" + relative, ec);
}

}  // namespace tvqtest
