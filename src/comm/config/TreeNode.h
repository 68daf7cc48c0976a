// TreeNode: a node of an agent's configuration or statistics tree. Children are held by name; a
// node may carry a payload, a record it shares (through one shared pointer) with the component
// that reads and updates it, so both always see the same values.
//
// clone() makes a new node sharing the payload, with clones of the children; deepClone() copies
// the payload with its current values, with deep clones of the children. Paths use "/" between
// names; leading and trailing "/" are ignored. Not locked: a tree belongs to its agent's thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "comm/config/IConfigRecord.h"
#include "comm/stats/IStats.h"

namespace comm::config {

enum class TreeKind : int32_t { eConfig = 0, eStats = 1 };

class TreeNode {
 public:
  TreeNode(TreeKind kind, const ZTString& name) : kind_(kind), name_(name) {}
  const ZTString& name() const { return name_; }
  void setName(const ZTString& name) { name_ = name; }
  const std::map<std::u16string, std::unique_ptr<TreeNode>>& children() const { return children_; }
  virtual ~TreeNode() = default;

  // Null when a name on the way is missing; an empty path is this node.
  TreeNode* find(const ZTString& path);
  // Appends "path::key = value\n" for each payload pair (path: prefix, "/", name), then the
  // children while options.depth allows (0 describes nothing, 1 this node only).
  void describe(const ZTString& prefix, const DescribeOptions& options, ZTString& output) const;
  // Null when memory runs out.
  std::unique_ptr<TreeNode> clone() const { return copyTree(false); }
  std::unique_ptr<TreeNode> deepClone() const { return copyTree(true); }
  // This node's own payload pairs, without its children.
  void describePairs(DescribePairs& pairs, const DescribeOptions& options) const { describePayload(pairs, options); }
  virtual bool hasPayload() const { return false; }
  // The shared record, or null.
  virtual std::shared_ptr<void> payload() const { return nullptr; }
  // An existing child of the same name stays and the offered node is destroyed. Answers the child
  // now under that name (null for a null node).
  TreeNode* addChild(std::unique_ptr<TreeNode> node);
  // Removes a child of the same name first.
  TreeNode* replaceChild(std::unique_ptr<TreeNode> node);
  bool removeChild(const ZTString& name);
  TreeKind kind() const { return kind_; }

 protected:
  virtual void describePayload(DescribePairs&, const DescribeOptions&) const {}
  // This node alone: the payload shared or, when deep, copied.
  virtual TreeNode* copyNode(bool deep) const;

 private:
  std::unique_ptr<TreeNode> copyTree(bool deep) const;

  TreeKind kind_;
  ZTString name_;
  std::map<std::u16string, std::unique_ptr<TreeNode>> children_;
};

// A node carrying one record type; its kind follows the record's interface.
template <class Record>
class TypedNode : public TreeNode {
 public:
  static constexpr TreeKind kKind = std::is_base_of_v<IConfigRecord, Record> ? TreeKind::eConfig : TreeKind::eStats;
  TypedNode(const ZTString& name, std::shared_ptr<Record> record) : TreeNode(kKind, name), record_(std::move(record)) {}
  bool hasPayload() const override { return record_ != nullptr; }
  std::shared_ptr<void> payload() const override { return record_; }
  const std::shared_ptr<Record>& record() const { return record_; }

 protected:
  void describePayload(DescribePairs& pairs, const DescribeOptions& options) const override {
    if (record_) record_->describe(pairs, options);
  }
  TreeNode* copyNode(bool deep) const override {
    std::shared_ptr<Record> record = record_;
    // A record known only by its interface cannot be copied: a deep clone shares it.
    if constexpr (!std::is_abstract_v<Record>) {
      if (deep && record_) {
        record.reset(new (std::nothrow) Record(*record_));
        if (!record) return nullptr;
      }
    }
    return new (std::nothrow) TypedNode<Record>(name(), std::move(record));
  }

 private:
  std::shared_ptr<Record> record_;
};

}  // namespace comm::config
