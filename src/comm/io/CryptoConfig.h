// The crypto handler's configuration record ("security" in the agent's configuration tree) and
// its statistics record ("crypto"), shared by the SSL builder, its crypto factory and every crypto
// handler. The five text keys and "allowTestCerts" are carried and described only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/config/IConfigRecord.h"
#include "comm/stats/IStats.h"
#include "net/tls/CTrustedCerts.h"

namespace comm::io {

struct CryptoConfig : config::IConfigRecord {
  ZTString secureIPs;
  ZTString secureIPsFile = u"secureips.cfg";
  ZTString identity = u"IdentityTestCertificate.scf";
  ZTString trusted = u"TrustedTestCertificate.scf";
  ZTString expiration;
  bool allowTestCerts = false;
  bool reconnect = true;
  bool enableClose = true;
  uint32_t shedThreshold = 0;  // 0: no limit
  std::vector<ZTString> list;  // copied with the record
  // Never described. What chooses the trusted roots (the live set, or the test set, which turns
  // the common-name suffix check off); empty: the program's loader over the machine's settings.
  std::shared_ptr<dodiv::tls::AbstractCertificateLoader> certificateLoader;
  // A server-role builder's certificate and private key (PEM, optionally after a pass-phrase line).
  std::string serverIdentity;
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override;
};

struct CryptoStats : stats::IStats {
  // ongoing: handshakes in progress; rejected: handlers refused at the shed threshold;
  // connections: handlers whose init succeeded.
  int64_t ongoing = 0;
  int64_t rejected = 0;
  int64_t connections = 0;
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override;
};

// What an SSL builder is given: the shared records, and the record flag (1: the packets of one
// push or pull are coalesced into one block).
struct SSLBuilderInput {
  std::shared_ptr<CryptoConfig> config;
  std::shared_ptr<CryptoStats> stats;
  int32_t recordFlag = 1;
};

}  // namespace comm::io
