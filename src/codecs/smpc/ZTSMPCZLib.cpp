/*
 * Runs zlib over the unread bytes of a reader and writes the result directly into the writer's
 * block behind its cursor. Each class creates its z_stream on first use and resets it on later
 * calls; after a zlib error the stream is ended and dropped, so the next call starts with a new
 * one. The cursors wait until zlib reports the end of the stream, and the writer's moves first.
 */
#include "codecs/smpc/ZTSMPCZLib.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// Both the room claimed per round of inflating and the most that one inflate() call may write.
constexpr uint32_t kInflateStep = 16384;

}  // namespace

struct ZTSMPCZLibCompressor::State {
  z_stream stream{};
};

ZTSMPCZLibCompressor::ZTSMPCZLibCompressor(int32_t level) : level_(level) {}

ZTSMPCZLibCompressor::~ZTSMPCZLibCompressor() {
  if (state_) deflateEnd(&state_->stream);
}

// Ends and drops the state, restores the block's size; a failure of that is what the caller answers.
ZTResult ZTSMPCZLibCompressor::fail(ZTMemWriter& out, uint32_t sizeBefore, const char16_t* text, ZTResultCode code,
                                    const char16_t* file, int32_t line, const char* function) {
  // Also reached when deflateInit() failed: deflateEnd() on a stream without internal state merely
  // returns an error.
  if (state_) deflateEnd(&state_->stream);
  state_.reset();
  const ZTResultCode shrink = out.block()->resize(sizeBefore);
  if (shrink != ZTError::eNoError) return ztErrorAt(shrink, file, line, function);
  return ztErrorAt(code, text, file, line, function);
}

// Meant for failures only: Z_OK and Z_STREAM_END would fall into the default too, as does
// Z_NEED_DICT, a stream that asks for a preset dictionary.
ZTResultCode ztSMPCZLibCode(int zlibResult) {
  switch (zlibResult) {
    case Z_MEM_ERROR:
      return ZTError::eNoMemory;
    case Z_VERSION_ERROR:
    case Z_BUF_ERROR:
    case Z_DATA_ERROR:
    case Z_STREAM_ERROR:
      return ZTError::eBadFormat;
    default:
      return ZTError::eSomeError;
  }
}

ZTResult ZTSMPCZLibCompressor::process(ZTMemReader& in, ZTMemWriter& out) {
  if (!out.block()) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  uint32_t available = 0;
  const uint8_t* input = in.unread(available);
  // zlib's bound for one call that consumes everything.
  const double bound = 12.0 + static_cast<double>(static_cast<uint64_t>(1.01 * available));
  // 1000 input bytes give 12 + 1010 = 1022. The sum is a double, so a bound beyond 32 bits is
  // noticed here before the cast.
  if (bound > std::numeric_limits<uint32_t>::max()) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const auto need = static_cast<uint32_t>(bound);
  const uint32_t sizeBefore = out.block()->size();
  if (out.remaining() < need) {
    ZTResult grown = out.reserve(need);
    if (grown.isError()) return ztResultAt(grown, ZT_HERE);
  }
  int rc = Z_OK;
  if (state_) {
    rc = deflateReset(&state_->stream);
  } else {
    state_ = std::make_unique<State>();
    rc = deflateInit(&state_->stream, level_);
  }
  if (rc != Z_OK) return fail(out, sizeBefore, u"Cannot initialize zlib stream", ztSMPCZLibCode(rc), ZT_HERE);
  z_stream& stream = state_->stream;
  // Stands in when the reader has no pointer to give, so zlib gets a valid address.
  static const uint8_t kNothing = 0;
  stream.next_in = const_cast<Bytef*>(input ? input : &kNothing);
  stream.avail_in = available;
  stream.next_out = out.getWritePointer();
  stream.avail_out = out.remaining();
  rc = deflate(&stream, Z_NO_FLUSH);
  if (rc != Z_OK) return fail(out, sizeBefore, u"Cannot deflate stream", ztSMPCZLibCode(rc), ZT_HERE);
  if (stream.avail_in != 0) return fail(out, sizeBefore, u"Not all input deflated", ZTError::eBadFormat, ZT_HERE);
  // One call has to finish the stream. Z_OK here means that the output room ran out, and counts as
  // a failure like any other code.
  rc = deflate(&stream, Z_FINISH);
  if (rc != Z_STREAM_END) {
    deflateEnd(&stream);
    state_.reset();
    return ztErrorAt(ztSMPCZLibCode(rc), u"Cannot close zlib stream", ZT_HERE);
  }
  // zlib zeroes its totals on reset, so they cover this stream alone.
  const auto produced = static_cast<uint32_t>(stream.total_out);
  const auto consumed = static_cast<uint32_t>(stream.total_in);
  ZTResult moved = out.advance(produced);
  if (moved.isError()) return ztResultAt(moved, ZT_HERE);
  in.advance(consumed, available);
  return ZTError::eNoError;
}

