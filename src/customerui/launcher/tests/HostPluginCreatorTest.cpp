// The Host plug-in made through the host process's factory with the product's creator: the
// machine's "CacheTiles" switch and the values the host is given.
#include <gtest/gtest.h>

#include <memory>

#include "customerui/launcher/HostPluginCreator.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/tests/TestSupport.h"
#include "screenshare/host/CHostPluginFactory.h"
#include "testsupport/TvqSysRoot.h"

namespace {

// One row of the switch test. cacheTiles is the value the host must report, and a null text leaves
// that registry value unwritten, which is a different case from writing a text other than "false".
struct SwitchCase {
  const char* name;
  const char16_t* machineValue;  // null: no value
  const char16_t* userValue;     // null: no value
  bool cacheTiles;
};

class HostPluginCreatorTest : public ::testing::TestWithParam<SwitchCase> {
 protected:
  tvqtest::SysRoot root_;
  zttest::LogCaptureScope log_;
};

TEST_P(HostPluginCreatorTest, TheFactorysHostTakesTheMachinesCacheTiles) {
  const SwitchCase& c = GetParam();
  if (c.machineValue) {
    std::unique_ptr<ZTRegistryEntry> machine(ztNewMachineClearEntry(hostPluginRegistryPath()));
    ASSERT_FALSE(machine->writeString(ZTString(u"CacheTiles"), c.machineValue).isError());
  }
  if (c.userValue) {
    std::unique_ptr<ZTRegistryEntry> user(ztNewClearEntry(hostPluginRegistryPath()));
    ASSERT_FALSE(user->writeString(ZTString(u"CacheTiles"), c.userValue).isError());
  }
  auto factory = makeHostPluginFactory(hostPluginCreator);
  std::shared_ptr<IPlugin> plugin;
  ASSERT_EQ(factory->create(plugin).getCode(), ZTError::eNoError);
  std::shared_ptr<IRemotable> side;
  ASSERT_EQ(plugin->queryInterface(kHostInterfaceId, side).getCode(), ZTError::eNoError);
  auto host = std::dynamic_pointer_cast<IHost>(side);
  ASSERT_TRUE(host);
  // Starts as the opposite of the expected value, so a getCacheTiles that returned eNoError
  // without writing its result would fail the comparison.
  bool cacheTiles = !c.cacheTiles;
  ASSERT_EQ(host->getCacheTiles(cacheTiles).getCode(), ZTError::eNoError);
  EXPECT_EQ(cacheTiles, c.cacheTiles);
  // The log line is tied to the outcome in both directions: present when caching is off, absent
  // when it stays on.
  EXPECT_EQ(log_.capture->contains(u"hostPluginCreator() -- Disabling tile caching"), !c.cacheTiles);

  // The cast is not checked at run time. It relies on the factory having made a CHostPluginObject,
  // since the checks above prove only that the plug-in hands out an IHost.
  const CHostPlugin::Settings& made = std::static_pointer_cast<CHostPluginObject>(plugin)->host().settings();
  EXPECT_EQ(made.channel, 15);
  EXPECT_EQ(made.positionCacheSize, 16);
  EXPECT_EQ(made.sharedCacheSize, 1024);
  EXPECT_EQ(made.registryPath, ZTString(u"Software/Orvane/Tessaly Ondrel Customer"));
  const auto& a = made.annotation;
  // Compared as one list, so a failure prints all six ids together; both lists must keep the same
  // order.
  EXPECT_EQ((std::vector<uint32_t>{a.penCursor, a.stampCursor, a.highlighterCursor, a.spotlightLowCursor,
                                   a.spotlightHighCursor, a.highlighterBitmap}),
            (std::vector<uint32_t>{3078, 3079, 3080, 573, 572, 714}));
}

// Only the exact text "false" in the machine's entry turns caching off: "False" and "false " leave
// it on, and so does a "false" written for the user alone. The names become part of the test
// names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Switch, HostPluginCreatorTest,
    ::testing::Values(SwitchCase{"NoValue", nullptr, nullptr, true}, SwitchCase{"False", u"false", nullptr, false},
                      SwitchCase{"True", u"true", nullptr, true},
                      SwitchCase{"CapitalFIsNotFalse", u"False", nullptr, true},
                      SwitchCase{"PaddedIsNotFalse", u"false ", nullptr, true},
                      SwitchCase{"OnlyTheMachineCounts", nullptr, u"false", true}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

}  // namespace
