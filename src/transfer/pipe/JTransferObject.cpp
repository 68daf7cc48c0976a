#include "transfer/pipe/JTransferObject.h"

#include <algorithm>
#include <cstring>

#include "crypto/core/IHash.h"
#include "crypto/primitives/ZTOpensslHash.h"
#include "pal/base/PalLastError.h"
#include "pal/files/PalFiles.h"
#include "transfer/pipe/DataPipeDefs.h"

namespace {

std::mutex& idMutex() {
  static std::mutex m;
  return m;
}


}  // namespace

uint32_t JTransferObject::NextObjectId() {
  static uint32_t counter = 1;
  std::lock_guard<std::mutex> lock(idMutex());
  return counter++;
}

JTransferObject::JTransferObject() {
  ZTResult r = ZTMd5::create(md5_);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
}

JTransferObject::~JTransferObject() {
  std::lock_guard<std::recursive_mutex> lock(fileMutex_);
  // A partial file never stays behind, whatever ended the transfer.
  if (role_ == eReceiver && !tempName_.empty()) {
    file_.close();
    if (destFolder_ && destFolder_->isOpen()) {
      DP_LOG(ZTLogLevel::ePrivate, u"%s deleting temp file <%s>", u"JTransferObject::~JTransferObject()",
             datapipe::fromUtf8(tempName_).c_str());
      pal::treeUnlink(*destFolder_, tempName_);
    }
  }
}

ZTString JTransferObject::FilePath() const {
  if (role_ == eSender) return datapipe::fromUtf8(sourcePath_);
  if (role_ != eReceiver)
    DP_LOG(ZTLogLevel::eCritical, u"%s", u"JTransferObject::FilePath() object type unknown");
  return shownDestination_;
}

