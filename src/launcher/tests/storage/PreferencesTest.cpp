// The launcher's registry layout: which hive each scope reads, writes and deletes in, the legacy
// key halves, the defaults that stand in for missing values and the values read with a twist.
#include "launcher/storage/Preferences.h"

#include <gtest/gtest.h>

#include "launcher/storage/CLockWorkStationThread.h"
#include "pal/security/PalLockSession.h"
#include "pal/tests/PalFakeSessions.h"
#include "pal/wait/PalWait.h"
#include "pal/tests/PalLogindStandIn.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/tests/LogLines.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"
#include "testsupport/TvqTempFolder.h"

namespace {

using namespace Preferences;

class PreferencesTest : public ::testing::Test {
 protected:
  void TearDown() override { setLocalSystemTest(nullptr); }
  void asLocalSystem(bool on) {
    setLocalSystemTest([on] { return on; });
  }
  static bool present(int32_t hive, const char16_t* name, const ZTString& key = productKey()) {
    ZTClearEntry entry(key, hive, 0);
    return entry.valueExists(name).getCode() == ZTStatus::eYes;
  }
  static void plant(int32_t hive, const char16_t* name) {
    ASSERT_FALSE(ZTClearEntry(productKey(), hive, 0).writeString(name, u"x").isError());
  }

