// ZTDirectory: directory operations on Windows paths. Keeps no state.
#pragma once

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ZTDirectory {
 public:
  static ZTResult create(const ZTString& path);
  // The directory must be empty.
  static ZTResult remove(const ZTString& path);
  // Removes the directory with everything in it; goes on after failures and reports each of
  // them in one ZTError::eSomeError result.
  static ZTResult removeTree(const ZTString& path);
  // Creates the directory and any missing parents.
  static ZTResult createPath(const ZTString& path);
  // ZTStatus::eYes for a directory, eNo otherwise (with the system's text when the check itself
  // failed for another reason than a missing path).
  static ZTResult exists(const ZTString& path);
  // Folders with a trailing "\".
  static ZTResult getSystemDirectory(ZTString& path);
  static ZTResult getTempPath(ZTString& path);
  static ZTResult getCurrentDirectory(ZTString& path);
  // Changes the process-wide current directory.
  static ZTResult setCurrentDirectory(const ZTString& path);
};
