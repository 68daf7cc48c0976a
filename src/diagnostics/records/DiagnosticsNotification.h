// The records of remote diagnostics: the expert's request, the short description of a report,
// a report as the expert receives it, one too big to publish, and the collected report before it
// is published. Each is a container of fixed member names with typed accessors; a clone is a plain
// container of the same members.
//
// "RDData" has two forms: in CRemoteDiagnosticsRawData the serialised report (4-byte big-endian
// length with the terminator, UTF-8, a zero byte), in CRemoteDiagnosticsData the report's UTF-16
// text (little-endian, no terminator).
#pragma once

#include <cstdint>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"

namespace diagnostics_member {
inline constexpr const char16_t* kCategories = u"DiagnosticsCategories";
inline constexpr const char16_t* kCustom = u"CustomDiagnostics";
inline constexpr const char16_t* kExpertName = u"ExpertName";
inline constexpr const char16_t* kExpertId = u"ExpertID";
inline constexpr const char16_t* kSessionId = u"SessionID";
inline constexpr const char16_t* kGenericTime = u"RequestGenericTime";
inline constexpr const char16_t* kRequestStamp = u"ReqTimeStamp";
inline constexpr const char16_t* kTimestamp = u"Timestamp";
inline constexpr const char16_t* kData = u"RDData";
inline constexpr const char16_t* kFilePath = u"RDFilePath";
}  // namespace diagnostics_member

// Read failures of these accessors are logged at warning level; a missing block reads empty, a
// missing request stamp as 0.
class CRemoteDiagnosticsCommands : public ZTContainer {
 public:
  CRemoteDiagnosticsCommands() = default;
  explicit CRemoteDiagnosticsCommands(const ZTContainer& other) : ZTContainer(other) {}
  // Both the categories and the custom commands are present.
  static bool isComplete(const ZTContainer& request);
  static int64_t getRequestTimeStamp(const ZTContainer& request);
};

class CDiagnosticsBaseInfo : public ZTContainer {
 public:
  CDiagnosticsBaseInfo() = default;
  explicit CDiagnosticsBaseInfo(const ZTContainer& other) : ZTContainer(other) {}
  void setExpertName(const ZTString& name) { setString(diagnostics_member::kExpertName, name); }
  void setExpertId(int32_t id) { setInt32(diagnostics_member::kExpertId, id); }
  void setTimestamp(const ZTString& stamp) { setString(diagnostics_member::kTimestamp, stamp); }
};

class CRemoteDiagnosticsData : public CDiagnosticsBaseInfo {
 public:
  void setData(const ZTMemBlock& data) { setMemBlock(diagnostics_member::kData, data); }
  void setRequestGenericTime(const ZTString& time) { setString(diagnostics_member::kGenericTime, time); }
  static ZTMemBlock getData(const ZTContainer& record);
};

class CRemoteDiagnosticsTooBigInfo : public CDiagnosticsBaseInfo {
 public:
  explicit CRemoteDiagnosticsTooBigInfo(const CDiagnosticsBaseInfo& base) : CDiagnosticsBaseInfo(base) {}
  void setFilePath(const ZTString& path) { setString(diagnostics_member::kFilePath, path); }
};

class CRemoteDiagnosticsRawData : public ZTContainer {
 public:
  void setData(const ZTMemBlock& data) { setMemBlock(diagnostics_member::kData, data); }
  static ZTMemBlock getData(const ZTContainer& record) { return CRemoteDiagnosticsData::getData(record); }
};
