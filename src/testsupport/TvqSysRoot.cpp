#include "testsupport/TvqSysRoot.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "pal/files/PalLocations.h"
#include "pal/registry/PalRegistry.h"
#include "pal/wait/PalWaitTestHooks.h"

namespace tvqtest {

SysRoot::SysRoot() {
  oldRoot_ = pal::systemRoot();
  pal::setSystemRoot(path());
  ::unsetenv("TVQ_DRIVE_C");
  std::error_code ec;
  oldCwd_ = std::filesystem::current_path(ec);
  std::filesystem::current_path(path(), ec);
  // The registry keeps where its databases are; they move with the root.
  pal::reloadRegistryLocations();
}

SysRoot::~SysRoot() {
  std::error_code ec;
  // The folders root prepares for the Global\ objects of users it starts processes as stay while
  // the run root does; they go with this one when nothing is left in them.
  const std::string prefix = pal::detail::segmentPrefixForTest();
  for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec))
    if (e.path().filename().string().starts_with(prefix)) std::filesystem::remove(e.path(), ec);
  std::filesystem::current_path(oldCwd_, ec);
  pal::setSystemRoot(*oldRoot_);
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
