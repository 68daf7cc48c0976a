// CLogFileCreator: names this process's log from its start parameters, so that the instances of
// one executable can be told apart: "ModuleName" (else the executable's file name up to its first
// "."), followed by "_%02u" with "Index" when that is a number above 0. The name is the executable
// part of every later line of the process.
#pragma once

#include "runtime/core/ZTString.h"

class CLogFileCreator {
 public:
  // With `useExecutableFolder` the executable's folder becomes the current directory.
  explicit CLogFileCreator(bool useExecutableFolder);

  // Sets the logger's executable name; `directory` is only logged.
  void init(const ZTString& directory);
  // The name the parameters give for an executable path; exposed for the process mains.
  static ZTString logNameFor(const ZTString& executablePath);
};
