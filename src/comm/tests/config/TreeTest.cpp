/*
 * Checks the configuration and statistics trees that TreeBuilder fills, together with the holders
 * that give direct access to the same records. Most tests create a root, build into a holder, then
 * look nodes up by path and compare them with the holder or with the described text. A central
 * rule under test is sharing: tree, holder and shallow clone refer to one record, while a deep
 * clone owns its own. The remaining tests cover path lookup, child replacement and a build that
 * fails midway.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/config/TreeBuilder.h"
#include "comm/tests/CommTestSupport.h"

namespace {

using namespace comm::config;

// Describes one node and what lies below it as narrow text, so expectations can be plain string
// literals. The default depth sets no practical limit.
std::string describeText(const TreeNode& node, int32_t depth = INT32_MAX, const ZTString& prefix = ZTString()) {
  comm::stats::DescribeOptions options;
  options.depth = depth;
  ZTString out;
  node.describe(prefix, options, out);
  return commtest::narrow(out.c_str());
}

// Gives null both when the path is missing and when the node holds another record type, because
// dynamic_cast passes null through. Callers that dereference the result at once rely on the path
// and the type being right.
template <class Record>
std::shared_ptr<Record> recordAt(TreeNode& root, const char16_t* path) {
  TreeNode* node = root.find(path);
  auto* typed = dynamic_cast<TypedNode<Record>*>(node);
  return typed ? typed->record() : nullptr;
}

TEST(ConfigurationTree, BothAgentsGetTheirDefaults) {
  for (const char16_t* rootName : {u"mcapi", u"rpcapi"}) {
    auto root = createConfigRoot(rootName);
    AgentConfigHolder holder;
    ASSERT_EQ(TreeBuilder(*root).buildConfiguration(holder).getCode(), ZTError::eNoError);
    ASSERT_TRUE(holder.isComplete());
    auto scheduler = recordAt<SchedulerConfig>(*root, u"agent/scheduling/scheduler");
    ASSERT_TRUE(scheduler);
    // Pointer equality, not equal values: a change made through the holder must be visible in the
    // tree.
    EXPECT_EQ(scheduler.get(), holder.scheduler.get());
    EXPECT_EQ(scheduler->budget, 10);
    EXPECT_EQ(scheduler->idle, 4);
    EXPECT_TRUE(recordAt<comm::io::CryptoConfig>(*root, u"agent/security")->allowTestCerts);
    EXPECT_TRUE(recordAt<SchedulingServiceConfig>(*root, u"agent/scheduling/service")->io);
    EXPECT_EQ(recordAt<ThreadConfig>(*root, u"agent/thread")->priority, 3);
  }
}

TEST(ConfigurationTree, DescribesPathKeyAndValue) {
  auto root = createConfigRoot(u"mcapi");
  AgentConfigHolder holder;
  ASSERT_EQ(TreeBuilder(*root).buildConfiguration(holder).getCode(), ZTError::eNoError);
  // Without a prefix the text starts at the node's own name; its parents are not added.
  EXPECT_EQ(describeText(*root->find(u"agent/scheduling/scheduler")), "scheduler::budget = 10\nscheduler::idle = 4\n");
  // Depth counts the node itself, so 1 is enough to describe its own record. The prefix stands in
  // for the parents' path.
  EXPECT_EQ(describeText(*root->find(u"agent/thread"), 1, u"mcapi/agent"),
            "mcapi/agent/thread::priority = 3\nmcapi/agent/thread::queueId = 0\n");
  // Looks for single lines in the whole text, so records described elsewhere in the tree do not
  // affect these checks.
  const std::string all = describeText(*root);
  EXPECT_NE(all.find("mcapi/agent/scheduling/scheduler::idle = 4\n"), std::string::npos);
  EXPECT_NE(all.find("mcapi/agent/security::allowTestCerts = 1\n"), std::string::npos);
  EXPECT_NE(all.find("mcapi/agent/security::secureIPsFile = secureips.cfg\n"), std::string::npos);
  EXPECT_EQ(describeText(*root, 2), "") << "depth 2 reaches only mcapi and agent, which carry nothing";
  EXPECT_EQ(describeText(*root, 0), "");
}

// A record placed in the holder before the build must be adopted by the tree, not replaced by a
// default one.
TEST(ConfigurationTree, AHolderThatCarriesRecordsKeepsThem) {
  AgentConfigHolder holder;
  holder.scheduler = std::make_shared<SchedulerConfig>();
  holder.scheduler->budget = 25;
  auto mine = holder.scheduler;
  auto root = createConfigRoot(u"rpcapi");
  ASSERT_EQ(TreeBuilder(*root).buildConfiguration(holder).getCode(), ZTError::eNoError);
  EXPECT_EQ(holder.scheduler, mine);
  // Changed after the build on purpose: the tree can show 30 only if its node refers to this very
  // record. A copy taken during the build would still show 25.
  mine->budget = 30;
  EXPECT_EQ(describeText(*root->find(u"agent/scheduling/scheduler")), "scheduler::budget = 30\nscheduler::idle = 4\n");
}

TEST(TreeNodes, FindIgnoresOuterSlashes) {
  auto root = createConfigRoot(u"mcapi");
  AgentConfigHolder holder;
  ASSERT_EQ(TreeBuilder(*root).buildConfiguration(holder).getCode(), ZTError::eNoError);
  TreeNode* expected = root->find(u"agent/scheduling/scheduler");
  // Without this stop, a failed lookup would let the comparisons below pass as null against null.
  ASSERT_NE(expected, nullptr);
  for (const char16_t* path : {u"/agent/scheduling/scheduler", u"agent/scheduling/scheduler/",
                               u"/agent/scheduling/scheduler/", u"agent//scheduling/scheduler"})
    EXPECT_EQ(root->find(path), expected) << commtest::narrow(path);
  // A missing step in the middle of a path ends in null, while the empty path means the root
  // itself.
  EXPECT_EQ(root->find(u"agent/missing/scheduler"), nullptr);
  EXPECT_EQ(root->find(u""), root.get());
}

TEST(TreeNodes, ClonesShareRecordsAndDeepClonesCopyThem) {
  auto root = createConfigRoot(u"mcapi");
  AgentConfigHolder holder;
  ASSERT_EQ(TreeBuilder(*root).buildConfiguration(holder).getCode(), ZTError::eNoError);
  // Set before cloning and different from the default of 10, so a deep clone showing 12 must have
  // copied the current value and not made a fresh record.
  holder.scheduler->budget = 12;
  auto shared = root->clone();
  auto deep = root->deepClone();
  ASSERT_TRUE(shared && deep);
  // Set after cloning, which separates the two kinds: the shared record shows 99 and the copied
  // one stays at 12.
  holder.scheduler->budget = 99;
  EXPECT_EQ(recordAt<SchedulerConfig>(*shared, u"agent/scheduling/scheduler")->budget, 99);
  EXPECT_EQ(recordAt<SchedulerConfig>(*deep, u"agent/scheduling/scheduler")->budget, 12)
      << "a deep clone follows the original's later changes";
  EXPECT_EQ(describeText(*shared), describeText(*root));
  // The copied record lives on after the original tree and holder are gone.
  std::weak_ptr<SchedulerConfig> original = holder.scheduler;
  // The weak pointer watches the original record without owning it. The root and the holder let go
  // first, leaving the shallow clone as the owner that keeps it alive; once that clone goes too,
  // the record must expire, which also shows that the deep clone holds no reference to it.
  root.reset();
  holder = AgentConfigHolder();
  EXPECT_FALSE(original.expired()) << "the shallow clone should keep the shared record";
  shared.reset();
  EXPECT_TRUE(original.expired());
  EXPECT_EQ(recordAt<SchedulerConfig>(*deep, u"agent/scheduling/scheduler")->budget, 12);
}

TEST(TreeNodes, AddKeepsTheFirstChildAndReplaceSwapsIt) {
  auto root = createStatsRoot(u"mcapi");
  auto first = std::make_shared<comm::stats::LayerStats>();
  auto second = std::make_shared<comm::stats::LayerStats>();
  ASSERT_EQ(attach(*root, u"layer", first).getCode(), ZTError::eNoError);
  // Attaching under a name already taken still reports no error, so the code alone does not tell
  // whether the record was accepted.
  ASSERT_EQ(attach(*root, u"layer", second).getCode(), ZTError::eNoError);
  EXPECT_EQ(root->find(u"layer")->payload(), first);
  // A count of 1 means that only the local variable still owns the second record.
  EXPECT_EQ(second.use_count(), 1) << "the offered node was kept";
  root->replaceChild(std::make_unique<TypedNode<comm::stats::LayerStats>>(u"layer", second));
  EXPECT_EQ(root->find(u"layer")->payload(), second);
  EXPECT_TRUE(root->removeChild(u"layer"));
  EXPECT_EQ(root->find(u"layer"), nullptr);
}

TEST(StatisticsTree, BuildsTheAgentAndSessionSubtrees) {
  for (bool multicast : {true, false}) {
    auto root = createStatsRoot(multicast ? u"mcapi" : u"rpcapi");
    AgentStatsHolder holder;
    int ioBuilt = 0;
    ASSERT_EQ(TreeBuilder(*root)
                  .buildStatistics(holder, multicast,
                                   [&](TreeNode&, IoStatsHolder&) {
                                     // The callback only counts its calls and reports success,
                                     // adding no nodes, so the agent/io/dodiv node checked below
                                     // has to come from the builder itself.
                                     ++ioBuilt;
                                     return ZTResult(ZTError::eNoError);
                                   })
                  .getCode(),
              ZTError::eNoError);
    EXPECT_TRUE(holder.isComplete());
    EXPECT_EQ(ioBuilt, 1);
    for (const char16_t* path :
         {u"agent/scheduling/scheduler", u"agent/scheduling/dispatch", u"agent/scheduling/timed/cleanup",
          u"agent/scheduling/timed/recording", u"agent/scheduling/io/pull", u"agent/crypto", u"session/scheduler"})
      EXPECT_TRUE(root->find(path) && root->find(path)->hasPayload()) << commtest::narrow(path);
    TreeNode* dodiv = root->find(u"agent/io/dodiv");
    ASSERT_NE(dodiv, nullptr);
    // The node exists as a place in the tree but carries no record yet, and the holder points at
    // that same node.
    EXPECT_FALSE(dodiv->hasPayload());
    EXPECT_EQ(holder.io->dodiv, dodiv);
    // The session uses the agent's io statistics and not a second set.
    EXPECT_EQ(holder.session->io, holder.io);
    EXPECT_EQ(root->find(u"agent/scheduling/timed/generic")->payload(), holder.scheduling.timedGeneric);
  }
}

// The callback's error must come back unchanged from the build. The crypto node, present after a
// successful build, must be absent here, which shows that the later steps did not run.
TEST(StatisticsTree, AFailingIoBuilderStopsTheBuild) {
  auto root = createStatsRoot(u"mcapi");
  AgentStatsHolder holder;
  EXPECT_EQ(TreeBuilder(*root)
                .buildStatistics(holder, true, [](TreeNode&, IoStatsHolder&) { return ZTResult(ZTError::eNoMemory); })
                .getCode(),
            ZTError::eNoMemory);
  EXPECT_EQ(root->find(u"agent/crypto"), nullptr);
}

}  // namespace
