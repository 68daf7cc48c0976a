// The download engine of the self-update: the files of a new build come from the broker in
// chunks, each file checked against its MD5 checksum, all of them into one folder of the
// candidates. A folder where a checksum does not match is given up for the next one; a stop ends
// everything with 3006.
//
// The candidates are folders only this process's user may enter (a "tvq_update" folder of mode
// 0700 below each), so what is downloaded there cannot be swapped by anyone else before it is
// checked and started.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "runtime/threads/ZTThread.h"

class ZTMemBlock;

// Where the files come from: the broker's getFileInfo and getFile.
class IUpdateSource {
 public:
  virtual ~IUpdateSource() = default;
  virtual ZTResult getFileInfo(const ZTString& path, ZTContainer& reply) = 0;
  virtual ZTResult getFile(const ZTString& path, int64_t offset, int32_t length, ZTMemBlock& data) = 0;
};
std::shared_ptr<IUpdateSource> brokerUpdateSource();

class UpdateThread : public ZTThread {
 public:
  static constexpr int32_t kChunkBytes = 16384;
  // The candidate folder keys, in their order.
  static const std::vector<const char16_t*>& folderKeys();

  UpdateThread(const char16_t* name, std::shared_ptr<IUpdateSource> source);
  ~UpdateThread() override;

  virtual void stopAndJoin(int32_t ms);
  virtual ZTResult getDownloadFolders(ZTContainer& folders) = 0;
  virtual void downloadStarted() {}
  virtual void downloadProgress(int32_t percent) {}
  virtual void downloadEnded() {}

  // One file (its record: "FileName", "FileSize", "FileChecksum") into `localPath`; `before` bytes
  // of `total` were downloaded before it. 2000 with a matching checksum; 2017 for a mismatch (the
  // file is kept); 3006 when stopped; 2010 for an empty or oversized chunk; other failures delete
  // the partial file.
  ZTResult downloadFile(const ZTContainer& record, int64_t before, int64_t total, const ZTString& localPath);
  // The file's MD5 in lower-case hexadecimal.
  static ZTResult md5OfFile(const ZTString& path, ZTString& hex);
  // The broker path's last component with "_<build>" before its last ".".
  static ZTString localFileName(const ZTString& brokerPath, int32_t build);

  // Every record into one folder; `folder` answers the folder used (with its trailing
  // backslash). 2017 when the sizes add up to nothing (or one is negative).
  ZTResult downloadAll(const std::vector<ZTContainer>& records, int64_t total, int32_t build, ZTString& folder);

 protected:
  IUpdateSource& source() { return *source_; }

 private:
  ZTResult orderedFolders(const ZTString& firstName, std::vector<ZTString>& out);

  std::shared_ptr<IUpdateSource> source_;
};
