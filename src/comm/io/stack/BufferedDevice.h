// BufferedDevice: a socket adaptor with an input buffer, an output buffer and the block that socket
// reads land in. It owns the adaptor (closed and destroyed with it) and shares the connection's
// statistics recorder, which it opens on attach and feeds on every read and write.
//
// Without an adaptor or a recorder every operation that returns a result answers 2002 and the
// device is not open.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "comm/io/IConnectionStats.h"
#include "comm/io/JSocketAdapter.h"
#include "comm/io/stack/DeviceBuffer.h"
#include "comm/stack/LentBlocks.h"

namespace comm::io::stack {

class BufferedDevice {
 public:
  static constexpr uint32_t kReadBlock = 8192;
  static constexpr size_t kLentBlocks = 4;
  BufferedDevice(std::unique_ptr<JSocketAdapter> adaptor, std::shared_ptr<IConnectionStats> stats,
                 uint32_t readBlock = kReadBlock, uint32_t limit = DeviceBuffer::kLimit);
  ~BufferedDevice();
  BufferedDevice(const BufferedDevice&) = delete;
  BufferedDevice& operator=(const BufferedDevice&) = delete;

  const IdKey& idKey() const;
  const std::vector<const IDescriptorKey*>& keys() const;
  bool isOpen() const { return adaptor_ && adaptor_->isOpen(); }
  // Opens the recorder: 2021 when not open, 2000 when it is open already.
  ZTResult attach();
  void detach();
  ZTResult rebind(const IDescriptorKey& key);
  void close();
  bool isInputOpen() const { return adaptor_ && adaptor_->isInputOpen(); }
  bool isOutputOpen() const { return adaptor_ && adaptor_->isOutputOpen(); }
  DeviceBuffer& inputBuffer() { return input_; }
  DeviceBuffer& outputBuffer() { return output_; }
  const DeviceBuffer& inputBuffer() const { return input_; }
  const DeviceBuffer& outputBuffer() const { return output_; }
  // One socket read of at most the read block into the input buffer: 2021 when not open or the
  // buffer is full, 12002 when nothing arrived, else the adaptor's failure.
  ZTResult read();
  // True when the last successful read filled the read block: the socket may hold more.
  bool lastReadFilled() const { return lastReadFilled_; }
  // One socket write from the first output block, or with none queued a flush of what the
  // socket's links hold back: 2021 when not open or nothing waits at all.
  ZTResult write();
  // The socket's links hold output the socket has not taken yet.
  bool holdsOutput() const { return adaptor_ && adaptor_->holdsOutput(); }
  void shutdownInput();
  void shutdownOutput();
  JSocketAdapter* adaptor() const { return adaptor_.get(); }
  const std::shared_ptr<IConnectionStats>& stats() const { return stats_; }

 private:
  bool complete() const { return adaptor_ && stats_; }

  std::unique_ptr<JSocketAdapter> adaptor_;
  std::shared_ptr<IConnectionStats> stats_;
  DeviceBuffer input_;
  DeviceBuffer output_;
  uint32_t readSize_;
  bool lastReadFilled_ = false;
  // Kept between reads: each read leaves as a block of exactly its size, so no block is zeroed or
  // shrunk on the way.
  std::shared_ptr<ZTMemBlock> readBlock_;
  // The blocks the last full reads handed up: the layers above keep the latest one while a frame
  // continues past its end.
  comm::stack::LentBlocks<kLentBlocks> lent_;
};

}  // namespace comm::io::stack
