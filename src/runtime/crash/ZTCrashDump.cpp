// Minidumps of the process, written into the log. The dump is built in memory by our own writer
// (there is no system minidump call here), so no temporary file is ever made.
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "pal/exception/PalException.h"
#include "pal/process/PalProcessInfo.h"
#include "pal/wait/PalWait.h"
#include "runtime/core/ZTAllocator.h"
#include "runtime/core/ZTBase64.h"
#include "runtime/crash/ZTCrashLines.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTLog.h"
#include "runtime/startup/ZTRuntimeGlobals.h"
#include "runtime/core/ZTString.h"

namespace {

constexpr uint32_t kDumpWaitMs = 60000;
constexpr size_t kMdumpPiece = 900;
constexpr std::u16string_view kMdumpBegin = u"MDUMP BEGIN ";
constexpr std::u16string_view kMdumpPieceTag = u"MDUMP=";
constexpr std::u16string_view kMdumpEnd = u"MDUMP END";
constexpr uint64_t kMaxStackBytes = 256 * 1024;

// Stream types and sizes of the minidump format.
constexpr uint32_t kThreadListStream = 3;
constexpr uint32_t kModuleListStream = 4;
constexpr uint32_t kMemoryListStream = 5;
constexpr uint32_t kExceptionStream = 6;
constexpr uint32_t kSystemInfoStream = 7;
constexpr uint32_t kContextAmd64Size = 1232;
constexpr uint32_t kContextAmd64Flags = 0x00100007;  // control, integer and segment registers

class DumpWriter {
 public:
  size_t size() const { return bytes_.size(); }
  uint32_t rva() const { return static_cast<uint32_t>(bytes_.size()); }
  void u8(uint8_t v) { bytes_.push_back(v); }
  void u16(uint16_t v) { raw(&v, 2); }
  void u32(uint32_t v) { raw(&v, 4); }
  void u64(uint64_t v) { raw(&v, 8); }
  void raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  void align4() {
    while (bytes_.size() % 4) bytes_.push_back(0);
  }
  void patch32(size_t at, uint32_t v) { std::memcpy(&bytes_[at], &v, 4); }
  void patch64(size_t at, uint64_t v) { std::memcpy(&bytes_[at], &v, 8); }
  // A length-prefixed UTF-16 text with its terminator; answers its position.
  uint32_t string(const std::u16string& s) {
    align4();
    const uint32_t at = rva();
    u32(static_cast<uint32_t>(s.size() * 2));
    raw(s.data(), s.size() * 2);
    u16(0);
    return at;
  }
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

void writeContext(DumpWriter& w, const pal::ExceptionContext& c) {
  const size_t start = w.size();
  w.zeros(kContextAmd64Size);
  auto put64 = [&](size_t offset, uint64_t v) { w.patch64(start + offset, v); };
  w.patch32(start + 48, kContextAmd64Flags);
  uint8_t seg[12] = {};
  const uint16_t segs[6] = {c.cs, 0, 0, c.fs, c.gs, c.ss};  // cs ds es fs gs ss
  std::memcpy(seg, segs, sizeof(segs));
  for (int i = 0; i < 12; i += 4) {
    uint32_t v;
    std::memcpy(&v, seg + i, 4);
    w.patch32(start + 56 + i, v);
  }
  w.patch32(start + 68, static_cast<uint32_t>(c.flags));
  put64(120, c.rax);
  put64(128, c.rcx);
  put64(136, c.rdx);
  put64(144, c.rbx);
  put64(152, c.rsp);
  put64(160, c.rbp);
  put64(168, c.rsi);
  put64(176, c.rdi);
  put64(184, c.r8);
  put64(192, c.r9);
  put64(200, c.r10);
  put64(208, c.r11);
  put64(216, c.r12);
  put64(224, c.r13);
  put64(232, c.r14);
  put64(240, c.r15);
  put64(248, c.rip);
}

// A copy of the readable stack from the stack pointer up to a page end, at most 256 KiB. The
// thread may still be running; the copy is what it held at some moment.
std::vector<uint8_t> copyStack(uint64_t sp) {
  std::vector<uint8_t> copy;
  uint64_t at = sp;
  uint8_t page[4096];
  while (copy.size() < kMaxStackBytes) {
    const uint64_t next = (at | 0xFFF) + 1;
    const size_t n = static_cast<size_t>(next - at);
    if (!ztSafeRead(reinterpret_cast<const void*>(at), page, n)) break;
    copy.insert(copy.end(), page, page + n);
    at = next;
    pal::reportFaultProgress();
  }
  return copy;
}

struct DumpJob {
  uint32_t threadId = 0;
  const pal::ExceptionPointers* pointers = nullptr;
  bool result = false;
  int32_t kind = 0;  // kept with the job; the dump is always the normal kind
  ZTString logContext;
  pal::Handle done;
};

bool runJob(DumpJob& job) {
  std::vector<uint8_t> dump = ZTDebug::buildMinidump(job.threadId, job.pointers);
  if (dump.empty()) return false;
  ZTCrashLogLines out;
  out.critical(u"Crash dump data successfully generated.");
  const bool ok = ZTDebug::logCompressedDump(dump);
  ztSecureZero(dump.data(), dump.size());
  return ok;
}

}  // namespace

std::vector<uint8_t> ZTDebug::buildMinidump(uint32_t threadId, const pal::ExceptionPointers* pointers) {
  pal::ExceptionContext context = pointers && pointers->context ? *pointers->context : pal::currentContext();
  DumpWriter w;
  const uint32_t kStreams = pointers && pointers->record ? 5 : 4;
  // Header.
  w.u32(0x504D444D);  // "MDMP"
  w.u32(0xA793);
  w.u32(kStreams);
  w.u32(32);
  w.u32(0);
  w.u32(static_cast<uint32_t>(std::time(nullptr)));
  w.u64(0);
  const size_t directory = w.size();
  w.zeros(12 * kStreams);
  uint32_t slot = 0;
  auto stream = [&](uint32_t type, uint32_t at) {
    const size_t e = directory + 12 * slot++;
    w.patch32(e, type);
    w.patch32(e + 4, w.rva() - at);
    w.patch32(e + 8, at);
  };

  // Data the streams point at: context, stack, names.
  w.align4();
  const uint32_t contextRva = w.rva();
  writeContext(w, context);
  const uint64_t stackStart = context.rsp;
  std::vector<uint8_t> stack = context.valid ? copyStack(stackStart) : std::vector<uint8_t>();
  const uint64_t stackSize = stack.size();
  const uint32_t stackRva = w.rva();
  w.raw(stack.data(), stack.size());
  const uint32_t servicePackRva = w.string(u"Service Pack 1");
  const std::vector<ModuleEntry> modules = loadedModules();
  std::vector<uint32_t> nameRvas;
  for (const ModuleEntry& m : modules) nameRvas.push_back(w.string(m.path));
  pal::reportFaultProgress();

  // System information: the emulated system on this machine's processors.
  w.align4();
  uint32_t at = w.rva();
  w.u16(9);  // AMD64
  w.u16(6);
  w.u16(0);
  const unsigned cpus = std::thread::hardware_concurrency();
  w.u8(static_cast<uint8_t>(cpus > 255 ? 255 : cpus));
  w.u8(1);  // workstation
  w.u32(6);
  w.u32(1);
  w.u32(7601);
  w.u32(2);
  w.u32(servicePackRva);
  w.u16(0x100);
  w.u16(0);
  w.zeros(24);
  stream(kSystemInfoStream, at);

  // The crashing thread.
  at = w.rva();
  w.u32(1);
  w.u32(threadId);
  w.u32(0);
  w.u32(0);
  w.u32(0);
  w.u64(0);
  w.u64(stackStart);
  w.u32(static_cast<uint32_t>(stackSize));
  w.u32(stackRva);
  w.u32(kContextAmd64Size);
  w.u32(contextRva);
  stream(kThreadListStream, at);

  at = w.rva();
  w.u32(static_cast<uint32_t>(modules.size()));
  for (size_t i = 0; i < modules.size(); ++i) {
    w.u64(reinterpret_cast<uint64_t>(modules[i].base));
    w.u32(static_cast<uint32_t>(modules[i].size));
    w.u32(0);
    w.u32(0);
    w.u32(nameRvas[i]);
    w.zeros(52 + 8 + 8 + 8 + 8);  // no version resource, no debug records
  }
  stream(kModuleListStream, at);

  at = w.rva();
  w.u32(stackSize ? 1 : 0);
  if (stackSize) {
    w.u64(stackStart);
    w.u32(static_cast<uint32_t>(stackSize));
    w.u32(stackRva);
  }
  stream(kMemoryListStream, at);

  if (pointers && pointers->record) {
    const pal::ExceptionRecord& r = *pointers->record;
    at = w.rva();
    w.u32(threadId);
    w.u32(0);
    w.u32(r.code);
    w.u32(r.flags);
    w.u64(0);
    w.u64(reinterpret_cast<uint64_t>(r.address));
    w.u32(r.numberParameters);
    w.u32(0);
    for (uint32_t i = 0; i < pal::kExceptionMaximumParameters; ++i) w.u64(r.information[i]);
    w.u32(kContextAmd64Size);
    w.u32(contextRva);
    stream(kExceptionStream, at);
  }
  return w.take();
}

bool ZTDebug::isCrashDumpLine(const char16_t* text) {
  if (!text) return false;
  const std::u16string_view t(text);
  return t.starts_with(kMdumpBegin) || t.starts_with(kMdumpPieceTag) || t == kMdumpEnd;
}

bool ZTDebug::logCompressedDump(const std::vector<uint8_t>& dump) {
  if (dump.empty() || dump.size() >= (uint64_t{1} << 32)) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"File size is too big or invalid. Last error = %d", 0);
    return false;
  }
  std::vector<uint8_t> out(dump.size());
  z_stream z;
  std::memset(&z, 0, sizeof(z));
  auto fail = [&](int) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Crash dump compression error: \"%hs\"", z.msg ? z.msg : "");
    return false;
  };
  if (deflateInit(&z, 9) != Z_OK) return fail(0);
  z.next_in = const_cast<Bytef*>(dump.data());
  z.avail_in = static_cast<uInt>(dump.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  pal::reportFaultProgress();
  if (rc != Z_STREAM_END) {
    fail(rc);
    deflateEnd(&z);
    return false;
  }
  const size_t compressed = out.size() - z.avail_out;
  deflateEnd(&z);
  ZTString text;
  if (ZTBase64::encode(text, out.data(), out.data() + compressed, 0).isError()) return false;
  ZTCrashLogLines lines;
  lines.critical(u"%s%d", std::u16string(kMdumpBegin).c_str(), text.length());
  const std::u16string all(text.c_str(), static_cast<size_t>(text.length()));
  for (size_t i = 0; i < all.size(); i += kMdumpPiece) lines.critical(u"%s%s", std::u16string(kMdumpPieceTag).c_str(), all.substr(i, kMdumpPiece).c_str());
  lines.critical(u"%s", std::u16string(kMdumpEnd).c_str());
  return true;
}

