// Arbitrary bytes through the data pipe's frame reader, cut into chunks at places the input
// chooses, as the pipe's reader thread feeds it: every frame that comes out must be one that a
// length field announced, within the cap, and the reader must answer a code for the rest.
#include <cstdint>
#include <memory>
#include <vector>

#include "transfer/pipe/DataPipeDefs.h"
#include "transfer/pipe/ZTDataPipeMessage.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Sink : IDataPipeMessageSink {
  ZTResult IncomingMessage(uint8_t, const ZTMemBlockPtr& payload) override {
    check(!payload || (payload->size() > 0 && payload->size() <= datapipe::kMaxFramePayload));
    ++frames;
    return frames % 3 ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotInitialized);
  }
  size_t frames = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t step = (data[0] % 17) + 1;
  Sink sink;
  std::unique_ptr<ZTDataPipeMessage> underWay;
  std::vector<uint8_t> held;
  for (size_t at = 1; at < size; at += step) {
    const size_t end = at + step < size ? at + step : size;
    held.insert(held.end(), data + at, data + end);
    auto block = std::make_shared<ZTMemBlock>(held.data(), static_cast<uint32_t>(held.size()));
    ZTMemReader reader(block);
    const ZTResult r = parseMessages(underWay, reader, &sink);
    if (r.isError() && r.getCode() != ZTError::eIncomplete) return 0;
    check(reader.remaining() < 4 || r.getCode() != ZTError::eIncomplete || underWay);
    held.assign(held.end() - reader.remaining(), held.end());
  }
  // Frames built here are read back the same.
  ZTMemBlockPtr frame;
  check(!buildPipeFrame(data[0], data, static_cast<int32_t>(size), frame).isError());
  if (size <= datapipe::kMaxFramePayload) {
    Sink again;
    std::unique_ptr<ZTDataPipeMessage> fresh;
    ZTMemReader reader(frame);
    check(!parseMessages(fresh, reader, &again).isError());
    check(again.frames == 1);
  }
  return 0;
}
