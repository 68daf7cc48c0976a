// Loadable modules: real shared libraries and the layer's built-in system modules.
//
// The runtime binds system functions by name at run time, as it would from the Windows system
// libraries. Here those libraries are built-in modules of this layer: each has an export table
// (function name -> function) that the units implementing a function add to, so a lookup answers
// exactly what the layer implements. Built-in names are the Windows library names ("KERNEL32.DLL",
// "PSAPI.DLL", "ADVAPI32.DLL", "shlwapi.dll", "wtsapi32.dll", "dbghelp.dll", "CRYPT32.DLL",
// "MSIMG32.DLL"), compared without case; a directory in front (after '\' or '/') is ignored, and
// a name without an extension gets ".dll", as Windows does. Any other name that contains ".so"
// or "/" is a real shared library, loaded with dlopen; anything else is not found.
//
// Exported functions keep the C++ signatures of the layer functions behind them: a caller casts
// the ProcAddress it gets back to that signature. All functions are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pal {

using ProcAddress = void (*)();

namespace detail {
struct BuiltinModule;
}

// A loaded module. Built-in modules are resident for the whole process; a shared library stays
// loaded until every handle from loadModule was freed.
class ModuleHandle {
 public:
  constexpr ModuleHandle() = default;
  explicit operator bool() const { return builtin_ != nullptr || library_ != nullptr; }
  bool isBuiltin() const { return builtin_ != nullptr; }
  friend bool operator==(const ModuleHandle&, const ModuleHandle&) = default;

 private:
  friend struct ModuleAccess;
  const detail::BuiltinModule* builtin_ = nullptr;
  void* library_ = nullptr;
};

// Loads a module by name or path. Null with ERROR_MOD_NOT_FOUND_ when there is no such module or
// the library cannot be loaded.
ModuleHandle loadModule(std::u16string_view name);
// A module that is loaded already, without taking a reference (do not free it). Null with
// ERROR_MOD_NOT_FOUND_ otherwise. Built-in modules are always loaded.
ModuleHandle moduleHandle(std::u16string_view name);
// Releases a handle from loadModule; built-in modules ignore it.
void freeModule(ModuleHandle module);
// The function of that name, or null with ERROR_PROC_NOT_FOUND_ (ERROR_INVALID_HANDLE_ for a
// null module).
ProcAddress moduleProc(ModuleHandle module, const char* name);

// Adds (or replaces) an export of a built-in module, creating the module when it is new.
void addModuleExport(std::u16string_view module, const char* name, ProcAddress function);
// Removes an export again; other exports stay.
void removeModuleExport(std::u16string_view module, const char* name);

// A module mapped into the process: its lowest loaded address, the span of its loaded segments
// and its file (UTF-8; owned by the loader and valid while the module stays loaded).
struct LoadedModule {
  const void* base = nullptr;
  uint64_t size = 0;
  const char* path = "";
};
// Fills `out` with up to `capacity` of the process's loaded modules, the executable first, and
// answers how many there are in all. Takes no heap memory, so a crash report can list the
// modules whatever state the heap is in.
size_t listLoadedModules(LoadedModule* out, size_t capacity);
// The file of the module holding `address` (owned by the loader), null when none does.
const char* modulePathOf(const void* address);

// The emulated Windows folders in their Windows form, as the runtime's paths are kept.
std::u16string windowsDirectory();  // "C:\Windows"
std::u16string systemDirectory();   // "C:\Windows\System32"

}  // namespace pal
