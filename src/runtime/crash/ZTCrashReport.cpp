// The parts of a crash report: registers, stack, code bytes, frame walk and loaded modules.
// This is a 64-bit process, so registers, addresses and stack words are written at 64 bits
// under their x86-64 names; the line layout is otherwise the one reports have always had.
#include <elf.h>
#include <link.h>

#include <cstdarg>
#include <cstring>

#include "pal/exception/PalException.h"
#include "pal/process/PalProcessInfo.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTFormat.h"
#include "runtime/core/ZTLog.h"
#include "runtime/startup/ZTRuntimeGlobals.h"
#include "runtime/core/ZTString.h"

namespace {

constexpr int32_t kStackLines = 64;
constexpr size_t kWordsPerLine = 8;  // 64 bytes a line
constexpr int32_t kMaxWalk = 63;
constexpr size_t kMaxModules = 250;
constexpr size_t kSnapshotWords = 512;  // 4 KiB of stack
constexpr uint32_t kReportCallStack = 0xE0000002;

void critical(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  ztLogV(ZTLogLevel::eCritical, nullptr, nullptr, format, args);
  va_end(args);
}

void logRegisters(const pal::ExceptionContext& c) {
  critical(u" RAX=%016I64X RBX=%016I64X RCX=%016I64X RDX=%016I64X RSI=%016I64X", c.rax, c.rbx, c.rcx, c.rdx, c.rsi);
  critical(u" RDI=%016I64X RBP=%016I64X RSP=%016I64X RIP=%016I64X FLG=%08X", c.rdi, c.rbp, c.rsp, c.rip,
           static_cast<uint32_t>(c.flags));
  critical(u" R8=%016I64X R9=%016I64X R10=%016I64X R11=%016I64X", c.r8, c.r9, c.r10, c.r11);
  critical(u" R12=%016I64X R13=%016I64X R14=%016I64X R15=%016I64X", c.r12, c.r13, c.r14, c.r15);
  critical(u" CS=%04x SS=%04x", c.cs, c.ss);
  critical(u" FS=%04x GS=%04x", c.fs, c.gs);
}

// One line of eight stack words labelled with the first word's address.
void logStackLine(uint64_t address, const uint64_t* words) {
  char16_t line[256];
  ztFormat(line, 256, u" %016I64X: %016I64X %016I64X %016I64X %016I64X %016I64X %016I64X %016I64X %016I64X", address,
           words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7]);
  critical(u"%s", line);
}

void logCodeBytes(const uint8_t* b) {
  critical(u"Bytes at RIP:");
  critical(u"%02X %02X %02X %02X %02X %02X %02X %02X", b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
}

}  // namespace

