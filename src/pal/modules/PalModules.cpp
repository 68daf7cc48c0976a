/*
 * Turns module names into handles and looks up functions by name, over two kinds of module:
 * built-in export tables held in memory and shared libraries opened with dlopen. The first use of
 * the table builds it, letting the other units add their functions; later access goes through its
 * mutex. A handle carries either a table pointer or a dlopen handle, and moduleProc picks the
 * lookup by which one is set. Listing modules and finding the file of an address ask the dynamic
 * loader instead and ignore the table.
 */
#include "pal/modules/PalModules.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "pal/base/PalLastError.h"
#include "pal/modules/PalModuleExports.h"
#include "pal/process/PalProcessInfo.h"
#include "pal/text/PalText.h"
#include "pal/base/PalTypes.h"

namespace pal {

namespace detail {
// The keys are copies, so a name passed to add need not outlive the call. Handles point here, but
// exports may change at any time, so read it only under Modules::lock.
struct BuiltinModule {
  std::map<std::string, ProcAddress> exports;
};
}  // namespace detail

struct ModuleAccess {
  static ModuleHandle make(const detail::BuiltinModule* builtin, void* library) {
    ModuleHandle h;
    h.builtin_ = builtin;
    h.library_ = library;
    return h;
  }
  static const detail::BuiltinModule* builtin(ModuleHandle h) { return h.builtin_; }
  static void* library(ModuleHandle h) { return h.library_; }
};

namespace {

// These exist even if no unit adds to them, so loading one succeeds and only the function lookup
// can fail. They are inserted without builtinKey and must already have its form: upper case, with
// extension.
constexpr const char16_t* kSystemModules[] = {u"KERNEL32.DLL", u"PSAPI.DLL",    u"ADVAPI32.DLL", u"SHLWAPI.DLL",
                                              u"WTSAPI32.DLL", u"DBGHELP.DLL", u"CRYPT32.DLL"};

// The base name, upper-cased, with ".DLL" added when it has no extension.
std::u16string builtinKey(std::u16string_view name) {
  // "C:\Windows\System32\kernel32" becomes "kernel32", then "KERNEL32", then "KERNEL32.DLL". A
  // name that ends in a slash gives an empty key, which stays empty.
  const size_t slash = name.find_last_of(u"\\/");
  if (slash != std::u16string_view::npos) name.remove_prefix(slash + 1);
  std::u16string key;
  for (char16_t c : name) key.push_back(toUpperUnit(c));
  if (!key.empty() && key.find(u'.') == std::u16string::npos) key += u".DLL";
  return key;
}

class Modules : public detail::ExportTable {
 public:
  // Runs inside the initialization of the static in modules(), so units must add through the table
  // they are given; calling addModuleExport from there would enter that initialization again.
  Modules() {
    // Must come before the add calls: assigning a new module afterwards would drop the exports
    // already collected.
    for (const char16_t* name : kSystemModules) modules_[name] = std::make_unique<detail::BuiltinModule>();
    detail::addSystemInfoExports(*this);
    detail::addFileExports(*this);
    detail::addDataProtectionExports(*this);
    detail::addGuiExports(*this);
  }

  void add(std::u16string_view module, const char* name, ProcAddress function) override {
    auto& slot = modules_[builtinKey(module)];
    if (!slot) slot = std::make_unique<detail::BuiltinModule>();
    slot->exports[name] = function;
  }

  // Taken by the free functions below, not by the methods; the mutex is not recursive, so locking
  // in a method too would deadlock.
  std::mutex lock;

  const detail::BuiltinModule* find(std::u16string_view name) {
    const auto it = modules_.find(builtinKey(name));
    return it == modules_.end() ? nullptr : it->second.get();
  }
  void remove(std::u16string_view module, const char* name) {
    const auto it = modules_.find(builtinKey(module));
    if (it != modules_.end()) it->second->exports.erase(name);
  }

