// The content side of a transfer object: opening, reading, writing, the end checks and the move
// into place.
#include <algorithm>
#include <cstring>

#include "pal/base/PalLastError.h"
#include "pal/files/PalFiles.h"
#include "transfer/pipe/DataPipeDefs.h"
#include "transfer/pipe/JTransferObject.h"

namespace {


// The system's temporary folder, for received files without a destination.
bool openTempFolder(std::shared_ptr<pal::TreeDir>& folder) {
  std::u16string windows;
  std::string posix;
  if (!pal::tempDirectory(windows) || !pal::mapPath(windows, posix)) return false;
  folder = std::make_shared<pal::TreeDir>();
  return folder->openRoot(posix);
}

}  // namespace

ZTResult JTransferObject::Open() {
  if (!valid_ || role_ == eNotSet) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = memory_ ? OpenMemory() : OpenFile();
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult JTransferObject::OpenMemory() {
  if (memorySize_ == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!block_) {
    block_ = std::make_shared<ZTMemBlock>();
    if (block_->resize(static_cast<uint32_t>(memorySize_)) != ZTError::eNoError)
      return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult JTransferObject::OpenFile() {
  std::lock_guard<std::recursive_mutex> lock(fileMutex_);
  if (role_ == eSender) {
    if (file_.isOpen()) return ZTError::eNoError;
    if (!file_.openRead(sourcePath_)) return datapipe::ioFailureAt(u"open for reading failed", ZT_HERE);
    return ZTError::eNoError;
  }
  // Receiver: one temporary file, created once and kept open until it is moved into place.
  if (file_.isOpen() || !tempName_.empty()) return ZTError::eNoError;
  std::string prefix = "HYX";
  if (destFolder_) {
    uint64_t free = 0;
    if (pal::treeFreeBytes(*destFolder_, free) && free < fileSize_) return ztErrorAt(ZTError::eDiskFull, ZT_HERE);
    prefix = destName_.substr(0, std::min(destName_.find('.'), size_t(3)));
  } else if (!openTempFolder(destFolder_)) {
    return datapipe::ioFailureAt(u"no temporary folder", ZT_HERE);
  }
  if (!file_.createTemp(*destFolder_, prefix, tempName_)) return datapipe::ioFailureAt(u"temporary file", ZT_HERE);
  return ZTError::eNoError;
}

ZTResult JTransferObject::Close() {
  if (!valid_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::lock_guard<std::recursive_mutex> lock(fileMutex_);
  if (!memory_ && role_ == eSender && !file_.close()) return datapipe::ioFailureAt(u"close failed", ZT_HERE);
  return ZTError::eNoError;
}

ZTResult JTransferObject::Read(uint8_t* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  if (!valid_ || !buffer) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (complete_) return ZTError::eEnd;
  if (memory_) {
    if (readOffset_ >= memorySize_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    done = static_cast<uint32_t>(std::min<uint64_t>(count, memorySize_ - readOffset_));
    std::memcpy(buffer, block_->data() + readOffset_, done);
    readOffset_ += done;
    if (readOffset_ >= memorySize_) complete_ = true;
  } else {
    std::lock_guard<std::recursive_mutex> lock(fileMutex_);
    if (!file_.isOpen()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    size_t n = 0;
    if (!file_.read(buffer, count, n)) return datapipe::ioFailureAt(u"read failed", ZT_HERE);
    done = static_cast<uint32_t>(n);
    readOffset_ += done;
    if (done < count) complete_ = true;
  }
  return role_ == eSender ? updateDigest(buffer, done) : ZTResult(ZTError::eNoError);
}

ZTResult JTransferObject::Write(const uint8_t* data, uint32_t count, uint32_t& done) {
  done = 0;
  if (!valid_ || !data) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const uint64_t limit = sizeUnknown_ ? kMaxUnsizedBytes : memory_ ? memorySize_ : fileSize_;
  const uint64_t room = limit > bytesWritten_ ? limit - bytesWritten_ : 0;
  const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(count, room));
  if (memory_) {
    if (take) std::memcpy(block_->data() + bytesWritten_, data, take);
  } else {
    std::lock_guard<std::recursive_mutex> lock(fileMutex_);
    if (!file_.isOpen()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    if (take && !file_.write(data, take)) return datapipe::ioFailureAt(u"write failed", ZT_HERE);
  }
  done = take;
  bytesWritten_ += take;
  if (sizeUnknown_) fileSize_ = memorySize_ = bytesWritten_;
  else if (bytesWritten_ >= limit) complete_ = true;
  if (role_ == eReceiver) {
    ZTResult r = updateDigest(data, take);
    if (r.isError()) return r;
  }
  if (take < count) {
    // The peer sends more than it announced: the rest is refused, not written past the size.
    DP_LOG(ZTLogLevel::eWarning, u"%s exceeded file size.", u"JTransferObject::Write()");
    return ztErrorAt(ZTError::eBadFormat, u"more content than announced", ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult JTransferObject::HandleTransferComplete() {
  if (!IsValidReceiver()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  status_ = eDone;
  uint8_t mine[16];
  ZTResult r = finishDigest(mine);
  if (r.isError()) return r;
  if (std::memcmp(mine, peerDigest_, 16) != 0) {
    DP_LOG(ZTLogLevel::eWarning, u"%s ### Transfer corrupted: MD5s are different ###",
           u"JTransferObject::HandleTransferComplete()");
    return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
  }
  if (memory_) return ZTError::eNoError;
  std::lock_guard<std::recursive_mutex> lock(fileMutex_);
  uint64_t size = 0;
  if (file_.isOpen() && file_.size(size) && size != fileSize_) {
    DP_LOG(ZTLogLevel::eWarning, u"%s ### Transfer failed: SENT size does not match RECV ###",
           u"JTransferObject::HandleTransferComplete()");
    return ztErrorAt(ZTError::eIncomplete, ZT_HERE);
  }
  if (!sizeUnknown_ && !destName_.empty()) {
    r = Rename();
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult JTransferObject::Rename() {
  if (memory_) {
    DP_LOG(ZTLogLevel::eWarning, u"%s attempting to rename memory block.", u"JTransferObject::Rename()");
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  if (destName_.empty()) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  DP_LOG(ZTLogLevel::ePrivate, u"%s renaming: <%s> to <%s>", u"JTransferObject::Rename()",
         datapipe::fromUtf8(tempName_).c_str(), shownDestination_.c_str());
  const int64_t seconds = static_cast<int64_t>(datapipe::secondsFromFileTime(lastWriteTime_));
  if (!file_.setTimeAndMode(seconds, (attributes_ & kAttrReadOnly) != 0))
    DP_LOG(ZTLogLevel::eInfo, u"%s could not set the file time", u"JTransferObject::Rename()");
  if (!file_.close()) return datapipe::ioFailureAt(u"close failed", ZT_HERE);
  if (!pal::treeRename(*destFolder_, tempName_, destName_)) return datapipe::ioFailureAt(u"rename failed", ZT_HERE);
  tempName_.clear();
  return ZTError::eNoError;
}

ZTResult JTransferObject::Delete() {
  if (memory_) {
    DP_LOG(ZTLogLevel::eWarning, u"%s - Attempting to delete memory block.", u"JTransferObject::Delete()");
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  std::lock_guard<std::recursive_mutex> lock(fileMutex_);
  if (tempName_.empty() || !destFolder_) {
    DP_LOG(ZTLogLevel::eInfo, u"%s - Failed because file name was empty", u"JTransferObject::Delete()");
    return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  }
  DP_LOG(ZTLogLevel::ePrivate, u"%s - Deleting \"%s\"", u"JTransferObject::Delete()",
         datapipe::fromUtf8(tempName_).c_str());
  file_.close();
  if (!pal::treeUnlink(*destFolder_, tempName_)) return datapipe::ioFailureAt(u"delete failed", ZT_HERE);
  tempName_.clear();
  return ZTError::eNoError;
}