bool ztSafeToRead(const void* address, size_t bytes) {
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

void ZTDebug::logContext(const pal::ExceptionContext& c) {
  logRegisters(c);
  uint64_t at = c.rsp;
  for (int32_t i = 0; i < kStackLines; ++i, at += kWordsPerLine * 8) {
    uint64_t words[kWordsPerLine];
    if (!ztSafeRead(reinterpret_cast<const void*>(at), words, sizeof(words))) {
      critical(u" Could not read memory at %016I64X", at);
      break;
    }
    logStackLine(at, words);
  }
  uint8_t code[8];
  if (ztSafeRead(reinterpret_cast<const void*>(c.rip), code, 8))
    logCodeBytes(code);
  else
    critical(u"Could not read memory at RIP (%016I64X)", c.rip);

  ZTString walk(u"RBP walk -> ");
  char16_t item[32];
  ztFormat(item, 32, u"%016I64X; ", c.rip);
  walk += item;
  int32_t count = 1;
  uint64_t frame = c.rbp;
  while (count < kMaxWalk) {
    uint64_t f[2];
    if (!ztSafeRead(reinterpret_cast<const void*>(frame), f, sizeof(f))) break;
    const uint64_t savedFrame = f[0];
    const uint64_t returnAddress = f[1];
    if (!ztSafeToRead(reinterpret_cast<const void*>(returnAddress), 4)) break;
    ztFormat(item, 32, u"%016I64X; ", returnAddress);
    walk += item;
    ++count;
    // Frames lie ever higher on the stack; anything else is not a chain of frames.
    if (savedFrame <= frame) break;
    frame = savedFrame;
  }
  critical(u"%s", walk.c_str());
}

void ZTDebug::logModules(const std::vector<ModuleEntry>& modules) {
  if (modules.empty()) {
    critical(u"EnumProcessModules failed!");
    return;
  }
  if (modules.size() > kMaxModules)
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Buffer of %d modules is too small in ZTDebug::logLoadedModules()",
          static_cast<int32_t>(kMaxModules));
  critical(u"LOADED MODULES DUMP BEGIN >>>>>>>>>>>>>>>>>>>>>");
  const size_t n = modules.size() < kMaxModules ? modules.size() : kMaxModules;
  for (size_t i = 0; i < n; ++i) {
    const ModuleEntry& m = modules[i];
    std::u16string path = m.path.substr(0, 260);
    critical(u"Load Addr: 0x%p Size: 0x%06x\t Path: %s", m.base, static_cast<uint32_t>(m.size), path.c_str());
  }
  critical(u"LOADED MODULES DUMP END <<<<<<<<<<<<<<<<<<<<<<<");
}

std::vector<ZTDebug::ModuleEntry> ZTDebug::loadedModules() {
  std::vector<ModuleEntry> modules;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* list = static_cast<std::vector<ModuleEntry>*>(data);
        uint64_t low = UINT64_MAX, high = 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          if (ph.p_vaddr < low) low = ph.p_vaddr;
          if (ph.p_vaddr + ph.p_memsz > high) high = ph.p_vaddr + ph.p_memsz;
        }
        if (high == 0) return 0;
        ZTString path;
        // The executable itself comes without a name.
        path.fromUTF8(info->dlpi_name && *info->dlpi_name ? info->dlpi_name : pal::executablePath().c_str());
        list->push_back(ModuleEntry{reinterpret_cast<const void*>(info->dlpi_addr + low), high - low, path.c_str()});
        return 0;
      },
      &modules);
  return modules;
}

void ZTDebug::logLoadedModules() { logModules(loadedModules()); }

int32_t ZTDebug::reportCallStack(pal::ExceptionPointers* pointers, bool withDump) {
  if (!pointers || !pointers->record || pointers->record->code != kReportCallStack) return pal::kExceptionContinueSearch;
  if (withDump) writeCrashDump(0, pointers);
  if (pointers->context && pointers->context->valid) logContext(*pointers->context);
  return pal::kExceptionContinueExecution;
}

// ---- snapshots ---------------------------------------------------------------------------------

ZTContextSnapshot::ZTContextSnapshot(const pal::ExceptionContext& context)
    : context_(new pal::ExceptionContext(context)) {
  uint64_t at = context.rsp;
  uint64_t words[kWordsPerLine];
  while (stack_.size() + kWordsPerLine <= kSnapshotWords && ztSafeRead(reinterpret_cast<const void*>(at), words, 64)) {
    stack_.insert(stack_.end(), words, words + kWordsPerLine);
    at += 64;
  }
  codeCaptured_ = ztSafeRead(reinterpret_cast<const void*>(context.rip), code_, 8);
}

ZTContextSnapshot::~ZTContextSnapshot() { delete context_; }

void ZTContextSnapshot::log() const {
  logRegisters(*context_);
  for (size_t i = 0; i + kWordsPerLine <= stack_.size(); i += kWordsPerLine)
    logStackLine(context_->rsp + i * 8, &stack_[i]);
  if (codeCaptured_) logCodeBytes(code_);
}

pal::ExceptionContext ZTContextSnapshot::current() { return pal::currentContext(); }