ZTResult JTransferObject::InitSender(const ZTString& path, uint32_t flags) {
  if (path.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const std::string posix = datapipe::toUtf8(path);
  pal::TreeEntry entry;
  if (!pal::pathLookup(posix, entry)) return datapipe::ioFailureAt(u"lstat failed", ZT_HERE);
  if (!entry.isRegular) return ztErrorAt(ZTError::eBadParameter, u"not a regular file", ZT_HERE);
  flags_ = flags | datapipe::kFlagFile;
  memory_ = false;
  sourcePath_ = posix;
  role_ = eSender;
  if (objectId_ == 0) objectId_ = NextObjectId();
  const size_t slash = posix.find_last_of('/');
  name_ = datapipe::fromUtf8(slash == std::string::npos ? posix : posix.substr(slash + 1));
  fileSize_ = entry.size;
  lastWriteTime_ = datapipe::fileTimeFromSeconds(static_cast<uint64_t>(std::max<int64_t>(entry.mtimeSeconds, 0)));
  attributes_ = entry.readOnly ? kAttrReadOnly : kAttrNormal;
  valid_ = true;
  return ZTError::eNoError;
}

ZTResult JTransferObject::InitSender(const ZTMemBlockPtr& block, uint32_t flags) {
  if (!block || block->size() == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  block_ = block;
  memorySize_ = block->size();
  flags_ = flags | datapipe::kFlagMemory;
  memory_ = true;
  role_ = eSender;
  if (objectId_ == 0) objectId_ = NextObjectId();
  valid_ = true;
  return ZTError::eNoError;
}

ZTResult JTransferObject::WriteDescription(ZTMemWriter& writer) const {
  if (!valid_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = writer.writeUInt32(flags_);
  if (!r.isError()) r = writer.writeUInt32(objectId_);
  if (memory_) {
    if (!r.isError()) r = writer.writeUInt32(static_cast<uint32_t>(memorySize_));
  } else {
    if (!r.isError()) r = writer.writeUInt64(fileSize_);
    if (!r.isError()) r = writer.writeUInt32(attributes_);
    if (!r.isError()) r = writer.writeUInt64(datapipe::secondsFromFileTime(lastWriteTime_));
    if (!r.isError()) r = writer.writeString(name_);
  }
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult JTransferObject::ReadDescription(ZTMemReader& reader) {
  if (role_ != eNotSet || reader.remaining() <= 7) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  role_ = eReceiver;
  valid_ = false;
  ZTResult r = reader.readUInt32(flags_);
  if (!r.isError()) r = reader.readUInt32(objectId_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  memory_ = (flags_ & datapipe::kFlagFile) == 0;
  if (!memory_) {
    uint64_t seconds = 0;
    ZTString name;
    r = reader.readUInt64(fileSize_);
    if (!r.isError()) r = reader.readUInt32(attributes_);
    if (!r.isError()) r = reader.readUInt64(seconds);
    if (!r.isError()) r = reader.readString(name);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    lastWriteTime_ = datapipe::fileTimeFromSeconds(seconds);
    if (!name.empty()) name_ = name;
    if (fileSize_ == 0) complete_ = true;
  } else {
    uint32_t size = 0;
    r = reader.readUInt32(size);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    if (size > kMaxUnsizedBytes && (flags_ & datapipe::kFlagSizeUnknown) == 0)
      return ztErrorAt(ZTError::eBadFormat, u"memory block too large", ZT_HERE);
    memorySize_ = size;
  }
  if (flags_ & datapipe::kFlagSizeUnknown) {
    sizeUnknown_ = true;
    memory_ = false;
    fileSize_ = 0;
    memorySize_ = 0;
    complete_ = false;
  }
  valid_ = true;
  return ZTError::eNoError;
}

bool JTransferObject::SetDestination(const std::shared_ptr<pal::TreeDir>& folder, const std::string& name,
                                     const ZTString& shown) {
  if (memory_) return false;
  if (!folder || !folder->isOpen() || name.empty()) {
    DP_LOG(ZTLogLevel::eCritical, u"%s", u"filepath is empty");
    return false;
  }
  destFolder_ = folder;
  destName_ = name;
  shownDestination_ = shown;
  return true;
}

bool JTransferObject::SetDstFilePath(const ZTString& path) {
  const std::string posix = datapipe::toUtf8(path);
  const size_t slash = posix.find_last_of('/');
  if (memory_ || posix.empty() || slash == std::string::npos || slash + 1 == posix.size()) return false;
  auto folder = std::make_shared<pal::TreeDir>();
  if (!folder->openRoot(slash == 0 ? "/" : posix.substr(0, slash))) return false;
  return SetDestination(folder, posix.substr(slash + 1), path);
}

void JTransferObject::SetReceiveToMemory(bool toMemory) {
  if (role_ != eReceiver) {
    DP_LOG(ZTLogLevel::eCritical, u"%s", u"object type should be eReceiver");
    return;
  }
  if (!sizeUnknown_) memory_ = toMemory;
}

ZTResult JTransferObject::SetPeerDigest(const uint8_t* digest, uint32_t length) {
  if (!digest || length != 16) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::memcpy(peerDigest_, digest, 16);
  return ZTError::eNoError;
}

ZTResult JTransferObject::updateDigest(const uint8_t* data, uint32_t count) {
  if (!md5_ || count == 0) return ZTError::eNoError;
  ZTMemBlock bytes(data, count);
  ZTMemReader reader(&bytes);
  const ZTResultCode code = md5_->update(reader);
  return code == ZTError::eNoError ? ZTResult(ZTError::eNoError) : ztErrorAt(code, ZT_HERE);
}

ZTResult JTransferObject::finishDigest(uint8_t out[16]) {
  if (!md5_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!digestFinished_) {
    ZTMemBlock block;
    ZTMemWriter writer(&block);
    const ZTResultCode code = md5_->finish(writer);
    if (code != ZTError::eNoError || block.size() != 16) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
    std::memcpy(digest_, block.data(), 16);
    digestFinished_ = true;
  }
  std::memcpy(out, digest_, 16);
  return ZTError::eNoError;
}

ZTResult JTransferObject::GetDigest(uint8_t* digest, uint32_t length) {
  if (!digest || length != 16) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return finishDigest(digest);
}

ZTResult JTransferObject::AppendDigest(ZTMemWriter& writer) {
  if (!complete_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  uint8_t digest[16];
  ZTResult r = finishDigest(digest);
  if (!r.isError()) r = writer.writeBytes(digest, 16);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
