// The SMPC codec's zlib layer: deflate every remaining byte of a reader into a writer as one zlib
// stream, and inflate one zlib stream from a reader into a writer. Each call makes or reads one
// complete, independent stream (the zlib states are reset between calls), so one object serves
// any number of calls in turn. Cursors move only on success.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTResult.h"

class ZTSMPCZLibStream {
 public:
  virtual ~ZTSMPCZLibStream() = default;
  virtual ZTResult process(ZTMemReader& in, ZTMemWriter& out) = 0;
};

class ZTSMPCZLibCompressor : public ZTSMPCZLibStream {
 public:
  explicit ZTSMPCZLibCompressor(int32_t level = 6);
  ~ZTSMPCZLibCompressor() override;
  ZTResult process(ZTMemReader& in, ZTMemWriter& out) override;

 private:
  // One deflate state, reset between calls: its quarter megabyte would otherwise be mapped and
  // zeroed for every tile. Each call still makes one complete, independent stream.
  struct State;
  ZTResult fail(ZTMemWriter& out, uint32_t sizeBefore, const char16_t* text, ZTResultCode code, const char16_t* file,
                int32_t line, const char* function);

  int32_t level_;
  std::unique_ptr<State> state_;
};

class ZTSMPCZLibDecompressor : public ZTSMPCZLibStream {
 public:
  ZTSMPCZLibDecompressor();
  ~ZTSMPCZLibDecompressor() override;
  // Inflates without bound on the output.
  ZTResult process(ZTMemReader& in, ZTMemWriter& out) override;
  // A stream that would produce more than `maxOutput` bytes fails with "Cannot inflate stream"
  // (2017) once the output passes that many, so hostile input cannot claim unbounded memory.
  ZTResult process(ZTMemReader& in, ZTMemWriter& out, uint32_t maxOutput);

 private:
  // One inflate state, reset between calls (its window would otherwise be allocated for every
  // tile); dropped after a failure.
  struct State;
  ZTResult fail(ZTResultCode code, const char16_t* file, int32_t line, const char* function);

  std::unique_ptr<State> state_;
};

// The result code of a zlib return value: -4 eNoMemory; -6, -5, -3, -2 eBadFormat; else eSomeError.
ZTResultCode ztSMPCZLibCode(int zlibResult);
