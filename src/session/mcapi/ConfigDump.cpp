/*
 * Writes a tree depth-first, children before the node's own values, by passing a growing prefix
 * and a shrinking depth down the recursion; the path lookup leaves the actual walk to the tree.
 */
#include "session/mcapi/ConfigDump.h"

namespace comm::mcapi {

namespace {

// Drops a whole run of trailing slashes: "a/b//" gives "a/b", and "/" gives an empty path.
ZTString withoutTrailingSlash(const ZTString& prefix) {
  int32_t length = prefix.length();
  while (length > 0 && prefix.charAt(length - 1) == u'/') --length;
  return length == prefix.length() ? prefix : prefix.left(length);
}

void dumpValues(const config::TreeNode& node, const ZTString& prefix, const DumpOptions& options,
                AppendWriter& writer) {
  config::DescribePairs pairs;
  node.describePairs(pairs, options.describe);
  if (pairs.empty()) return;
  const ZTString path = withoutTrailingSlash(prefix);
  for (const auto& [key, value] : pairs) writer.printf(u"%s::%s = %s\n", path.c_str(), key.c_str(), value.c_str());
}

}  // namespace

void dumpConfiguration(const config::TreeNode& node, const ZTString& prefix, const DumpOptions& options,
                       AppendWriter& writer) {
  // With depth 1 the children are called with 0 and return here, which leaves just this node's
  // values.
  if (options.depth <= 0) return;
  DumpOptions lower = options;
  --lower.depth;
  if (options.mode != DumpMode::eValues) {
    for (const auto& [name, child] : node.children()) {
      ZTString childPrefix;
      childPrefix.format(u"%s%s%s", prefix.c_str(), child->name().c_str(), u"/");
      dumpConfiguration(*child, childPrefix, lower, writer);
    }
  }
  if (options.mode == DumpMode::eNodes) return;
  // A node that is not shown loses its own values but not its subtree, which was already walked
  // above.
  if (options.mode == DumpMode::eShown && options.shown && !options.shown(node)) return;
  dumpValues(node, prefix, options, writer);
}

config::TreeNode* findConfigPath(config::TreeNode& root, const ZTString& path) {
  int32_t first = 0;
  while (first < path.length() && path.charAt(first) == u'/') ++first;
  // Catches empty and slash-only paths such as "//"; for others, find gets the path with its
  // slashes still on.
  if (first == path.length()) return nullptr;
  return root.find(path);
}

}  // namespace comm::mcapi