namespace {

bool writeDumpHere(int32_t kind, pal::ExceptionPointers* pointers) {
  ZTLightMutex& lock = ztRuntimeGlobals().crashDumpLock;
  lock.lock();
  auto job = std::make_shared<DumpJob>();
  // On the fault reporter the dump is of the thread that faulted.
  job->threadId = pal::servingFault() ? pal::faultingThreadId() : pal::currentThreadId();
  job->pointers = pointers;
  job->kind = kind;
  ztGetThreadLogContext(job->logContext);
  job->done = pal::makeEvent(pal::EventReset::Manual, false);
  bool result = false;
  bool joined = false;
  try {
    // A worker of its own: the crashing thread's stack may be all but used up.
    std::thread worker([job] {
      pal::prepareThreadForFaults();
      if (!job->logContext.empty()) ztSetThreadLogContext(job->logContext.c_str(), false);
      job->result = runJob(*job);
      ztClearThreadLogContext();
      pal::setEvent(job->done);
    });
    if (pal::waitOne(job->done, kDumpWaitMs) == pal::win32::WAIT_OBJECT_0_) {
      worker.join();
      joined = true;
      result = job->result;
    } else {
      worker.detach();  // the job stays with it
    }
  } catch (const std::exception&) {
    result = false;
  }
  if (joined) pal::closeHandle(job->done);
  lock.unlock();
  return result;
}

}  // namespace

bool ZTDebug::writeCrashDump(int32_t kind, pal::ExceptionPointers* pointers) {
  // Called from a guarded region's filter inside a processor fault's signal handler, the dump is
  // made on the fault reporter (the filter runs here when there is none to hand it to).
  if (pal::inFaultHandler())
    return pal::callFaultFilter([](pal::ExceptionPointers* p) { return writeDumpHere(0, p) ? 1 : 0; }, pointers) == 1;
  return writeDumpHere(kind, pointers);
}
