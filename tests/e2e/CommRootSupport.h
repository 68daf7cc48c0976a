// A system root for a comm process under test: the comm process, the stand-in initial plug-in
// (as tvq_system_customer) and its resources in bin/, a fresh test PKI in `pkiFolder`, whose CA
// the network layer trusts from the machine registry.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "net/tls/CTrustedCerts.h"
#include "runtime/registry/ZTClearEntry.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"

namespace e2e {

inline std::string wholeFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls `done` every 50 ms for up to `ms`.
inline bool within(uint32_t ms, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

inline void trustTestCa(const std::string& pemFile) {
  std::ifstream in(pemFile);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ZTString roots;
  roots.fromUTF8(pem.c_str(), static_cast<int32_t>(pem.size()));
  std::unique_ptr<ZTRegistryEntry> entry(ztNewMachineClearEntry(ZTString(comm::dodiv::tls::kTrustedCertsKey)));
  ASSERT_FALSE(entry->writeString(ZTString(u"TestTrustedCertificates"), roots.c_str()).isError());
}

inline void prepareCommRoot(tvqtest::SysRoot& root, const std::string& pkiFolder) {
  std::filesystem::create_directories(root / "bin");
  std::filesystem::copy_file(TVQ_E2E_COMM, root / "bin/tvq_comm_customer");
  std::filesystem::copy_file(TVQ_E2E_STANDIN, root / "bin/tvq_system_customer");
  root.write("bin/res.strings", "1=resources\n");
  ASSERT_TRUE(tvqtest::shellRun("bash " + std::string(TVQ_E2E_SERVERS) + "/make_test_pki.sh " + pkiFolder +
                                " > /dev/null"));
  trustTestCa(pkiFolder + "/ca.pem");
}

}  // namespace e2e
