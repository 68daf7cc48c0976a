/*
 * Checks which settings the connection configuration accepts and what it derives from them. Values
 * go in through setParameter, as numbers or texts, or by name through loadParameters, and are read
 * back with getParameter; a refused value must leave the earlier one in place. The parameter tests
 * use a bare DOdivConfig, while the fixture tests work on the configuration of a context, whose
 * registry entries they write to. Those entries are read again on each hostForProxy call, so a
 * changed suffix counts at once.
 */
#include <gtest/gtest.h>

#include <memory>

#include "crypto/entry/ZTSecureEntry.h"
#include "runtime/registry/ZTClearEntry.h"
#include "net/tests/NetTestSupport.h"

namespace {

using namespace nettest;

struct ParamCase {
  int32_t index;
  int32_t value;
  ZTResultCode code;
  // What getParameter returns afterwards: the new value if it was accepted, otherwise the default.
  int32_t stored;
};

TEST(DOdivConfigParams, ValuesOutsideTheAcceptedSetAreRefusedAndTheOldValueStays) {
  // The cases sit on the edges of the accepted sets: index 1 refuses 4 and takes 5, index 0 takes
  // 2 but refuses 3 and -1.
  const ParamCase cases[] = {
      {1, 4, ZTError::eBadParameter, 60}, {1, 5, ZTError::eNoError, 5},     {1, 100000, ZTError::eNoError, 100000},
      {0, 3, ZTError::eBadParameter, 1},  {0, 2, ZTError::eNoError, 2},     {0, -1, ZTError::eBadParameter, 1},
      {2, 7, ZTError::eBadParameter, 0},  {6, 0, ZTError::eNoError, 0},     {7, 2, ZTError::eBadParameter, 0},
  };
  for (const ParamCase& c : cases) {
    // A new object for each case, so that a refused value is compared with the default and not
    // with what an earlier case stored.
    DOdivConfig config;
    EXPECT_EQ(config.setParameter(c.index, c.value).getCode(), c.code) << c.index << "=" << c.value;
    EXPECT_EQ(config.getParameter(c.index), c.stored) << c.index << "=" << c.value;
  }
}

TEST(DOdivConfigParams, TextsOnAndOffAreExactAnythingElseIsANumber) {
  DOdivConfig config;
  EXPECT_EQ(config.setParameter(2, ZTString(u"On")).getCode(), ZTError::eNoError);
  EXPECT_EQ(config.getParameter(2), 1);
  // The lower-case text is not recognised as a switch and is read as a number, which gives 0. The
  // parameter was 1 before, so the change is visible.
  EXPECT_EQ(config.setParameter(2, ZTString(u"on")).getCode(), ZTError::eNoError) << "not a number: 0";
  EXPECT_EQ(config.getParameter(2), 0);
  EXPECT_EQ(config.setParameter(2, ZTString(u"7")).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(config.setParameter(5, ZTString(u"Off")).getCode(), ZTError::eNoError);
  EXPECT_EQ(config.getParameter(5), 0);
}

TEST(DOdivConfigParams, AnIndexPastTheTableIsABadIndexWithoutALogLine) {
  zttest::LogCaptureScope log;
  ztEnableDebugLines(true);
  DOdivConfig config;
  // The table has the indexes 0 to 7, so 8 is the first one past it.
  EXPECT_EQ(config.setParameter(8, 1).getCode(), ZTError::eBadIndex);
  EXPECT_FALSE(log.capture->contains(u"setParameter"));
  // A bad value at a good index does write a line, which shows that the silence above was not due
  // to logging being off.
  EXPECT_EQ(config.setParameter(1, 4).getCode(), ZTError::eBadParameter);
  EXPECT_TRUE(log.capture->contains(u"comm::dodiv::DOdivConfig::setParameter(): 1=4"));
  // The switch outlives the test, so it is reset here. The checks above are expectations, not
  // assertions, so a failure among them still reaches this line.
  ztEnableDebugLines(false);
  EXPECT_EQ(std::u16string(config.getParameterNames()[2]), u"customParam_ForceMultProv");
  EXPECT_EQ(std::u16string(config.getParameterNames()[7]), u"customParam_UseHTTP10");
}

using DOdivConfigTest = ContextTest;

TEST_F(DOdivConfigTest, HostForProxyAppliesTheForceDnsSuffix) {
  // The lowest byte is the first part of the address: 0x0A, 0x01, 0x02, 0x03 read as 10.1.2.3.
  const uint32_t address = 0x0302010A;  // 10.1.2.3
  EXPECT_EQ(text(config().hostForProxy(address)), "10.1.2.3");
  ASSERT_FALSE(connectionInfo()->writeString(u"ForceDNS", u"s").isError());
  // With a suffix the dots of the address become dashes and one dot joins the two, whether or not
  // the suffix brings its own.
  EXPECT_EQ(text(config().hostForProxy(address)), "10-1-2-3.s");
  ASSERT_FALSE(connectionInfo()->writeString(u"ForceDNS", u".s").isError());
  EXPECT_EQ(text(config().hostForProxy(address)), "10-1-2-3.s");
  ASSERT_FALSE(connectionInfo()->writeString(u"ForceDNS", u"").isError());
  EXPECT_EQ(text(config().hostForProxy(address)), "10.1.2.3");
}

TEST_F(DOdivConfigTest, ASuffixThatWouldBreakTheConnectLineIsNotUsed) {
  // A line break would start a new header line, a blank would split the request line and a colon
  // would look like a port. In each case the plain address is used instead.
  for (const char16_t* suffix : {u"corp\r\nX-Evil: 1", u"corp example", u"corp:80"}) {
    ASSERT_FALSE(connectionInfo()->writeString(u"ForceDNS", suffix).isError());
    EXPECT_EQ(text(config().hostForProxy(0x0302010A)), "10.1.2.3") << zttest::narrow(suffix);
  }
}

TEST_F(DOdivConfigTest, StartUpParametersAreReadByNameAndEmptyValuesKeepTheDefault) {
  std::unique_ptr<ZTRegistryEntry> entry(ztNewClearEntry(u"Software/Orvane/Tessaly/Params"));
  entry->writeString(u"customParam_WpadFreq", u"120");
  entry->writeString(u"customParam_ForceMultProv", u"On");
  // An empty text is skipped, not read as the number 0, so the default of 1 stays.
  entry->writeString(u"wizardParam_AllowPort443", u"");
  entry->writeString(u"customParam_WpadUsage", u"9");
  loadParameters(config(), *entry);
  EXPECT_EQ(config().getParameter(ConfigParam::eWpadFreq), 120);
  EXPECT_EQ(config().getParameter(ConfigParam::eForceMultProv), 1);
  EXPECT_EQ(config().getParameter(ConfigParam::eAllowPort443), 1);
  EXPECT_EQ(config().getParameter(ConfigParam::eWpadUsage), 1) << "a refused value keeps the default";
}

TEST_F(DOdivConfigTest, RegistryKeysFollowTheSettingsRootAndAuthInfoIsProtected) {
  // The protocol number passed in becomes the end of the key's name.
  EXPECT_EQ(text(config().registry().lastGoodPath(3)), "Software/Orvane/TestProduct/ConnectionInfo/LastGood/Proto3");
  EXPECT_TRUE(std::dynamic_pointer_cast<ZTSecureEntry>(config().registry().authInfo()));
  EXPECT_FALSE(std::dynamic_pointer_cast<ZTSecureEntry>(config().registry().connectionInfo()));
  EXPECT_TRUE(config().semaphore());
  EXPECT_EQ(config().semaphore()->freePermits(), 2);
}

}  // namespace