ZTResult ZTSMPCZLibDecompressor::process(ZTMemReader& in, ZTMemWriter& out) {
  return process(in, out, std::numeric_limits<uint32_t>::max());
}

struct ZTSMPCZLibDecompressor::State {
  z_stream stream{};
};

ZTSMPCZLibDecompressor::ZTSMPCZLibDecompressor() = default;

ZTSMPCZLibDecompressor::~ZTSMPCZLibDecompressor() {
  if (state_) inflateEnd(&state_->stream);
}

ZTResult ZTSMPCZLibDecompressor::fail(ZTResultCode code, const char16_t* file, int32_t line, const char* function) {
  if (state_) inflateEnd(&state_->stream);
  state_.reset();
  return ztErrorAt(code, u"Cannot inflate stream", file, line, function);
}

ZTResult ZTSMPCZLibDecompressor::process(ZTMemReader& in, ZTMemWriter& out, uint32_t maxOutput) {
  if (!out.block()) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  int rc = Z_OK;
  if (state_) {
    rc = inflateReset(&state_->stream);
  } else {
    state_ = std::make_unique<State>();
    rc = inflateInit(&state_->stream);
  }
  if (rc != Z_OK) {
    inflateEnd(&state_->stream);
    state_.reset();
    return ztErrorAt(ztSMPCZLibCode(rc), u"Cannot initialize zlib stream", ZT_HERE);
  }
  z_stream& stream = state_->stream;
  uint32_t available = 0;
  const uint8_t* input = in.unread(available);
  static const uint8_t kNothing = 0;
  stream.next_in = const_cast<Bytef*>(input ? input : &kNothing);
  stream.avail_in = available;
  uint64_t produced = 0;
  for (;;) {
    // Tested before each round, so a limit of 0 fails at once. With a limit of 20,000 the rounds
    // may write 16,384 and then 3,616 bytes; a stream that has not ended by then is refused.
    if (produced >= maxOutput) return fail(ZTError::eBadFormat, ZT_HERE);
    // The write cursor stands still during the loop, so the room must cover what is already
    // written plus one step: 32,768 + 16,384 = 49,152 in the third round.
    if (out.remaining() < produced + kInflateStep) {
      ZTResult grown = out.reserve(static_cast<uint32_t>(produced) + kInflateStep);
      if (grown.isError()) {
        inflateEnd(&stream);
        state_.reset();
        return ztResultAt(grown, ZT_HERE);
      }
    }
    // The block may have moved when it grew.
    stream.next_out = out.getWritePointer() + produced;
    const uint64_t window = std::min<uint64_t>(kInflateStep, static_cast<uint64_t>(maxOutput) - produced);
    stream.avail_out = static_cast<uInt>(window);
    const uLong before = stream.total_out;
    rc = inflate(&stream, Z_NO_FLUSH);
    produced += stream.total_out - before;
    if (rc == Z_STREAM_END) break;
    // Truncated input ends here as well: once inflate() can make no progress it returns
    // Z_BUF_ERROR, which keeps the loop from running forever.
    if (rc != Z_OK) return fail(ztSMPCZLibCode(rc), ZT_HERE);
  }
  // zlib stops counting at the end of its stream, so bytes that follow it are not part of
  // `consumed`.
  const auto consumed = static_cast<uint32_t>(stream.total_in);
  ZTResult moved = out.advance(static_cast<uint32_t>(produced));
  if (moved.isError()) return ztResultAt(moved, ZT_HERE);
  in.advance(consumed, available);
  return ZTError::eNoError;
}
