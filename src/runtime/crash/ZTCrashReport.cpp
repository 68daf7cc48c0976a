// The parts of a crash report: registers, stack, code bytes, frame walk and loaded modules.
// This is a 64-bit process, so registers, addresses and stack words are written at 64 bits
// under their x86-64 names; the line layout is otherwise the one reports have always had.
#include <cstdarg>
#include <cstring>

#include "pal/exception/PalException.h"
#include "pal/modules/PalModules.h"
#include "runtime/crash/ZTCrashLines.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTFormat.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTUtf8.h"
#include "runtime/startup/ZTRuntimeGlobals.h"

namespace {

// With kWordsPerLine words of 8 bytes to a line, 64 lines cover 4 KiB upward from the stack
// pointer, the same span that kSnapshotWords gives a snapshot.
constexpr int32_t kStackLines = 64;
constexpr size_t kWordsPerLine = 8;  // 64 bytes a line
// Counts the instruction pointer that opens the walk, so at most 62 return addresses follow it.
// The text then needs at most 12 + 63 * 18 = 1146 units, which fits kLineUnits; a larger count
// needs that sum checked again.
constexpr int32_t kMaxWalk = 63;
constexpr size_t kMaxModules = 250;
constexpr uint32_t kPathUnits = 261;  // 260 and the terminator
constexpr size_t kSnapshotWords = 512;  // 4 KiB of stack

void writeRegisters(ZTCrashLines& out, const pal::ExceptionContext& c) {
  out.critical(u" RAX=%016I64X RBX=%016I64X RCX=%016I64X RDX=%016I64X RSI=%016I64X", c.rax, c.rbx, c.rcx, c.rdx,
               c.rsi);
  out.critical(u" RDI=%016I64X RBP=%016I64X RSP=%016I64X RIP=%016I64X FLG=%08X", c.rdi, c.rbp, c.rsp, c.rip,
               static_cast<uint32_t>(c.flags));
  out.critical(u" R8=%016I64X R9=%016I64X R10=%016I64X R11=%016I64X", c.r8, c.r9, c.r10, c.r11);
  out.critical(u" R12=%016I64X R13=%016I64X R14=%016I64X R15=%016I64X", c.r12, c.r13, c.r14, c.r15);
  out.critical(u" CS=%04x SS=%04x", c.cs, c.ss);
  out.critical(u" FS=%04x GS=%04x", c.fs, c.gs);
}

// One line of eight stack words labelled with the first word's address.
void writeStackLine(ZTCrashLines& out, uint64_t address, const uint64_t* words) {
  out.critical(u" %016I64X: %016I64X %016I64X %016I64X %016I64X %016I64X %016I64X %016I64X %016I64X", address,
               words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7]);
}

void writeCodeBytes(ZTCrashLines& out, const uint8_t* b) {
  out.critical(u"Bytes at RIP:");
  out.critical(u"%02X %02X %02X %02X %02X %02X %02X %02X", b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
}

// The modules of a report, from whichever list: `at` gives entry i with its path in UTF-16.
struct ModuleSource {
  // May exceed the number of entries `at` can serve, since listLoadedModules answers the full
  // count even when its array was shorter. writeModuleLines has to clamp it before indexing.
  size_t total;
  // A plain function pointer, so callers pass lambdas without captures and get their list back
  // through the untyped pointer. `path` has room for kPathUnits units and must be left terminated,
  // because it is printed with %s.
  void (*at)(const void* list, size_t i, const void*& base, uint64_t& size, char16_t* path);
  const void* list;
};

void writeModuleLines(ZTCrashLines& out, const ModuleSource& source) {
  if (source.total == 0) {
    out.critical(u"EnumProcessModules failed!");
    return;
  }
  if (source.total > kMaxModules)
    out.atLevel(ZTLogLevel::eDebug, u"Buffer of %d modules is too small in ZTDebug::logLoadedModules()",
                static_cast<int32_t>(kMaxModules));
  out.critical(u"LOADED MODULES DUMP BEGIN >>>>>>>>>>>>>>>>>>>>>");
  // With 300 modules the first 250 are written. Without the clamp, ztWriteLoadedModules would be
  // indexed past the end of its fixed array.
  const size_t n = source.total < kMaxModules ? source.total : kMaxModules;
  for (size_t i = 0; i < n; ++i) {
    const void* base = nullptr;
    uint64_t size = 0;
    char16_t path[kPathUnits];
    source.at(source.list, i, base, size, path);
    // The size is cut to its low 32 bits to match the %x conversion.
    out.critical(u"Load Addr: 0x%p Size: 0x%06x\t Path: %s", base, static_cast<uint32_t>(size), path);
  }
  out.critical(u"LOADED MODULES DUMP END <<<<<<<<<<<<<<<<<<<<<<<");
}

}  // namespace

