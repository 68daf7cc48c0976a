// JTransferObject: one file or memory block that a data pipe sends or receives, with the MD5 of
// its content on both sides.
//
// A received file is written into a temporary file made with O_EXCL in its destination folder,
// whose descriptor is kept from creation to the final rename, so nothing can be swapped in
// under it; the destination folder is an open folder of the receiver's tree (pal::TreeDir), and
// the final name a single component. Only the read-only attribute of the sender is applied.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "pal/files/PalTree.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class IHash;

class JTransferObject {
 public:
  static constexpr uint32_t eNotSet = 0;
  static constexpr uint32_t eSender = 1;
  static constexpr uint32_t eReceiver = 2;
  // Statuses.
  static constexpr uint32_t eNew = 0;
  static constexpr uint32_t eQueued = 1;
  static constexpr uint32_t eSending = 2;
  static constexpr uint32_t eAnnounced = 3;
  static constexpr uint32_t eAbortedStatus = 4;
  static constexpr uint32_t eFailedStatus = 5;
  static constexpr uint32_t eDone = 6;
  // Attributes of the runtime set that travel.
  static constexpr uint32_t kAttrNormal = 1;
  static constexpr uint32_t kAttrDirectory = 8;
  static constexpr uint32_t kAttrReadOnly = 64;
  // Largest memory block or size-unknown object a peer may make this end hold or write.
  static constexpr uint64_t kMaxUnsizedBytes = 64u << 20;

  JTransferObject();
  virtual ~JTransferObject();
  JTransferObject(const JTransferObject&) = delete;
  JTransferObject& operator=(const JTransferObject&) = delete;

  bool IsValid() const { return valid_; }
  bool IsValidSender() const { return valid_ && role_ == eSender; }
  bool IsValidReceiver() const { return valid_ && role_ == eReceiver; }
  bool IsMemory() const { return memory_; }
  bool IsSizeUnknown() const { return sizeUnknown_; }
  bool IsComplete() const { return complete_; }

  ZTResult WriteDescription(ZTMemWriter& writer) const;
  ZTResult ReadDescription(ZTMemReader& reader);
  // A local POSIX path of a regular file (a link is refused).
  virtual ZTResult InitSender(const ZTString& path, uint32_t flags);
  virtual ZTResult InitSender(const ZTMemBlockPtr& block, uint32_t flags);

  // Sender: up to `count` content bytes, added to the digest.
  ZTResult Read(uint8_t* buffer, uint32_t count, uint32_t& done);
  // Receiver: content bytes, added to the digest. Bytes past the announced size (or past the cap
  // of a size-unknown object) are refused with eBadFormat.
  ZTResult Write(const uint8_t* data, uint32_t count, uint32_t& done);
  ZTResult Open();
  ZTResult Close();

  // Receiver: digest and size check, then the move into place; status 6.
  virtual ZTResult HandleTransferComplete();
  // Removes the temporary file of a receiver.
  ZTResult Delete();

  void SetStatus(uint32_t status) { status_ = status; }
  uint32_t Status() const { return status_; }
  uint32_t Role() const { return role_; }
  uint64_t Size() const { return memory_ ? memorySize_ : fileSize_; }
  uint32_t Flags() const { return flags_; }
  uint32_t ObjectId() const { return objectId_; }
  void SetObjectId(uint32_t id) { objectId_ = id; }
  uint32_t BatchId() const { return batchId_; }
  void SetBatchId(uint32_t id) { batchId_ = id; }
  uint32_t Verdict() const { return verdict_; }
  void SetVerdict(uint32_t verdict) { verdict_ = verdict; }
  void SetComplete() { complete_ = true; }
  const ZTString& Name() const { return name_; }
  uint32_t Attributes() const { return attributes_; }
  uint64_t LastWriteTime() const { return lastWriteTime_; }
  uint64_t BytesWritten() const { return bytesWritten_; }
  // The source (sender) or the destination as the owner named it (receiver).
  ZTString FilePath() const;
  // The destination: an open folder of the receiver's tree and a name in it; false for memory
  // blocks and empty names.
  bool SetDestination(const std::shared_ptr<pal::TreeDir>& folder, const std::string& name, const ZTString& shown);
  // A local folder path and name in one: the folder is opened as given.
  bool SetDstFilePath(const ZTString& path);
  void SetReceiveToMemory(bool toMemory);
  ZTResult SetPeerDigest(const uint8_t* digest, uint32_t length);
  ZTResult GetDigest(uint8_t* digest, uint32_t length);
  // Sender: the digest of everything read, once all content has been read.
  ZTResult AppendDigest(ZTMemWriter& writer);
  // The temporary file's name while one exists (receiver).
  const std::string& TempName() const { return tempName_; }
  const ZTMemBlockPtr& MemoryBlock() const { return block_; }

  static uint32_t NextObjectId();

 private:
  ZTResult OpenFile();
  ZTResult OpenMemory();
  ZTResult Rename();
  ZTResult updateDigest(const uint8_t* data, uint32_t count);
  ZTResult finishDigest(uint8_t out[16]);

  bool valid_ = false;
  bool memory_ = false;
  bool sizeUnknown_ = false;
  bool complete_ = false;
  bool digestFinished_ = false;
  uint32_t role_ = eNotSet;
  uint32_t status_ = eNew;
  uint32_t flags_ = 0;
  uint32_t objectId_ = 0;
  uint32_t batchId_ = 0;
  uint32_t verdict_ = 0;
  uint64_t readOffset_ = 0;
  uint64_t bytesWritten_ = 0;
  uint64_t fileSize_ = 0;
  uint64_t memorySize_ = 0;
  uint32_t attributes_ = kAttrNormal;
  uint64_t lastWriteTime_ = 0;
  ZTString name_{u"un"};
  std::string sourcePath_;
  ZTString shownDestination_;
  std::shared_ptr<pal::TreeDir> destFolder_;
  std::string destName_;
  std::string tempName_;
  pal::TreeFile file_;
  ZTMemBlockPtr block_;
  uint8_t peerDigest_[16] = {};
  uint8_t digest_[16] = {};
  std::shared_ptr<IHash> md5_;
  std::recursive_mutex fileMutex_;
};

using JTransferObjectPtr = std::shared_ptr<JTransferObject>;
