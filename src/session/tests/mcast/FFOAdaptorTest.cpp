// The failover adaptor around a real agent: inert without one, a fresh agent at every start, and
// the indexes it keeps for its neighbour.
#include <gtest/gtest.h>

#include "net/ffo/CFFOAgent.h"
#include "session/mcast/FFOAdaptor.h"

namespace comm::session::mcast {
namespace {

// Index 1, used below, is the last entry of these two-entry lists.
MCSDefinition twoProviders() { return MCSDefinition{{u"a", u"b"}, {u"127.0.0.1", u"127.0.0.2"}, {4000}}; }

TEST(FFOAdaptorTest, WithoutAnAgentEverythingIsInert) {
  FFOAdaptor adaptor(twoProviders());
  // 7 is neither -1 nor an index of the two providers, so a refused proposal that still wrote its
  // output would show here.
  int32_t index = 7;
  EXPECT_FALSE(adaptor.active());
  EXPECT_FALSE(adaptor.proposeSwitch(index));
  EXPECT_EQ(index, 7);
  EXPECT_EQ(adaptor.configure(dodiv::FFOParameters()).getCode(), ZTError::ePreconditionFailed);
  adaptor.setEnabled(true);
  EXPECT_FALSE(adaptor.enabled()) << "nothing to enable";
  adaptor.connected(1);
  EXPECT_EQ(adaptor.currentIndex(), -1);
  EXPECT_EQ(adaptor.switchStarted(), -1);
  EXPECT_FALSE(adaptor.switching());
}

TEST(FFOAdaptorTest, StartStopAndTheIndexesOfOneConnection) {
  FFOAdaptor adaptor(twoProviders());
  ASSERT_EQ(adaptor.start().getCode(), ZTError::eNoError);
  EXPECT_TRUE(adaptor.active());
  EXPECT_FALSE(adaptor.enabled()) << "a new agent starts disabled";
  // Starting again while an agent runs is refused. A new start needs a stop first.
  EXPECT_EQ(adaptor.start().getCode(), ZTError::ePreconditionFailed);
  adaptor.connected(1);
  EXPECT_EQ(adaptor.currentIndex(), 1);
  adaptor.setEnabled(true);
  EXPECT_TRUE(adaptor.enabled());
  adaptor.switchStarted();
  EXPECT_TRUE(adaptor.switching());
  // A failed switch has to clear the switching state by itself, as stop is called only afterwards.
  adaptor.switchFailed(ZTResult(ZTError::eTimeout), false);
  EXPECT_FALSE(adaptor.switching());
  // The agent is enabled and holds index 1 at this point, so the checks below prove that stop
  // resets both, rather than finding values that were never set.
  adaptor.stop();
  EXPECT_FALSE(adaptor.active());
  EXPECT_FALSE(adaptor.enabled());
  EXPECT_EQ(adaptor.currentIndex(), -1);
  EXPECT_EQ(adaptor.proposedIndex(), -1);
}

}  // namespace
}  // namespace comm::session::mcast
