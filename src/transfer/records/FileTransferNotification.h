// The records in which file-transfer facts travel: the notification records for the listeners,
// the directory record of an offer and its entries. Each is a property container with fixed
// member names and nothing else, so a record carried across a process (a plain container) is
// viewed through whichever class the receiver expects.
#pragma once
#include <vector>

#include "runtime/containers/ZTContainer.h"

class CFileTransferInfo : public ZTContainer {
 public:
  CFileTransferInfo() = default;
  explicit CFileTransferInfo(const ZTContainer& other) : ZTContainer(other) {}
};
class CFileTransferIdentityInfo : public CFileTransferInfo {
 public:
  using CFileTransferInfo::CFileTransferInfo;
};
class CFileTransferInitInfo : public CFileTransferIdentityInfo {
 public:
  using CFileTransferIdentityInfo::CFileTransferIdentityInfo;
};
class CFileTransferStatusInfo : public CFileTransferIdentityInfo {
 public:
  using CFileTransferIdentityInfo::CFileTransferIdentityInfo;
};
class CFileTransferErrorInfo : public CFileTransferIdentityInfo {
 public:
  using CFileTransferIdentityInfo::CFileTransferIdentityInfo;
};
class CFileTransferExistsInfo : public CFileTransferInfo {
 public:
  using CFileTransferInfo::CFileTransferInfo;
};
class CFileTransferSetDirectoryInfo : public CFileTransferInfo {
 public:
  using CFileTransferInfo::CFileTransferInfo;
};

// Getters log a missing or mistyped member at the warning level and answer an empty text, 0 or
// false.
namespace FileTransferNotification {
int32_t getSendCookie(const ZTContainer& r);
void setSendCookie(ZTContainer& r, int32_t v);
bool isReceiving(const ZTContainer& r);
void setReceiving(ZTContainer& r, bool v);
ZTString getExistingFileName(const ZTContainer& r);
ZTString getFolder(const ZTContainer& r);
void setFolder(ZTContainer& r, const ZTString& v);
bool isSingleEntry(const ZTContainer& r);
void setSingleEntry(ZTContainer& r, bool v);
ZTString getSourceFolder(const ZTContainer& r);
void setSourceFolder(ZTContainer& r, const ZTString& v);
ZTString getFileName(const ZTContainer& r);
void setFileName(ZTContainer& r, const ZTString& v);
int32_t getNumFilesSent(const ZTContainer& r);
void setNumFilesSent(ZTContainer& r, int32_t v);
int64_t getBytesSent(const ZTContainer& r);
void setBytesSent(ZTContainer& r, int64_t v);
int64_t getTotalBytes(const ZTContainer& r);
void setTotalBytes(ZTContainer& r, int64_t v);
int32_t getErrorType(const ZTContainer& r);
void setErrorType(ZTContainer& r, int32_t v);
ZTString getErrorDescription(const ZTContainer& r);
void setErrorDescription(ZTContainer& r, const ZTString& v);
bool isFolder(const ZTContainer& r);
void setIsFolder(ZTContainer& r, bool v);
ZTString getFullPath(const ZTContainer& r);
void setFullPath(ZTContainer& r, const ZTString& v);
int32_t getParticipantID(const ZTContainer& r);
void setParticipantID(ZTContainer& r, int32_t v);
std::vector<ZTContainer> getFileEntries(const ZTContainer& r);
void setFileEntries(ZTContainer& r, const std::vector<ZTContainer>& v);
}  // namespace FileTransferNotification

// One item of a transfer: a file or folder of the sender's selection.
class CFileDescriptor : public ZTContainer {
 public:
  CFileDescriptor() = default;
  explicit CFileDescriptor(const ZTContainer& other) : ZTContainer(other) {}
  void setRelName(const ZTString& v) { setString(u"RELNAME", v); }
  void setAbsName(const ZTString& v) { setString(u"ABSNAME", v); }
  ZTString getAbsName() const;
  void setDateModified(uint32_t low, uint32_t high);
  void setSize(uint32_t size) { setInt64(u"SIZE", size); }
  uint32_t getSize() const;
  void setJobId(int32_t v) { setInt32(u"JOBID", v); }
  int32_t getJobId() const;
  void setCookie(int32_t v) { setInt32(u"COOKIE", v); }
  int32_t getCookie() const;
  void setIsFolder(bool v) { setBool(u"ISFOLDER", v); }
  bool isFolder() const;
  // A backslash is appended unless the text ends with one.
  void setSourceFolder(const ZTString& v);
  ZTString getSourceFolder() const;
  void setSelectionId(int32_t v) { setInt32(u"SELCNID", v); }
  ZTString toXml() const;
  // Replaces all members by the parsed ones; a null text is ePreconditionFailed.
  ZTResult fromXml(const char16_t* text);
};
