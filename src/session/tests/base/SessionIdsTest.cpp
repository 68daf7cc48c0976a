/*
 * Tables of inputs and expected answers for the entity type names, the channel predicates, the
 * session end codes and the channel key. The rows lean on the edges of each range, so moving a
 * limit by one shows up as a failing row.
 */
#include <gtest/gtest.h>

#include <string>

#include "session/base/SessionIds.h"

namespace comm::session::mcast {
namespace {

TEST(EntityTypeNames, NamesZeroToNineAndInvalidOutside) {
  // 9 is the last named type; 10, -1 and INT32_MIN check that no value outside the names is used
  // as an index.
  const struct {
    int32_t type;
    const char16_t* name;
  } cases[] = {{0, u"invalid"}, {1, u"mcs"}, {4, u"broker"}, {5, u"ep"}, {9, u"mrs"},
               {10, u"invalid"}, {-1, u"invalid"}, {INT32_MIN, u"invalid"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(std::u16string(entityTypeName(c.type)), c.name);
  }
}

TEST(ChannelPredicates, InfrastructureSensingAndSystemByNumberAndEntityType) {
  // Channel 902 is sensing for an MRS but not for an endpoint; the other two predicates take only
  // the number. Neighbouring rows mark limits: 925 is infrastructure and 926 is not, while
  // 1999999999 is nothing and 2000000000 is both sensing and system.
  const struct {
    int32_t entityType;
    int32_t number;
    bool infrastructure;
    bool sensing;
    bool system;
  } cases[] = {
      {EntityType::eMrs, 902, true, true, true},  {EntityType::eEp, 902, true, false, true},
      {EntityType::eEp, 920, true, false, true},  {EntityType::eEp, 921, true, true, true},
      {EntityType::eEp, 922, true, true, true},   {EntityType::eEp, 925, true, false, true},
      {EntityType::eEp, 926, false, false, false}, {EntityType::eEp, 911, false, false, false},
      {EntityType::eEp, 995, true, true, true},   {EntityType::eEp, 996, true, true, true},
      {EntityType::eEp, 944, false, false, true}, {EntityType::eEp, 999, false, false, true},
      {EntityType::eEp, 1999999999, false, false, false}, {EntityType::eEp, 2000000000, false, true, true},
      {EntityType::eEp, -5, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.entityType << " channel " << c.number);
    EXPECT_EQ(isInfrastructureChannel(c.number), c.infrastructure);
    EXPECT_EQ(isSensingChannel(c.entityType, c.number), c.sensing);
    EXPECT_EQ(isSystemChannel(c.number), c.system);
  }
}

TEST(SessionEndCodes, OnlyGoneFullDismissedAndEnded) {
  // The sweep takes in codes next to each accepted one, so a test by range instead of by single
  // codes would fail.
  for (int32_t code = 5999; code <= 6019; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(isSessionEndCode(code), code == 6009 || code == 6011 || code == 6016 || code == 6018);
  }
}

TEST(ChannelUUId, OrdersByAuthorThenNumberAndKeysTheNumberZeroExtended) {
  EXPECT_LT((types::ChannelUUId{1, 900}), (types::ChannelUUId{2, 1}));
  EXPECT_LT((types::ChannelUUId{2, 1}), (types::ChannelUUId{2, 3}));
  // The author fills the upper 32 bits and the number the lower. Sign-extending -1 would overwrite
  // the author's half with ones.
  EXPECT_EQ((types::ChannelUUId{7, -1}).key(), 0x00000007FFFFFFFFull);
  EXPECT_EQ((types::ChannelUUId{-1, 5}).key(), 0xFFFFFFFF00000005ull);
}

}  // namespace
}  // namespace comm::session::mcast
