// ZTFileSpec: plain string rules on Windows paths ("\" between components); no file system is
// touched.
//
// A path is parsed into its components (split at "\", empty pieces dropped), whether it has a
// root (a first component ending in ":" such as "C:", or "\\server" for an input starting with
// "\\"), and, for a file path, whether it has a file (it does not end in "\" and has a component
// besides the root). Rebuilding writes every non-file component followed by "\" and then the file
// name, so doubled separators and a single leading "\" vanish.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ZTFileSpec {
 public:
  // Path part kinds.
  enum Part : int32_t {
    eRoot = 0,             // "C:\" or "\\server\"
    eDirectories = 1,      // the directories without the root, each followed by "\"
    eBaseName = 2,         // the file name before its last "."
    eExtension = 3,        // the file name after its last "."
    eFileName = 4,
    eRootAndDirectories = 5,
    eLastComponent = 6,    // the file name, or the last directory of a path ending in "\"
  };

  // Empty when the part is absent.
  static ZTString getPart(int32_t part, const ZTString& path);
  // As getPart; an empty part is ZTError::eBadParameter, except that an empty extension gives
  // the whole input (so a bare "txt" is accepted as an extension).
  static ZTResult getPartChecked(int32_t part, const ZTString& path, ZTString& out);
  // Replaces a part with the same part of `newValue` (for the root and directory parts,
  // `newValue` is a path whose root or directories are taken). ZTError::eNotFound when the path
  // lacks the part, eBadParameter when the value does not supply it. The path is rebuilt.
  static ZTResult setPart(int32_t part, ZTString& path, const ZTString& newValue);
  // Drops a part; eNotFound when the path lacks it. The path is rebuilt.
  static ZTResult removePart(int32_t part, ZTString& path);

  static ZTResult addTrailingBackslash(ZTString& path);
  // Every run of "\" becomes one, except that a leading "\\" (UNC) stays.
  static ZTResult collapseBackslashes(ZTString& path);
  // 1 when both are empty or equal without case; 0 when exactly one is empty; 3 when `a` begins
  // with `b`, 2 when `b` begins with `a` (without case); else 0.
  static int32_t comparePaths(const ZTString& a, const ZTString& b);
};
