// String resources. A resource library here is a data file of numbered strings, never code:
// UTF-8 lines "<id>=<text>", where the text may use \n, \t, \r and \\ escapes; blank lines and
// lines starting with '#' are ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace pal {

class ResourceModule {
 public:
  // Parses a resource file; null when it cannot be read (ERROR_MOD_NOT_FOUND_) or a line is
  // malformed (ERROR_BAD_EXE_FORMAT_); `error` says why.
  static std::unique_ptr<ResourceModule> load(const std::string& path, std::string* error = nullptr);
  static std::unique_ptr<ResourceModule> fromText(const std::string& text, std::string* error = nullptr);
  // The process's own module: the strings file beside the executable ("<exe>.strings"), or an
  // empty module when there is none. Lives until process exit.
  static const ResourceModule* processModule();

  // The text of a string resource, or null.
  const std::u16string* find(uint32_t id) const;
  const std::string& path() const { return path_; }

 private:
  std::unordered_map<uint32_t, std::u16string> strings_;
  std::string path_;
};

}  // namespace pal
