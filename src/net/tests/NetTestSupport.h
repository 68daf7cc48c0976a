// Shared pieces of the network layer's tests: a context filled with the default service set in
// a private system root, and fakes of the services other layers install.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/config/DOdivConfig.h"
#include "net/core/DOdivContext.h"
#include "net/core/DOdivInstallers.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqSysRoot.h"

namespace nettest {

using namespace comm::dodiv;

inline std::string text(const ZTString& s) { return zttest::narrow(s.c_str()); }

// A context holding the default service set (configuration, entry factory, placeholder settings,
// spec cache and bridge), in a system root of its own.
class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(context_.install(buildDefaultServiceSet()).getCode(), ZTError::eNoError); }
  DOdivConfig& config() { return *context_.config(); }
  std::shared_ptr<ZTRegistryEntry> connectionInfo() { return config().registry().connectionInfo(); }

  tvqtest::SysRoot root_;
  DOdivContext context_;
};

// A plain service under any id.
class FakeService : public DOdivService {
 public:
  explicit FakeService(int32_t id) : id_(id) {}
  int32_t getId() const override { return id_; }

 private:
  int32_t id_;
};

class FakeAuthProvider : public JAuthProviderService {
 public:
  void setUserCredentials(const ServiceHolder& credentials) override { this->credentials = credentials; }
  void stop() override { ++stopped; }
  ServiceHolder credentials;
  int stopped = 0;
};

}  // namespace nettest
