#include "transfer/records/FileTransferNotification.h"

#include "transfer/pipe/DataPipeDefs.h"

namespace FileTransferNotification {

namespace {

void warn(const ZTResult& r, const char16_t* name) {
  if (r.isError()) {
    ZTResult shown(r);
    shown.appendMessage(u"member %s", name);
    ztLogResultAt(ZTLogLevel::eWarning, shown, ZT_HERE);
  }
}

int32_t int32Of(const ZTContainer& c, const char16_t* name) {
  int32_t v = 0;
  ZTResult r = c.getInt32(name, v);
  warn(r, name);
  return r.isError() ? 0 : v;
}

int64_t int64Of(const ZTContainer& c, const char16_t* name) {
  int64_t v = 0;
  ZTResult r = c.getInt64(name, v);
  warn(r, name);
  return r.isError() ? 0 : v;
}

bool boolOf(const ZTContainer& c, const char16_t* name) {
  bool v = false;
  ZTResult r = c.getBool(name, v);
  warn(r, name);
  return !r.isError() && v;
}

ZTString stringOf(const ZTContainer& c, const char16_t* name) {
  ZTString v;
  ZTResult r = c.getString(name, v);
  warn(r, name);
  return r.isError() ? ZTString() : v;
}

}  // namespace

int32_t getSendCookie(const ZTContainer& r) { return int32Of(r, u"SendCookie"); }
void setSendCookie(ZTContainer& r, int32_t v) { r.setInt32(u"SendCookie", v); }
bool isReceiving(const ZTContainer& r) { return boolOf(r, u"IsReceiving"); }
void setReceiving(ZTContainer& r, bool v) { r.setBool(u"IsReceiving", v); }
ZTString getExistingFileName(const ZTContainer& r) { return stringOf(r, u"FileName"); }
ZTString getFolder(const ZTContainer& r) { return stringOf(r, u"Folder"); }
void setFolder(ZTContainer& r, const ZTString& v) { r.setString(u"Folder", v); }
bool isSingleEntry(const ZTContainer& r) { return boolOf(r, u"IsSingleEntry"); }
void setSingleEntry(ZTContainer& r, bool v) { r.setBool(u"IsSingleEntry", v); }
ZTString getSourceFolder(const ZTContainer& r) { return stringOf(r, u"SourceFolder"); }
void setSourceFolder(ZTContainer& r, const ZTString& v) { r.setString(u"SourceFolder", v); }
ZTString getFileName(const ZTContainer& r) { return stringOf(r, u"FileName"); }
void setFileName(ZTContainer& r, const ZTString& v) { r.setString(u"FileName", v); }
int32_t getNumFilesSent(const ZTContainer& r) { return int32Of(r, u"NumFilesSent"); }
void setNumFilesSent(ZTContainer& r, int32_t v) { r.setInt32(u"NumFilesSent", v); }
int64_t getBytesSent(const ZTContainer& r) { return int64Of(r, u"BytesSent"); }
void setBytesSent(ZTContainer& r, int64_t v) { r.setInt64(u"BytesSent", v); }
int64_t getTotalBytes(const ZTContainer& r) { return int64Of(r, u"TotalBytes"); }
void setTotalBytes(ZTContainer& r, int64_t v) { r.setInt64(u"TotalBytes", v); }
int32_t getErrorType(const ZTContainer& r) { return int32Of(r, u"ErrorType"); }
void setErrorType(ZTContainer& r, int32_t v) { r.setInt32(u"ErrorType", v); }
ZTString getErrorDescription(const ZTContainer& r) { return stringOf(r, u"ErrorDescription"); }
void setErrorDescription(ZTContainer& r, const ZTString& v) { r.setString(u"ErrorDescription", v); }
bool isFolder(const ZTContainer& r) { return boolOf(r, u"IsFolder"); }
void setIsFolder(ZTContainer& r, bool v) { r.setBool(u"IsFolder", v); }
ZTString getFullPath(const ZTContainer& r) { return stringOf(r, u"FullPath"); }
void setFullPath(ZTContainer& r, const ZTString& v) { r.setString(u"FullPath", v); }
int32_t getParticipantID(const ZTContainer& r) { return int32Of(r, u"ParticipantID"); }
void setParticipantID(ZTContainer& r, int32_t v) { r.setInt32(u"ParticipantID", v); }

std::vector<ZTContainer> getFileEntries(const ZTContainer& r) {
  std::vector<ZTContainer> v;
  ZTResult result = r.getContainerArray(u"FileEntries", v);
  warn(result, u"FileEntries");
  return v;
}

void setFileEntries(ZTContainer& r, const std::vector<ZTContainer>& v) { r.setContainerArray(u"FileEntries", v); }

}  // namespace FileTransferNotification

ZTString CFileDescriptor::getAbsName() const {
  ZTString v;
  return getString(u"ABSNAME", v).isError() ? ZTString() : v;
}

void CFileDescriptor::setDateModified(uint32_t low, uint32_t high) {
  setInt64(u"DATEMODLOW", low);
  setInt64(u"DATEMODHI", high);
}

uint32_t CFileDescriptor::getSize() const {
  int64_t v = 0;
  return getInt64(u"SIZE", v).isError() ? 0 : static_cast<uint32_t>(v);
}

int32_t CFileDescriptor::getJobId() const {
  int32_t v = -1;
  return getInt32(u"JOBID", v).isError() ? -1 : v;
}

int32_t CFileDescriptor::getCookie() const {
  int32_t v = -1;
  return getInt32(u"COOKIE", v).isError() ? -1 : v;
}

bool CFileDescriptor::isFolder() const {
  bool v = false;
  return !getBool(u"ISFOLDER", v).isError() && v;
}

void CFileDescriptor::setSourceFolder(const ZTString& v) {
  const int32_t n = v.length();
  if (n > 0 && v.c_str()[n - 1] == u'\\') setString(u"SRCFOLDER", v);
  else setString(u"SRCFOLDER", v + u"\\");
}

ZTString CFileDescriptor::getSourceFolder() const {
  ZTString v;
  return getString(u"SRCFOLDER", v).isError() ? ZTString() : v;
}

ZTString CFileDescriptor::toXml() const {
  ZTString text;
  toXML(text);
  return text;
}

ZTResult CFileDescriptor::fromXml(const char16_t* text) {
  if (!text) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return fromXML(ZTString(text));
}