void ZTCrashLines::critical(const char16_t* format, ...) {
  // The text takes 2560 bytes of stack per call, in place of heap memory that a signal handler
  // could not ask for. ztWriteContext holds a second buffer of this size while it writes the walk.
  char16_t text[kLineUnits];
  va_list args;
  va_start(args, format);
  ztVFormat(text, kLineUnits, format, args);
  va_end(args);
  line(ZTLogLevel::eCritical, text);
}

void ZTCrashLines::atLevel(int32_t level, const char16_t* format, ...) {
  char16_t text[kLineUnits];
  va_list args;
  va_start(args, format);
  ztVFormat(text, kLineUnits, format, args);
  va_end(args);
  line(level, text);
}

void ZTCrashLogLines::line(int32_t level, const char16_t* text) {
  // The finished text goes in as an argument, not as the format, so a percent sign in a module
  // path is not taken for a conversion.
  ztLog(level, nullptr, nullptr, u"%s", text);
  pal::reportFaultProgress();
}

void ZTCrashDirectLines::line(int32_t, const char16_t* text) {
  // One UTF-16 unit becomes at most 3 bytes of UTF-8 (a surrogate pair makes 4 bytes from 2
  // units), so 1280 units need 3840 bytes; the extra byte is for the newline.
  char bytes[kLineUnits * 3 + 1];
  const uint32_t n = ztWideToUtf8(bytes, text, sizeof(bytes) - 1, false);
  // The newline goes right after the text, and the write below goes by length, so no terminator is
  // needed.
  bytes[n] = '\n';
  pal::writeStandardError(bytes, n + 1);
}

bool ztSafeToRead(const void* address, size_t bytes) {
  // The earlier flag is put back instead of cleared, so a probe made while another is under way
  // does not end the outer one's marking.
  const bool saved = ztIsProbingMemory();
  ztSetProbingMemory(true);
  const bool bad = pal::isBadReadPtr(address, bytes);
  ztSetProbingMemory(saved);
  return !bad;
}

bool ztSafeRead(const void* address, void* out, size_t bytes) {
  const bool saved = ztIsProbingMemory();
  ztSetProbingMemory(true);
  const bool ok = pal::readOwnMemory(address, out, bytes);
  ztSetProbingMemory(saved);
  return ok;
}

void ztWriteContext(ZTCrashLines& out, const pal::ExceptionContext& c) {
  writeRegisters(out, c);
  uint64_t at = c.rsp;
  for (int32_t i = 0; i < kStackLines; ++i, at += kWordsPerLine * 8) {
    uint64_t words[kWordsPerLine];
    // Each line is copied out before it is formatted, so an unreadable stack costs one message and
    // not a new fault. The first failure ends the dump, but the code bytes and the frame walk
    // below are still tried.
    if (!ztSafeRead(reinterpret_cast<const void*>(at), words, sizeof(words))) {
      out.critical(u" Could not read memory at %016I64X", at);
      break;
    }
    writeStackLine(out, at, words);
  }
  uint8_t code[8];
  if (ztSafeRead(reinterpret_cast<const void*>(c.rip), code, 8))
    writeCodeBytes(out, code);
  else
    out.critical(u"Could not read memory at RIP (%016I64X)", c.rip);

  char16_t walk[ZTCrashLines::kLineUnits];
  // Sixteen digits, a semicolon and a space. The loop goes on only while a whole item still fits,
  // so an address is not cut in half.
  constexpr uint32_t kItem = 18;  // "%016I64X; "
  uint32_t used = ztFormat(walk, ZTCrashLines::kLineUnits, u"RBP walk -> %016I64X; ", c.rip).length;
  int32_t count = 1;
  uint64_t frame = c.rbp;
  while (count < kMaxWalk && used + kItem < ZTCrashLines::kLineUnits) {
    // With frame pointers kept, the word at RBP is the caller's saved RBP and the word above it is
    // the return address. Code that uses RBP for other data ends the walk early or yields stray
    // addresses.
    uint64_t f[2];
    if (!ztSafeRead(reinterpret_cast<const void*>(frame), f, sizeof(f))) break;
    const uint64_t savedFrame = f[0];
    const uint64_t returnAddress = f[1];
    // A return address must point at readable memory to be listed. This drops most garbage when
    // the chain has run off the real frames.
    if (!ztSafeToRead(reinterpret_cast<const void*>(returnAddress), 4)) break;
    used += ztFormat(walk + used, ZTCrashLines::kLineUnits - used, u"%016I64X; ", returnAddress).length;
    // The address is already in the line when the order check below runs, so the outermost frame
    // is still shown. For example, a frame at 0x1000 with a saved value of 0 adds its return
    // address and then stops; the strict rise also rules out endless loops.
    ++count;
    // Frames lie ever higher on the stack; anything else is not a chain of frames.
    if (savedFrame <= frame) break;
    frame = savedFrame;
  }
  out.critical(u"%s", walk);
}

