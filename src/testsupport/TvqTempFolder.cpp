#include "testsupport/TvqTempFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tvqtest {

TempFolder::TempFolder(const std::string& prefix) {
  std::string name = "/tmp/" + prefix + "-XXXXXX";
  if (::mkdtemp(name.data()) != nullptr) path_ = name;
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  // A test may have taken the owner's rights away from the folder.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempFolder::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  const std::filesystem::path p = file(name);
  std::error_code ec;
  std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<uint8_t> TempFolder::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tvqtest
