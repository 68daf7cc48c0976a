#include "comm/config/TreeNode.h"

namespace comm::config {

TreeNode* TreeNode::find(const ZTString& path) {
  TreeNode* node = this;
  ZTString token;
  int32_t position = 0;
  while (node) {
    if (path.tokenize(token, position, u"/").isError()) break;
    const auto it = node->children_.find(std::u16string(token.c_str()));
    node = it == node->children_.end() ? nullptr : it->second.get();
  }
  return node;
}

void TreeNode::describe(const ZTString& prefix, const DescribeOptions& options, ZTString& output) const {
  if (options.depth <= 0) return;
  const ZTString path = prefix.empty() ? name_ : prefix + u"/" + name_;
  DescribePairs pairs;
  describePayload(pairs, options);
  for (const auto& [key, value] : pairs) {
    ZTString line;
    line.format(u"%s::%s = %s\n", path.c_str(), key.c_str(), value.c_str());
    output += line;
  }
  DescribeOptions lower = options;
  --lower.depth;
  for (const auto& [name, child] : children_) child->describe(path, lower, output);
}

TreeNode* TreeNode::copyNode(bool) const { return new (std::nothrow) TreeNode(kind_, name_); }

std::unique_ptr<TreeNode> TreeNode::copyTree(bool deep) const {
  std::unique_ptr<TreeNode> copy(copyNode(deep));
  if (!copy) return nullptr;
  for (const auto& [name, child] : children_) {
    std::unique_ptr<TreeNode> part = child->copyTree(deep);
    if (!part) return nullptr;
    copy->children_.emplace(name, std::move(part));
  }
  return copy;
}

TreeNode* TreeNode::addChild(std::unique_ptr<TreeNode> node) {
  if (!node) return nullptr;
  const std::u16string key(node->name_.c_str());
  const auto it = children_.find(key);
  if (it != children_.end()) return it->second.get();
  return children_.emplace(key, std::move(node)).first->second.get();
}

TreeNode* TreeNode::replaceChild(std::unique_ptr<TreeNode> node) {
  if (!node) return nullptr;
  children_.erase(std::u16string(node->name_.c_str()));
  return addChild(std::move(node));
}

bool TreeNode::removeChild(const ZTString& name) { return children_.erase(std::u16string(name.c_str())) != 0; }

}  // namespace comm::config
