// The unattended-setup records: typed keys, zero values with a warning for missing keys, the
// membership tests, and the XML form the records travel in.
#include "launcher/storage/UnattendedSetupInfo.h"

#include <gtest/gtest.h>

#include "runtime/tests/TestSupport.h"

namespace {

TEST(UnattendedSetupInfoTest, MissingOrMistypedKeysReadAsZeroWithOneWarning) {
  zttest::LogCaptureScope logs;
  UnattendedSetupInfo info;
  EXPECT_EQ(info.getSetupState(), 0);
  EXPECT_EQ(logs.capture->lines().size(), 1u);
  info.setString(u"MachineKey", u"not a number");
  EXPECT_EQ(info.getMachineKey(), 0);
  ZTString secret(u"left over");
  info.getMachineSecret(secret);
  EXPECT_TRUE(secret.empty());
  EXPECT_FALSE(info.getInitialSetup());
  EXPECT_EQ(logs.capture->lines().size(), 4u);
}

TEST(UnattendedSetupInfoTest, RecordsSurviveTheirXmlForm) {
  UnattendedSetupInfo info;
  info.setSetupState(eSetupDone);
  info.setInitialSetup(true);
  info.setMachineKey(0x100000005LL);
  info.setExpertEmail(u"expert@example.org");
  ZTMemBlock salt;
  salt.resize(4);
  for (uint32_t i = 0; i < 4; ++i) salt.data()[i] = static_cast<uint8_t>(i + 1);
  info.setSalt(salt);
  ZTString xml;
  info.toXML(xml);

  UnattendedSetupInfo back;
  ASSERT_FALSE(back.fromXML(xml).isError());
  EXPECT_EQ(back.getSetupState(), eSetupDone);
  EXPECT_TRUE(back.getInitialSetup());
  EXPECT_EQ(back.getMachineKey(), 0x100000005LL);
  ZTString email;
  back.getExpertEmail(email);
  EXPECT_EQ(email.compare(u"expert@example.org").getCode(), ZTStatus::eEqualTo);
  ZTMemBlock saltBack;
  back.getSalt(saltBack);
  ASSERT_EQ(saltBack.size(), 4u);
  EXPECT_EQ(saltBack.data()[3], 4);
  EXPECT_FALSE(back.hasKey1());
  back.setKey1(u"");
  EXPECT_TRUE(back.hasKey1());
}

TEST(UnattendedSetupInfoTest, AnApprovalWithoutAnAnswerHasNoAuthorized) {
  UnattendedSetupApproval approval;
  approval.setExpertName(u"Expert");
  EXPECT_FALSE(approval.hasAuthorized());
  approval.setAuthorized(false);
  EXPECT_TRUE(approval.hasAuthorized());
  EXPECT_FALSE(approval.getAuthorized());
}

}  // namespace
