#include "diagnostics/records/DiagnosticsNotification.h"

#include <gtest/gtest.h>

namespace {

TEST(DiagnosticsNotificationTest, RequestIsCompleteOnlyWithBothMembers) {
  CRemoteDiagnosticsCommands request;
  EXPECT_FALSE(CRemoteDiagnosticsCommands::isComplete(request));
  request.setStringArray(diagnostics_member::kCategories, {u"Processes"});
  EXPECT_FALSE(CRemoteDiagnosticsCommands::isComplete(request));
  CRemoteDiagnosticsCommands other;
  other.setContainerArray(diagnostics_member::kCustom, std::vector<ZTContainer>{});
  EXPECT_FALSE(CRemoteDiagnosticsCommands::isComplete(other));
  request.setContainerArray(diagnostics_member::kCustom, std::vector<ZTContainer>{});
  EXPECT_TRUE(CRemoteDiagnosticsCommands::isComplete(request));
}

TEST(DiagnosticsNotificationTest, MissingMembersReadAsEmpty) {
  const ZTContainer empty;
  EXPECT_EQ(CRemoteDiagnosticsCommands::getRequestTimeStamp(empty), 0);
  EXPECT_EQ(CRemoteDiagnosticsData::getData(empty).size(), 0u);
  ZTContainer wrongType;
  wrongType.setString(diagnostics_member::kData, u"text");
  EXPECT_EQ(CRemoteDiagnosticsData::getData(wrongType).size(), 0u);
}

TEST(DiagnosticsNotificationTest, CloneIsAPlainContainerWithTheSameMembers) {
  CRemoteDiagnosticsData data;
  data.setExpertName(u"Ann");
  data.setExpertId(7);
  data.setTimestamp(u"20261219201500");
  data.setData(ZTMemBlock("ab", 2));
  data.setRequestGenericTime(u"now");
  std::unique_ptr<ISerializable> clone(data.clone(nullptr));
  EXPECT_STREQ(clone->typeName(), ZTContainer().typeName());
  const auto& copy = static_cast<const ZTContainer&>(*clone);
  EXPECT_EQ(copy.memberCount(), 5u);
  EXPECT_EQ(CRemoteDiagnosticsData::getData(copy), ZTMemBlock("ab", 2));
  int32_t id = 0;
  EXPECT_FALSE(copy.getInt32(diagnostics_member::kExpertId, id).isError());
  EXPECT_EQ(id, 7);
}

}  // namespace
