// GatherBlock: a block whose bytes lie in pieces, so that a device sends them with one gathered
// write instead of having them copied into one place first: bytes of its own (the framing
// layer's preludes and headers) and ranges of other blocks (the payloads), which it keeps alive
// until it is sent or reset.
//
// Its size is that of all its pieces. Only the device's output buffer reads it as pieces; anyone
// who needs its bytes in one place has them copied in first (flatten()), after which it is a
// plain block. The framing layer hands one down only to a device stack straight below it.
#pragma once

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

#include "pal/net/PalSocket.h"
#include "runtime/core/HotPath.h"
#include "runtime/core/ZTMemBlock.h"

namespace comm::io::stack {

class GatherBlock final : public ZTMemBlock {
 public:
  using Piece = pal::net::SendPiece;

  uint32_t size() const override { return pieced_ ? total_ : ZTMemBlock::size(); }
  // Either first makes it a plain block of its bytes.
  ZTResultCode resize(uint32_t count) override;
  ZTResultCode resizeForOverwrite(uint32_t count) override;

  // Empties it for new pieces, keeping its room; `ownBytes` of its own are made ready to be
  // written (they stay where they are while it is built).
  ZTResultCode reset(uint32_t ownBytes);
  uint8_t* own() { return own_.data(); }
  // The next `size` of its own bytes, from `at` (inside own(), right after those added before),
  // or `size` bytes elsewhere, after the pieces before. In line: the framer adds two a frame.
  TVQ_INLINE void addOwn(const uint8_t* at, uint32_t size) {
    // Own bytes right after the last piece's (after a frame without payload) extend it.
    if (lastOwn_) {
      pieces_.back().size += size;
    } else {
      pieces_.push_back({at, size});
    }
    lastOwn_ = true;
    total_ += size;
  }
  TVQ_INLINE void addRange(const uint8_t* data, uint32_t size) {
    pieces_.push_back({data, size});
    lastOwn_ = false;
    total_ += size;
  }
  // Keeps a block the ranges lie in until the bytes are sent.
  void keep(std::shared_ptr<ZTMemBlock> block) { kept_.push_back(std::move(block)); }
  // Room for `pieces` more pieces and `blocks` more kept blocks; false without memory.
  bool reserve(size_t pieces, size_t blocks);

  bool isPieced() const { return pieced_; }
  // The pieces of bytes [offset, size()) in order, in `scratch` when the first is cut; their
  // count in `count`. Only while pieced.
  const Piece* piecesFrom(uint32_t offset, std::vector<Piece>& scratch, uint32_t& count) const;
  // Copies the pieces into the block's own storage and lets go of them: 2004 without memory.
  ZTResultCode flatten();
  // Its bytes are sent: it lets go of its pieces and kept blocks and is empty.
  void spend();

 private:
  bool pieced_ = false;
  bool lastOwn_ = false;
  uint32_t total_ = 0;
  std::vector<uint8_t> own_;
  std::vector<Piece> pieces_;
  std::vector<std::shared_ptr<ZTMemBlock>> kept_;
};

// The block as a GatherBlock, or null. The output buffer asks for every block it takes and
// sends: the class is final and its type information has one home (its first virtual function is
// out of line), so comparing where that lies is the whole test, without walking the class tree or
// comparing names.
inline GatherBlock* asGather(ZTMemBlock* block) {
  return &typeid(*block) == &typeid(GatherBlock) ? static_cast<GatherBlock*>(block) : nullptr;
}
inline const GatherBlock* asGather(const ZTMemBlock* block) { return asGather(const_cast<ZTMemBlock*>(block)); }

}  // namespace comm::io::stack