  tvqtest::SysRoot root_;
};

TEST_F(PreferencesTest, ScopeAndLocalSystemChooseTheHive) {
  struct Case {
    int32_t scope;
    bool localSystem;
    int32_t readWrite;
    bool deletesUser;
    bool deletesMachine;
  } cases[] = {
      {ePrefUser, false, kUserHive, true, false},       {ePrefUser, true, kMachineHive, true, false},
      {ePrefMachine, false, kMachineHive, false, true}, {ePrefMachine, true, kMachineHive, false, true},
      {ePrefEither, false, kUserHive, true, true},      {ePrefEither, true, kMachineHive, true, true},
      {ePrefBoth, false, kUserHive, true, true},        {ePrefBoth, true, kMachineHive, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scope " << c.scope << " LocalSystem " << c.localSystem);
    asLocalSystem(c.localSystem);
    ASSERT_FALSE(writeString(u"Probe", c.scope, productKey(), u"written").isError());
    EXPECT_TRUE(present(c.readWrite, u"Probe"));
    EXPECT_FALSE(present(1 - c.readWrite, u"Probe"));
    ZTString read;
    EXPECT_FALSE(readString(u"Probe", c.scope, productKey(), read).isError());
    EXPECT_EQ(read.compare(u"written").getCode(), ZTStatus::eEqualTo);

    plant(kUserHive, u"Probe");
    plant(kMachineHive, u"Probe");
    EXPECT_FALSE(deleteValue(u"Probe", c.scope, productKey()).isError());
    EXPECT_EQ(present(kUserHive, u"Probe"), !c.deletesUser);
    EXPECT_EQ(present(kMachineHive, u"Probe"), !c.deletesMachine);
    deleteValue(u"Probe", ePrefBoth, productKey());
  }
}

TEST_F(PreferencesTest, LegacyKeyHalvesMigrateOnFirstRead) {
  struct Case {
    uint32_t low, high;
    int64_t key;
  } cases[] = {{0x5, 0x1, 0x100000005LL}, {0x80000000u, 0x1, 0x80000000LL}};
  for (const Case& c : cases) {
    ASSERT_FALSE(writeSecureDword(u"MachineKeyA", ePrefMachine, productKey(), c.low).isError());
    ASSERT_FALSE(writeSecureDword(u"MachineKeyB", ePrefMachine, productKey(), c.high).isError());
    ASSERT_FALSE(writeSecureDword(u"ExpertKeyA", ePrefMachine, userKey(), c.low).isError());
    ASSERT_FALSE(writeSecureDword(u"ExpertKeyB", ePrefMachine, userKey(), c.high).isError());
    int64_t machineKey = 0, expertKey = 0;
    EXPECT_FALSE(getMachineKey(machineKey).isError());
    EXPECT_FALSE(getExpertKey(expertKey).isError());
    EXPECT_EQ(machineKey, c.key);
    EXPECT_EQ(expertKey, c.key);
    for (const char16_t* half : {u"MachineKeyA", u"MachineKeyB"}) EXPECT_FALSE(present(kMachineHive, half));
    for (const char16_t* half : {u"ExpertKeyA", u"ExpertKeyB"}) EXPECT_FALSE(present(kMachineHive, half, userKey()));
  }
}

TEST_F(PreferencesTest, MachineKeyAndSecretMakeAnUnattendedSetupAndClearingForgetsThem) {
  EXPECT_FALSE(hasUnattendedSetup());
  int64_t key = 0;
  EXPECT_EQ(getMachineKey(key).getCode(), ZTError::eNotFound);
  ASSERT_FALSE(setMachineKey(-42).isError());
  EXPECT_FALSE(hasUnattendedSetup());
  ASSERT_FALSE(setMachineSecret(u"s3cret-of-machine").isError());
  EXPECT_TRUE(hasUnattendedSetup());
  EXPECT_FALSE(getMachineKey(key).isError());
  EXPECT_EQ(key, -42);
  // Protected values never show their text in the registry.
  ZTClearEntry plain(productKey(), kMachineHive, 0);
  ZTString raw;
  plain.readString(u"MachineSecret", raw, u"");
  EXPECT_EQ(raw.find(u"s3cret"), -1);

  ASSERT_FALSE(setExpertEmail(u"expert@example.org").isError());
  ASSERT_FALSE(setSoftLockout(3).isError());
  EXPECT_FALSE(clearUnattendedSettings().isError());
  EXPECT_FALSE(hasUnattendedSetup());
  ZTString email;
  EXPECT_EQ(getExpertEmail(email).getCode(), ZTError::eNotFound);
  uint32_t count = 0;
  EXPECT_EQ(getSoftLockout(count).getCode(), ZTError::eNotFound);
}

TEST_F(PreferencesTest, MissingOrEmptyGatewaySettingsReadAsTheDefaults) {
  ZTString ports;
  EXPECT_EQ(getSavedRdlPort(ports).getCode(), ZTError::eNotFound);
  EXPECT_EQ(ports.compare(u"8200,80,443").getCode(), ZTStatus::eEqualTo);
  ASSERT_FALSE(setSavedRdlPort(u"").isError());
  ports.clear();
  EXPECT_FALSE(getSavedRdlPort(ports).isError());
  EXPECT_EQ(ports.compare(u"8200,80,443").getCode(), ZTStatus::eEqualTo);
  ASSERT_FALSE(setSavedRdlPort(u"443").isError());
  EXPECT_FALSE(getSavedRdlPort(ports).isError());
  EXPECT_EQ(ports.compare(u"443").getCode(), ZTStatus::eEqualTo);

  ZTString url;
  EXPECT_FALSE(getHelpUrl(url).isError());
  EXPECT_EQ(url.compare(ZTString(defaultWebsiteUrl()) + u"/endpoint/help").getCode(), ZTStatus::eEqualTo);
}

TEST_F(PreferencesTest, TimerIntervalsIgnoreValuesNotAboveZero) {
  EXPECT_EQ(getTimerInterval(u"getRDLAddr", 24), 24LL * 3600000);
  ASSERT_FALSE(writeDword(u"getRDLAddr", ePrefUser, timersKey(), 0).isError());
  EXPECT_EQ(getTimerInterval(u"getRDLAddr", 24), 24LL * 3600000);
  ASSERT_FALSE(writeDword(u"getRDLAddr", ePrefUser, timersKey(), 0xFFFFFFFFu).isError());
  EXPECT_EQ(getTimerInterval(u"getRDLAddr", 24), 24LL * 3600000);
  ASSERT_FALSE(writeDword(u"getRDLAddr", ePrefUser, timersKey(), 90).isError());
  EXPECT_EQ(getTimerInterval(u"getRDLAddr", 24), 90LL * 60000);
}

TEST_F(PreferencesTest, AccessIsAllowedUnlessTheTextIsFalse) {
  bool allowed = false;
  EXPECT_EQ(getAccess(allowed).getCode(), ZTError::eNotFound);
  EXPECT_TRUE(allowed);
  struct Case {
    const char16_t* text;
    bool allowed;
  } cases[] = {{u"FALSE", false}, {u"false", false}, {u"no", true}, {u"true", true}};
  for (const Case& c : cases) {
    ASSERT_FALSE(writeSecureString(u"Access", ePrefMachine, productKey(), c.text).isError());
    EXPECT_FALSE(getAccess(allowed).isError());
    EXPECT_EQ(allowed, c.allowed);
  }
}

TEST_F(PreferencesTest, ValuesReadWithATwist) {
  uint32_t minutes = 17;
  EXPECT_FALSE(getInactivityTimeout(minutes).isError());
  EXPECT_EQ(minutes, 17u);
  ASSERT_FALSE(writeDword(u"InactivityTimeout", ePrefMachine, userKey(), 1).isError());
  EXPECT_FALSE(getInactivityTimeout(minutes).isError());
  EXPECT_EQ(minutes, 3u);

  bool invalid = true;
  EXPECT_EQ(getPasswordPrivacyInvalid(invalid).getCode(), ZTError::eNotFound);
  EXPECT_FALSE(invalid);
  ASSERT_FALSE(setPasswordPrivacyInvalid(true).isError());
  EXPECT_FALSE(getPasswordPrivacyInvalid(invalid).isError());
  EXPECT_TRUE(invalid);
  ASSERT_FALSE(setPasswordPrivacyInvalid(false).isError());
  EXPECT_FALSE(present(kMachineHive, u"PPInvalid"));

  EXPECT_FALSE(markKdrn());  // missing: nothing written
  ASSERT_FALSE(setIsKdrn(false).isError());
  EXPECT_TRUE(markKdrn());
  EXPECT_FALSE(markKdrn());

  EXPECT_EQ(preferenceValueName(301).compare(u"Integration").getCode(), ZTStatus::eEqualTo);
  EXPECT_EQ(preferenceValueName(302).compare(u"SavePath").getCode(), ZTStatus::eEqualTo);
  EXPECT_TRUE(preferenceValueName(303).empty());
}

TEST_F(PreferencesTest, AStoredUserIdIsKept) {
  ASSERT_FALSE(writeString(u"UserId", ePrefUser, productKey(), u"AAECAwQFBgc=").isError());
  ZTString id;
  EXPECT_FALSE(ensureUserId(id).isError());
  EXPECT_EQ(id.compare(u"AAECAwQFBgc=").getCode(), ZTStatus::eEqualTo);
  EXPECT_FALSE(isUserIdMissing());
}

TEST_F(PreferencesTest, RunAtLogonWritesTheQuotedStartEntry) {
  setLoaderPath(u"C:\\Program Files\\Loader");
  ASSERT_FALSE(setRunAtLogon(true).isError());
  ZTClearEntry run(runKey(), kUserHive, 0);
  ZTString command;
  EXPECT_FALSE(run.readString(productDisplayName(), command, u"").isError());
  EXPECT_EQ(command.compare(u"\"C:\\Program Files\\Loader\" \"/Trigger RunAtLogon\"").getCode(), ZTStatus::eEqualTo);
  bool on = false;
  EXPECT_FALSE(getRunAtLogon(on).isError());
  EXPECT_TRUE(on);
  ASSERT_FALSE(setRunAtLogon(false).isError());
  EXPECT_NE(run.valueExists(productDisplayName()).getCode(), ZTStatus::eYes);
  EXPECT_FALSE(initRunAtLogon(true).isError());
  EXPECT_EQ(run.valueExists(productDisplayName()).getCode(), ZTStatus::eYes);
  setLoaderPath(u"");
}

// The console is locked on a thread of its own, through logind, for the session this process is in.
TEST(LockWorkStationTest, TheLockThreadLocksThisProcesssSession) {
  if (!pal::testing::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
  tvqtest::TempFolder folder("tvq-lock-thread");
  pal::testing::PrivateBus bus(folder);
  ASSERT_TRUE(bus.ready());
  pal::testing::StandInLogind logind(bus.address());
  ASSERT_TRUE(logind.ok());
  pal::testing::FakeSessionsScope sessions;
  pal::setLockSessionBusForTesting(bus.address());
  struct Reset {
    ~Reset() { pal::setLockSessionBusForTesting(""); }
  } reset;

  sessions.sessions->processes[static_cast<int32_t>(pal::currentProcessId())] = 7;
  CLockWorkStationThread thread;
  EXPECT_EQ(thread.threadName(), u"callLockWorkStation");
  ASSERT_FALSE(thread.start().isError());
  EXPECT_FALSE(thread.join(30000, true, false).isError());
  EXPECT_EQ(logind.locked(), std::vector<std::string>{"7"});
  EXPECT_TRUE(Preferences::lockWorkStation());

  // A session logind does not know: no lock, and a warning says so. It is logged on a lock
  // thread of its own: a thread that logs the same line again (this one, when the test is
  // repeated) has it folded into a repeat count.
  sessions.sessions->processes[static_cast<int32_t>(pal::currentProcessId())] = 404;
  zttest::LogLines log;
  CLockWorkStationThread refused;
  ASSERT_FALSE(refused.start().isError());
  EXPECT_FALSE(refused.join(30000, true, false).isError());
  EXPECT_EQ(log.count(u"could not lock the session (7022)"), 1);
  EXPECT_FALSE(Preferences::lockWorkStation());
}

}  // namespace
