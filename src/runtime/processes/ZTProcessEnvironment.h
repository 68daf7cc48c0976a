// ZTProcessEnvironment: environment variables as an ordered map from name to value. Names compare
// exactly ("PATH" and "Path" are two variables).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ZTProcessEnvironment {
 public:
  ZTProcessEnvironment() = default;
  virtual ~ZTProcessEnvironment() = default;

  // One "name=value" text per variable, in name order.
  virtual ZTResult toStrings(std::vector<ZTString>& list) const;
  virtual ZTResult getNames(std::vector<ZTString>& list) const;
  // ZTError::eNotFound when absent.
  virtual ZTResult get(const ZTString& name, ZTString& value) const;
  virtual ZTResult set(const ZTString& name, const ZTString& value);
  virtual ZTResult remove(const ZTString& name);

  // A "name=value" line: eBadParameter for null; eBadFormat without "=", with an empty name, or
  // with a name that has blanks, tabs or line breaks at either end.
  ZTResult add(const char16_t* line);

 private:
  std::map<std::u16string, ZTString> variables_;
};
