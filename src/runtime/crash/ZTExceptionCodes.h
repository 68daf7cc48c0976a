// The exception codes the runtime raises itself, and the delay-load codes its crash report reads.
#pragma once

#include <cstdint>

namespace ztex {

constexpr uint32_t kUnexpectedException = 0xE0000001;  // an escaped C++ exception
constexpr uint32_t kReportCallStack = 0xE0000002;      // assertions and call-stack reports
constexpr uint32_t kPreconditionFailed = 0xE0000003;
constexpr uint32_t kVerifyFailed = 0xE0000004;
constexpr uint32_t kAllocFailed = 0xE0000005;
constexpr uint32_t kUnexpectedError = 0xE0000006;
constexpr uint32_t kNullPointer = 0xE0000007;
constexpr uint32_t kBufferOverrun = 0xE0000008;
constexpr uint32_t kPureVirtualCall = 0xE0000009;
constexpr uint32_t kProgrammingError = 0xE000000A;  // a misuse the runtime detected

// A delay-loaded library could not be loaded / a delay-loaded function was not found; the first
// parameter points at a ZTDelayLoadInfo.
constexpr uint32_t kDelayLoadModuleNotFound = 0xC06D007E;
constexpr uint32_t kDelayLoadProcNotFound = 0xC06D007F;

}  // namespace ztex

// What the delay-load helper tells about its failure, in the system's layout.
struct ZTDelayLoadInfo {
  uint32_t size;
  const void* descriptor;
  void* importSlot;
  const char* library;
  int32_t importByName;  // else by ordinal
  union {
    const char* name;
    uint32_t ordinal;
  } function;
  void* module;
  void* procedure;
  uint32_t lastError;
};
