// A process that crashes on purpose, for the crash-report tests. Its log goes to standard error,
// one line per record; argv[1] says how it crashes:
//   plain   writes to address 0 from the main thread;
//   logger  faults inside the log's line writer while holding the writer's lock;
//   heap    faults inside malloc while holding the heap's lock;
//   nested  the log writer faults on the report's first line, on the thread writing the report;
//   guarded writes to address 0 inside a guarded region whose filter calls the crash filter, as an
//           inter-process stub does, then logs "handled" and exits with 3.
// Every mode first logs "ready" from the main thread.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "pal/exception/PalException.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResult.h"
#include "runtime/crash/ZTDebug.h"

// Under a sanitizer its own allocator stands in for the C heap's functions, and this program may
// not replace them; its allocator's hooks, called inside every allocation and release, take the
// heap's lock instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TVQ_CRASH_CHILD_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TVQ_CRASH_CHILD_HOOKS 1
#endif
#endif

extern "C" {
#if defined(TVQ_CRASH_CHILD_HOOKS)
int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                              void (*onFree)(const volatile void*));
#else
void* __libc_malloc(size_t bytes);
void __libc_free(void* block);
void* __libc_calloc(size_t count, size_t bytes);
void* __libc_realloc(void* block, size_t bytes);
#endif
}

namespace {

int* volatile gNowhere = nullptr;

// The heap here has one lock, as a simple allocator would; armed, the next call faults inside it.
std::mutex gHeapLock;
std::atomic<bool> gFaultInHeap{false};

struct HeapSection {
  HeapSection() {
    gHeapLock.lock();
    if (gFaultInHeap.exchange(false)) *gNowhere = 1;
  }
  ~HeapSection() { gHeapLock.unlock(); }
};

enum class Mode { kPlain, kLogger, kHeap, kNested, kGuarded };
Mode gMode = Mode::kPlain;

class StderrLog : public ZTLogLineSink {
 public:
  int32_t writeLine(const char16_t* line) override {
    const std::u16string_view text(line);
    if (gMode == Mode::kNested && text.find(u"*** Crash ***") != std::u16string_view::npos) *gNowhere = 2;
    std::lock_guard<std::mutex> hold(lock_);
    if (gMode == Mode::kLogger && text.find(u"fault here") != std::u16string_view::npos) *gNowhere = 3;
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    out += '\n';
    if (std::fwrite(out.data(), 1, out.size(), stderr) != out.size()) return 1;
    return 0;
  }

 private:
  std::mutex lock_;
};

}  // namespace

#if defined(TVQ_CRASH_CHILD_HOOKS)
namespace {
void onMalloc(const volatile void*, size_t) { HeapSection section; }
void onFree(const volatile void*) { HeapSection section; }
}  // namespace
#else
extern "C" void* malloc(size_t bytes) noexcept {
  HeapSection section;
  return __libc_malloc(bytes);
}
extern "C" void free(void* block) noexcept {
  HeapSection section;
  __libc_free(block);
}
extern "C" void* calloc(size_t count, size_t bytes) noexcept {
  HeapSection section;
  return __libc_calloc(count, bytes);
}
extern "C" void* realloc(void* block, size_t bytes) noexcept {
  HeapSection section;
  return __libc_realloc(block, bytes);
}
#endif

int main(int argc, char** argv) {
#if defined(TVQ_CRASH_CHILD_HOOKS)
  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
#endif
  const std::string mode = argc > 1 ? argv[1] : "plain";
  gMode = mode == "logger"    ? Mode::kLogger
          : mode == "heap"    ? Mode::kHeap
          : mode == "nested"  ? Mode::kNested
          : mode == "guarded" ? Mode::kGuarded
                              : Mode::kPlain;
  ztInstallLogLineSink(std::make_shared<StderrLog>(), 0);
  ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"ready");
  switch (gMode) {
    case Mode::kLogger:
      ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"fault here");
      break;
    case Mode::kHeap: {
      gFaultInHeap.store(true);
      void* volatile block = std::malloc(32);
      std::free(block);
      break;
    }
    case Mode::kGuarded:
      pal::guardedCall([] { *gNowhere = 5; }, [](pal::ExceptionPointers* pointers) { return ztCallCrashFilter(pointers); });
      ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"handled");
      _exit(3);
    case Mode::kPlain:
    case Mode::kNested:
      *gNowhere = 4;
      break;
  }
  return 0;  // not reached
}
