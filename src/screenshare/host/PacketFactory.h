// PacketFactory: turns byte buffers into packets of the session's packet store and keeps each
// packet exactly as long as a handle to it lives. Handles start pending; commitPackets creates all
// pending packets in one session call, destroyReleasedPackets destroys in one call every packet
// whose last handle went since. Used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "runtime/core/ZTByteBuffer.h"
#include "runtime/core/ZTResult.h"
#include "session/mcapi/IMSession.h"

class PacketFactory {
 public:
  static constexpr size_t kFirstChunk = 64;

  class StubPacket {
   public:
    virtual ~StubPacket();
    bool pending() const { return pending_ != 0; }
    // Valid only when not pending.
    uint32_t id() const { return id_; }

   private:
    friend class PacketFactory;
    template <class Pool>
    friend struct shared_ptr_deleter;
    PacketFactory* factory_ = nullptr;
    int32_t pending_ = 1;
    uint32_t id_ = 0;
  };
  using Handle = std::shared_ptr<StubPacket>;

  // A free list of objects carved out of chunks; a new chunk is as large as everything allocated
  // so far, so the pool doubles. Chunks go back only with the pool.
  template <class T>
  class object_pool {
   public:
    explicit object_pool(size_t firstChunk) { addChunk(firstChunk); }
    ~object_pool() {
      for (auto& chunk : chunks_) delete[] chunk.release();
    }
    object_pool(const object_pool&) = delete;
    object_pool& operator=(const object_pool&) = delete;

    // Raw storage for one T; the caller constructs it in place.
    void* take() {
      if (free_.empty()) addChunk(allocated_ == 0 ? 1 : allocated_);
      void* slot = free_.back();
      free_.pop_back();
      return slot;
    }
    // Storage of a destroyed T goes back to the head of the free list.
    void give(void* slot) { free_.push_back(slot); }
    size_t allocated() const { return allocated_; }
    size_t chunkCount() const { return chunks_.size(); }
    size_t chunkSize(size_t index) const { return sizes_[index]; }

   private:
    using Slot = std::aligned_storage_t<sizeof(T), alignof(T)>;
    void addChunk(size_t count) {
      chunks_.emplace_back(new Slot[count]);
      sizes_.push_back(count);
      allocated_ += count;
      free_.reserve(free_.size() + count);
      // The lowest slot ends up at the head.
      for (size_t i = count; i-- > 0;) free_.push_back(&chunks_.back()[i]);
    }
    std::vector<std::unique_ptr<Slot[]>> chunks_;
    std::vector<size_t> sizes_;
    std::vector<void*> free_;
    size_t allocated_ = 0;
  };

  // The pool lives as long as the factory or its last handle, whichever goes later: a handle
  // released after the factory must neither report to it nor return a stub to freed chunks.
  struct Core {
    Core() : pool(kFirstChunk) {}
    object_pool<StubPacket> pool;
    bool factoryAlive = true;
  };

  // The handles' deleter: destroys the stub and returns its storage to the pool.
  template <class Pool>
  struct shared_ptr_deleter {
    std::shared_ptr<Core> core;
    void operator()(StubPacket* stub) const {
      if (!core->factoryAlive) stub->factory_ = nullptr;
      stub->~StubPacket();
      core->pool.give(stub);
    }
  };


  PacketFactory();
  ~PacketFactory();
  PacketFactory(const PacketFactory&) = delete;
  PacketFactory& operator=(const PacketFactory&) = delete;

  // ePreconditionFailed for a null session or when one is set already.
  ZTResult setSession(const std::shared_ptr<comm::mcapi::IMSession>& session);
  Handle createPacket(const std::shared_ptr<ZTByteBuffer>& buffer);
  ZTResult commitPackets();
  ZTResult destroyReleasedPackets();

  // True for an empty handle too: only a created stub has an id.
  static bool isPending(const Handle& handle) { return !handle || handle->pending(); }

  uint32_t createdCount() const { return created_; }
  size_t pendingCount() const { return pendingHandles_.size(); }
  const std::set<uint32_t>& releasedIds() const { return toDestroy_; }
  const object_pool<StubPacket>& pool() const { return core_->pool; }

 private:
  void released(uint32_t id) { toDestroy_.insert(id); }

  std::shared_ptr<Core> core_;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  uint32_t created_ = 0;
  std::vector<Handle> pendingHandles_;
  std::vector<std::shared_ptr<ZTByteBuffer>> pendingBuffers_;
  std::set<uint32_t> toDestroy_;
};