 private:
  // Modules are never removed, so their addresses stay valid in handles.
  std::map<std::u16string, std::unique_ptr<detail::BuiltinModule>> modules_;
};

// The language makes concurrent first callers wait until one of them has built the table.
Modules& modules() {
  static Modules* m = new Modules();  // lives until exit: handles point into it
  return *m;
}

const detail::BuiltinModule* findBuiltin(std::u16string_view name) {
  Modules& m = modules();
  std::lock_guard<std::mutex> g(m.lock);
  return m.find(name);
}

bool isSharedLibraryName(std::u16string_view name) {
  return name.find(u".so") != std::u16string_view::npos || name.find(u'/') != std::u16string_view::npos;
}

ModuleHandle notFound() {
  setLastError(win32::ERROR_MOD_NOT_FOUND_);
  return ModuleHandle();
}

}  // namespace

ModuleHandle loadModule(std::u16string_view name) {
  // Built-in names win even with a directory in front: "/opt/x/kernel32.dll" answers the built-in
  // module and never reaches dlopen.
  if (const detail::BuiltinModule* b = findBuiltin(name)) return ModuleAccess::make(b, nullptr);
  if (!isSharedLibraryName(name)) return notFound();
  // RTLD_NOW makes a library with unresolved functions fail here instead of at a later call. Each
  // success takes a reference that freeModule gives back.
  void* lib = ::dlopen(utf16ToUtf8(name).c_str(), RTLD_NOW | RTLD_LOCAL);
  return lib != nullptr ? ModuleAccess::make(nullptr, lib) : notFound();
}

ModuleHandle moduleHandle(std::u16string_view name) {
  if (name.empty()) {
    // The executable itself; dlopen(NULL) takes no reference that matters.
    return ModuleAccess::make(nullptr, ::dlopen(nullptr, RTLD_NOW));
  }
  if (const detail::BuiltinModule* b = findBuiltin(name)) return ModuleAccess::make(b, nullptr);
  if (!isSharedLibraryName(name)) return notFound();
  void* lib = ::dlopen(utf16ToUtf8(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) return notFound();
  // Give back the reference NOLOAD took: the handle borrows the one its loader holds.
  ::dlclose(lib);
  return ModuleAccess::make(nullptr, lib);
}

void freeModule(ModuleHandle module) {
  // The library pointer is null in built-in and null handles, so both pass through without effect.
  if (void* lib = ModuleAccess::library(module)) ::dlclose(lib);
}

ProcAddress moduleProc(ModuleHandle module, const char* name) {
  if (!module || name == nullptr) {
    setLastError(module ? win32::ERROR_INVALID_PARAMETER_ : win32::ERROR_INVALID_HANDLE_);
    return nullptr;
  }
  ProcAddress found = nullptr;
  if (const detail::BuiltinModule* b = ModuleAccess::builtin(module)) {
    Modules& m = modules();
    // Another thread may be adding or removing exports of this module during the search.
    std::lock_guard<std::mutex> g(m.lock);
    const auto it = b->exports.find(name);
    if (it != b->exports.end()) found = it->second;
  } else {
    // A function pointer from dlsym: POSIX guarantees the conversion.
    found = reinterpret_cast<ProcAddress>(::dlsym(ModuleAccess::library(module), name));
  }
  if (found == nullptr) setLastError(win32::ERROR_PROC_NOT_FOUND_);
  return found;
}

void addModuleExport(std::u16string_view module, const char* name, ProcAddress function) {
  Modules& m = modules();
  std::lock_guard<std::mutex> g(m.lock);
  m.add(module, name, function);
}

void removeModuleExport(std::u16string_view module, const char* name) {
  Modules& m = modules();
  std::lock_guard<std::mutex> g(m.lock);
  m.remove(module, name);
}

size_t listLoadedModules(LoadedModule* out, size_t capacity) {
  struct Listing {
    LoadedModule* out;
    size_t capacity;
    size_t total;
    const char* executable;
  } listing{out, capacity, 0, executablePath().c_str()};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* l = static_cast<Listing*>(data);
        // Segments at 0x0 (0x1000 bytes) and 0x3000 (0x500 bytes) give low 0x0 and high 0x3500, so
        // size 0x3500, gaps included.
        uint64_t low = UINT64_MAX, high = 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          if (ph.p_vaddr < low) low = ph.p_vaddr;
          if (ph.p_vaddr + ph.p_memsz > high) high = ph.p_vaddr + ph.p_memsz;
        }
        if (high == 0) return 0;
        // Counting goes on when `out` is full: with 12 modules and room for 8, 8 are filled and 12
        // is answered, so a caller can tell that the list was cut.
        if (l->total < l->capacity) {
          LoadedModule& m = l->out[l->total];
          m.base = reinterpret_cast<const void*>(info->dlpi_addr + low);
          m.size = high - low;
          // The executable itself comes without a name.
          m.path = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : l->executable;
        }
        ++l->total;
        // Any other value would end the iteration early.
        return 0;
      },
      &listing);
  return listing.total;
}

const char* modulePathOf(const void* address) {
  Dl_info info;
  if (address && dladdr(address, &info) != 0 && info.dli_fname) return info.dli_fname;
  return nullptr;
}

std::u16string windowsDirectory() { return u"C:\\Windows"; }
std::u16string systemDirectory() { return u"C:\\Windows\\System32"; }

}  // namespace pal
