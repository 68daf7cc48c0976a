// The configuration dump: a configuration or statistics tree written as lines of text
// "<path>::<key> = <value>\n" through an AppendWriter, and the path lookup of the session API's
// trees.
//
// A node's values are the pairs of its own record; its path in a line is the prefix it was
// dumped with, without the trailing "/". Children are visited by name (the tree keeps them so).
#pragma once

#include <cstdint>
#include <functional>

#include "comm/config/TreeNode.h"
#include "runtime/core/ZTString.h"
#include "session/mcapi/AppendWriter.h"

namespace comm::mcapi {

namespace DumpMode {
inline constexpr int32_t eNodes = 0;   // walk the children, write no values
inline constexpr int32_t eValues = 1;  // this node's values only, no children
inline constexpr int32_t eAll = 2;
inline constexpr int32_t eShown = 3;  // as eAll, values only of nodes that are to be shown
}  // namespace DumpMode

struct DumpOptions {
  int32_t depth = INT32_MAX;  // tree levels still to dump; 0 dumps nothing, 1 this node's values
  int32_t mode = DumpMode::eAll;
  stats::DescribeOptions describe;  // handed to the records
  // For DumpMode::eShown; null shows every node.
  std::function<bool(const config::TreeNode&)> shown;
};

// A child is dumped with the prefix + its name + "/". Lines cut by the writer's limit stay cut.
void dumpConfiguration(const config::TreeNode& node, const ZTString& prefix, const DumpOptions& options,
                       AppendWriter& writer);

// "/a/b/c": leading and trailing "/" are dropped and each name picks a child. Null for an empty
// path or a missing name.
config::TreeNode* findConfigPath(config::TreeNode& root, const ZTString& path);

}  // namespace comm::mcapi
