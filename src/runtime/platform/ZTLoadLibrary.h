// ZTLoadLibrary: a system library loaded by name, with functions bound from it at run time. The
// late-bound API tables (ZTSystemApi.h) derive from it.
//
// Here the Windows system library names resolve to the platform layer's built-in modules, whose
// export tables hold what the layer implements; names of real shared libraries (".so" or a path)
// load those (pal/PalModules.h).
#pragma once

#include <cstdint>

#include "pal/modules/PalModules.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ZTLoadLibrary {
 public:
  // Directory kinds of loadLibrary; any other value loads the bare name.
  static constexpr int32_t kWindowsDirectory = 1;
  static constexpr int32_t kSystemDirectory = 2;

  // Loads at once; a failure leaves the object unusable (and is logged, unless another
  // construction is under way on any thread).
  explicit ZTLoadLibrary(const char16_t* name, bool fromExecutableFolder = false, int32_t directoryKind = 0);
  ZTLoadLibrary(const ZTLoadLibrary&) = delete;
  ZTLoadLibrary& operator=(const ZTLoadLibrary&) = delete;
  // Unloads the library: functions bound from it must not be called afterwards.
  virtual ~ZTLoadLibrary();

  // True once the library loaded, and false again from the first function that could not be
  // bound; callers test it before calling through a member.
  bool isUsable() const { return usable_; }
  const ZTString& getName() const { return name_; }
  pal::ModuleHandle getModule() const { return module_; }

  // Kind 1: the Windows directory, kind 2: the system directory, else no directory. Errors are
  // ZTError::eNotFound carrying the text of the system's error.
  static ZTResult loadLibrary(const char16_t* name, int32_t directoryKind, pal::ModuleHandle* module);
  // The library from the executable's folder, else by the system's search; null when neither.
  static pal::ModuleHandle loadFromExecutableFolder(const char16_t* name);

  // Null at once when not usable; a function that is not there makes the object unusable.
  pal::ProcAddress getProcAddress(const char* name);
  // getProcAddress into a member of the function's own type; true when found.
  template <typename Function>
  bool bind(const char* name, Function*& member) {
    member = reinterpret_cast<Function*>(getProcAddress(name));
    return member != nullptr;
  }

 private:
  ZTResult load(bool fromExecutableFolder, int32_t directoryKind);

  ZTString name_;
  pal::ModuleHandle module_;
  bool usable_ = false;
};