void ZTDebug::logContext(const pal::ExceptionContext& context) {
  ZTCrashLogLines out;
  ztWriteContext(out, context);
}

void ZTDebug::logModules(const std::vector<ModuleEntry>& modules) {
  const ModuleSource source{
      modules.size(),
      [](const void* list, size_t i, const void*& base, uint64_t& size, char16_t* path) {
        const ModuleEntry& m = (*static_cast<const std::vector<ModuleEntry>*>(list))[i];
        base = m.base;
        size = m.size;
        // Longer paths are cut to 260 units, leaving one for the terminator. The copy length is in
        // bytes, hence twice the units.
        const size_t n = m.path.size() < kPathUnits - 1 ? m.path.size() : kPathUnits - 1;
        std::memcpy(path, m.path.data(), n * 2);
        path[n] = 0;
      },
      &modules};
  ZTCrashLogLines out;
  writeModuleLines(out, source);
}

void ztWriteLoadedModules(ZTCrashLines& out) {
  // A fixed array on the stack, not a vector as in loadedModules, because reportStalledFault calls
  // this from a signal handler.
  pal::LoadedModule modules[kMaxModules];
  const size_t total = pal::listLoadedModules(modules, kMaxModules);
  const ModuleSource source{
      total,
      [](const void* list, size_t i, const void*& base, uint64_t& size, char16_t* path) {
        const pal::LoadedModule& m = static_cast<const pal::LoadedModule*>(list)[i];
        base = m.base;
        size = m.size;
        ztUtf8ToWide(path, m.path, kPathUnits, true);
      },
      modules};
  writeModuleLines(out, source);
}

std::vector<ZTDebug::ModuleEntry> ZTDebug::loadedModules() {
  std::vector<pal::LoadedModule> listed(64);
  for (;;) {
    const size_t total = pal::listLoadedModules(listed.data(), listed.size());
    // A total above the array's size means the list was cut short, so it is fetched again with
    // more room: 70 modules against 64 slots gives a second try with 86. When it fits, shrinking
    // to the total drops the unused slots.
    if (total <= listed.size()) {
      listed.resize(total);
      break;
    }
    listed.resize(total + 16);  // more than last time; modules may come while we look
  }
  std::vector<ModuleEntry> modules;
  for (const pal::LoadedModule& m : listed) {
    char16_t path[4097];
    ztUtf8ToWide(path, m.path, 4097, true);
    modules.push_back(ModuleEntry{m.base, m.size, path});
  }
  return modules;
}

void ZTDebug::logLoadedModules() {
  ZTCrashLogLines out;
  ztWriteLoadedModules(out);
}

int32_t ZTDebug::reportCallStack(pal::ExceptionPointers* pointers, bool withDump) {
  // Other codes are left to outer handlers. For its own code the filter answers continue execution
  // even when the context is missing or not valid, so the thread that raised the report resumes.
  if (!pointers || !pointers->record || pointers->record->code != ztex::kReportCallStack) return pal::kExceptionContinueSearch;
  if (withDump) writeCrashDump(0, pointers);
  if (pointers->context && pointers->context->valid) logContext(*pointers->context);
  return pal::kExceptionContinueExecution;
}

// ---- snapshots ---------------------------------------------------------------------------------

ZTContextSnapshot::ZTContextSnapshot(const pal::ExceptionContext& context)
    : context_(new pal::ExceptionContext(context)) {
  uint64_t at = context.rsp;
  uint64_t words[kWordsPerLine];
  // Whole lines of 8 words are appended, up to 64 of them, so the size of stack_ stays a multiple
  // of 8 and log() can step through it by lines. Reading stops at the first line that cannot be
  // copied.
  while (stack_.size() + kWordsPerLine <= kSnapshotWords && ztSafeRead(reinterpret_cast<const void*>(at), words, 64)) {
    stack_.insert(stack_.end(), words, words + kWordsPerLine);
    at += 64;
  }
  codeCaptured_ = ztSafeRead(reinterpret_cast<const void*>(context.rip), code_, 8);
}

// The header only declares ExceptionContext, so the snapshot owns its copy through a pointer, and
// the delete has to stand here where the type is complete.
ZTContextSnapshot::~ZTContextSnapshot() { delete context_; }

void ZTContextSnapshot::log() const {
  ZTCrashLogLines out;
  writeRegisters(out, *context_);
  // The address is worked out from the saved stack pointer, as the words were copied without gaps:
  // index 8 is labelled RSP + 64. The memory itself is not read again and may have changed since.
  for (size_t i = 0; i + kWordsPerLine <= stack_.size(); i += kWordsPerLine)
    writeStackLine(out, context_->rsp + i * 8, &stack_[i]);
  if (codeCaptured_) writeCodeBytes(out, code_);
}

pal::ExceptionContext ZTContextSnapshot::current() { return pal::currentContext(); }
