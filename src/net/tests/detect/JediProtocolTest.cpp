#include "net/detect/JJediProtocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqCaseNames.h"

namespace jediprotocoltest {
namespace {

using namespace comm::dodiv;

// "kind@port route route ..." with each route as method:port; "none" without a probe.
std::string describe(const std::shared_ptr<JProbe>& probe) {
  if (!probe) return "none";
  static const char* kinds[] = {"443", "80+443", "single", "direct", "proxy"};
  std::string out = std::string(kinds[static_cast<int>(probe->kind())]) + "@" + std::to_string(probe->port());
  for (const ConnSpecPtr& route : probe->routes())
    out += " " + zttest::narrow(connMethodName(route->Method)) + ":" + std::to_string(route->TargetPort);
  return out;
}

struct PortCase {
  const char* name;
  JPortList ports;
  size_t index;
  const char* probe;
};
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class JediProbeForPortTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(JediProbeForPortTest, FollowsThePort) {
  EXPECT_EQ(describe(jediProtocol()->createProbe(GetParam().ports, GetParam().index)), GetParam().probe);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, JediProbeForPortTest,
    ::testing::Values(PortCase{"443", {5938, 443, 80}, 1, "443@443 SSL:443"},
                      PortCase{"80 beside 443", {5938, 443, 80}, 2, "80+443@80 Direct:80 SSL:443"},
                      PortCase{"80 alone", {5938, 80}, 1, "single@80 Direct:80"},
                      PortCase{"another port", {5938, 443}, 0, "single@5938 Direct:5938"},
                      PortCase{"past the list", {443}, 1, "none"}),
    tvqtest::CaseNames());

struct SpecCase {
  const char* name;
  int32_t method;
  uint32_t specPort;
  JPortList ports;
  const char* probe;
};
void PrintTo(const SpecCase& c, std::ostream* os) { *os << c.name; }

class JediProbeForSpecTest : public ::testing::TestWithParam<SpecCase> {};

TEST_P(JediProbeForSpecTest, FollowsTheMethodAndThePorts) {
  const SpecCase& c = GetParam();
  auto spec = std::make_shared<ConnSpec>();
  spec->Method = c.method;
  spec->TargetPort = c.specPort;
  JProbeRequest request;
  request.address = 0x0100007f;
  request.label = u"CDA Startup";
  const std::shared_ptr<JProbe> probe = jediProtocol()->createProbeForSpec(spec, request, c.ports);
  EXPECT_EQ(describe(probe), c.probe);
  if (!probe) return;
  EXPECT_EQ(probe->spec(), spec);
  EXPECT_EQ(probe->request().address, request.address);
  EXPECT_EQ(probe->request().label, request.label);
  EXPECT_EQ(spec->TargetPort, c.specPort) << "the probe connects along copies";
}

INSTANTIATE_TEST_SUITE_P(
    Specs, JediProbeForSpecTest,
    ::testing::Values(SpecCase{"direct with 443", ConnMethod::eDirect, 5938, {5938, 443}, "direct@443 Direct:443 Direct:5938"},
                      SpecCase{"direct on 443", ConnMethod::eDirect, 443, {80, 443}, "direct@443 Direct:443"},
                      SpecCase{"direct without 443", ConnMethod::eDirect, 5938, {5938, 80}, "none"},
                      SpecCase{"proxy with 443", ConnMethod::eProxy, 5938, {5938, 443}, "proxy@443 Proxy:443"},
                      SpecCase{"proxy without 443", ConnMethod::eProxy, 80, {5938, 80}, "proxy@5938 Proxy:5938"},
                      SpecCase{"ssl", ConnMethod::eSsl, 443, {443}, "none"},
                      SpecCase{"socks", ConnMethod::eSocks, 443, {443}, "none"},
                      SpecCase{"transparent", ConnMethod::eTransparent, 443, {443}, "none"},
                      SpecCase{"no ports", ConnMethod::eProxy, 443, {}, "none"}),
    tvqtest::CaseNames());

TEST(JediProtocol, RanksByTheTableWithTheOutcomesPing) {
  const auto protocol = jediProtocol();
  EXPECT_EQ(protocol->number, 1);
  EXPECT_EQ(protocol->name, ZTString(u"Jedi"));
  ConnSpec spec;
  spec.Method = ConnMethod::eProxy;
  JAttemptInfo outcome;
  EXPECT_EQ(protocol->rank(&spec, &outcome), 70);
  outcome.ping = true;
  EXPECT_EQ(protocol->rank(&spec, &outcome), 100);
  EXPECT_EQ(protocol->rank(&spec, nullptr), -1) << "no outcome, no rank";
  spec.Method = ConnMethod::eDirect;
  spec.TargetPort = 5938;
  EXPECT_EQ(protocol->rank(&spec, &outcome), 40);
}

}  // namespace
}  // namespace jediprotocoltest
