#include "net/discovery/JProxySourceTable.h"

#include <gtest/gtest.h>

#include "net/config/DOdivConfig.h"
#include "net/discovery/JWpadDetector.h"
#include "runtime/tests/TestSupport.h"

namespace proxysourcetabletest {
namespace {

using namespace comm::dodiv;

TEST(ProxySourceTableTest, TheConfigurationHoldsTheThreeListsOverSharedSources) {
  DOdivConfig config;
  const JProxySourceTable& table = config.proxySources();
  ASSERT_EQ(table.lists().size(), 3u);
  EXPECT_EQ(zttest::narrow(JSniffEngine::describe(table.listA()).c_str()), "IE;Firefox;Netscape;Registry");
  EXPECT_EQ(zttest::narrow(JSniffEngine::describe(table.lists()[1]).c_str()),
            "IE;IE script;Firefox;Firefox script;Netscape;Netscape script;Registry");
  EXPECT_EQ(zttest::narrow(JSniffEngine::describe(table.lists()[2]).c_str()), "IE;Firefox;Netscape;Registry;WPAD script");
  EXPECT_EQ(table.lists()[0][0], table.lists()[1][0]) << "one IE source, shared";
  EXPECT_EQ(table.lists()[1][6], table.lists()[2][3]) << "one Registry source, shared";
  EXPECT_EQ(table.scriptProcessors().size(), 2u);
  ASSERT_NE(table.wpad(), nullptr);
}

}  // namespace
}  // namespace proxysourcetabletest
