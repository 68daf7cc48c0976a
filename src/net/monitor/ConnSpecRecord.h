// The record that tells connection-spec watchers of a stored spec: seven numbers and three secure
// texts, with its byte form (integers big-endian; the first and the fifth to seventh numbers
// travel as their low 16 bits).
#pragma once

#include <cstdint>
#include <memory>

#include "net/spec/ConnSpec.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

class ConnSpecRecord {
 public:
  ConnSpecRecord();
  virtual ~ConnSpecRecord() = default;
  // The first failing code, else 2000.
  virtual ZTResult serialize(ZTMemWriter& writer) const;
  virtual ZTResult deserialize(ZTMemReader& reader);

  // The numbers of a spec; the texts stay empty.
  static std::shared_ptr<ConnSpecRecord> fromSpec(const ConnSpec& spec);

  int32_t method = 0;        // 16 bits on the wire
  uint16_t proto = 0;
  uint16_t targetPort = 0;
  uint32_t proxyAddress = 0;
  int32_t proxyPort = 0;     // 16 bits on the wire
  int32_t proxyKind = 0;     // 16 bits on the wire
  int32_t originalDetector = 0;  // 16 bits on the wire
  ZTString user;
  ZTString password;
  ZTString domain;
};

using ConnSpecRecordPtr = std::shared_ptr<ConnSpecRecord>;

}  // namespace comm::dodiv
