// ZTFileFind: one enumeration of the entries of a directory that match a pattern ("*.*" lists
// them all, "." and ".." included). Used by one thread at a time.
#pragma once

#include <cstdint>

#include "pal/files/PalFiles.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ZTFileFind {
 public:
  // A "\" is added to the directory when missing. No search runs yet.
  ZTFileFind(const ZTString& directory, const ZTString& pattern);
  ZTFileFind(const ZTFileFind&) = delete;
  ZTFileFind& operator=(const ZTFileFind&) = delete;
  // Closes; a failure is logged at the error level.
  ~ZTFileFind();

  ZTResultCode isOpen() const;
  // ZTError::eExists when a search is open already.
  ZTResult getFirst(ZTString& name);
  // getFirst when no search is open; ZTError::eEnd after the last entry.
  ZTResult getNext(ZTString& name);
  // The runtime attribute bits of the current entry.
  ZTResult getAttributes(uint32_t& bits);
  ZTResult close();

 private:
  ZTString directory_;
  ZTString pattern_;
  pal::FileFind find_;
  pal::FindData current_;
};
