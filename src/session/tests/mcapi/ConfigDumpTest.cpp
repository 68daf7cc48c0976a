/*
 * These tests build a small configuration tree, dump it as text through an AppendWriter and
 * compare the whole output. Each value becomes a line of path, "::", key and value, with the lines
 * of children before those of their parent. Depth, mode and a filter function in DumpOptions
 * choose the nodes that are written, and the writer's own limit can cut the text. The last test
 * covers finding a node by its path.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "session/mcapi/ConfigDump.h"

namespace comm::mcapi {
namespace {

// Hands out its pairs in the order they were given, which makes the order of the dumped lines
// predictable.
struct PairRecord : config::IConfigRecord {
  std::vector<std::pair<const char16_t*, const char16_t*>> values;
  void describe(config::DescribePairs& pairs, const config::DescribeOptions&) const override {
    for (const auto& [key, value] : values) pairs.emplace_back(ZTString(key), ZTString(value));
  }
};

// /a (x = 1) with the children b (y = 2, z = 3) and c (plain) with its child d (w = 4).
class ConfigDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = node(u"a", {{u"x", u"1"}});
    root->addChild(node(u"b", {{u"y", u"2"}, {u"z", u"3"}}));
    // The raw pointer only serves to add d below; the node itself belongs to the root.
    config::TreeNode* c = root->addChild(std::make_unique<config::TreeNode>(config::TreeKind::eConfig, u"c"));
    c->addChild(node(u"d", {{u"w", u"4"}}));
  }
  static std::unique_ptr<config::TreeNode> node(const char16_t* name,
                                                std::vector<std::pair<const char16_t*, const char16_t*>> values) {
    auto record = std::make_shared<PairRecord>();
    record->values = std::move(values);
    return std::make_unique<config::TypedNode<PairRecord>>(name, record);
  }
  // Dumps the whole tree through a writer without a limit, so the text is never cut by one. The
  // start path ends in a slash, yet the root's own lines read "/a::x", without it.
  std::u16string dump(int32_t depth, int32_t mode, std::function<bool(const config::TreeNode&)> shown = nullptr) {
    ZTString out;
    AppendWriter writer(out);
    DumpOptions options;
    options.depth = depth;
    options.mode = mode;
    options.shown = std::move(shown);
    dumpConfiguration(*root, u"/a/", options, writer);
    return out.c_str();
  }
  std::unique_ptr<config::TreeNode> root;
};

TEST_F(ConfigDumpTest, WritesChildrenFirstThenTheNodesOwnValuesUnderItsPath) {
  EXPECT_EQ(dump(INT32_MAX, DumpMode::eAll), u"/a/b::y = 2\n/a/b::z = 3\n/a/c/d::w = 4\n/a::x = 1\n");
}

TEST_F(ConfigDumpTest, DepthAndModeChooseWhatIsWritten) {
  // Depth counts levels from the root: 0 writes nothing, 1 only a, 2 also b and c, and d would
  // need 3. For eValues and eNodes even an unlimited depth brings no lines from the children.
  const struct {
    int32_t depth;
    int32_t mode;
    const char16_t* expected;
  } cases[] = {
      {0, DumpMode::eAll, u""},
      {1, DumpMode::eAll, u"/a::x = 1\n"},
      {1, DumpMode::eNodes, u""},
      {1, DumpMode::eValues, u"/a::x = 1\n"},
      {2, DumpMode::eAll, u"/a/b::y = 2\n/a/b::z = 3\n/a::x = 1\n"},
      {INT32_MAX, DumpMode::eValues, u"/a::x = 1\n"},
      {INT32_MAX, DumpMode::eNodes, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", mode " << c.mode);
    EXPECT_EQ(dump(c.depth, c.mode), c.expected);
  }
}

TEST_F(ConfigDumpTest, TheShownModeSkipsTheValuesOfHiddenNodesButNotTheirChildren) {
  // Hides the root alone, so x = 1 is missing while everything below it is still written.
  const auto hideA = [](const config::TreeNode& n) { return std::u16string(n.name().c_str()) != u"a"; };
  EXPECT_EQ(dump(INT32_MAX, DumpMode::eShown, hideA), u"/a/b::y = 2\n/a/b::z = 3\n/a/c/d::w = 4\n");
  // Without a filter function no node counts as hidden.
  EXPECT_EQ(dump(INT32_MAX, DumpMode::eShown), dump(INT32_MAX, DumpMode::eAll));
}

TEST_F(ConfigDumpTest, AWritersLimitCutsTheDump) {
  ZTString out;
  AppendWriter writer(out, 30);
  dumpConfiguration(*root, u"/a/", DumpOptions{}, writer);
  // The first line takes 12 of the 14 units, line break included, which leaves 2 for the start of
  // the next.
  EXPECT_EQ(std::u16string(out.c_str()), u"/a/b::y = 2\n/a") << "14 units and the zero fill the 30 bytes";
}

TEST_F(ConfigDumpTest, LooksUpPathsWithoutTheirOuterSlashes) {
  EXPECT_EQ(findConfigPath(*root, u"/c/d/"), root->find(u"c/d"));
  // Keeps the comparison above from passing merely because both sides are null.
  EXPECT_NE(findConfigPath(*root, u"c/d"), nullptr);
  EXPECT_EQ(findConfigPath(*root, u"b"), root->find(u"b"));
  // A path with nothing left between its slashes gives null, not the root.
  for (const char16_t* missing : {u"", u"/", u"//", u"/c/zz", u"zz"}) {
    SCOPED_TRACE(testing::Message() << std::u16string(missing).size() << " units");
    EXPECT_EQ(findConfigPath(*root, missing), nullptr);
  }
}

}  // namespace
}  // namespace comm::mcapi
