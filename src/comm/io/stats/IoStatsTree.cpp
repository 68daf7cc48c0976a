#include "comm/io/stats/IoStatsTree.h"

#include <new>

namespace comm::io::stats {

namespace {

using ListenerNode = config::TypedNode<ListenerStats>;

// The node now under the name, of the kind wanted, or null with the answer in `result`.
template <class Node, class Record>
Node* attachNew(config::TreeNode& parent, const char16_t* name, ZTResult& result) {
  std::shared_ptr<Record> record(new (std::nothrow) Record());
  std::unique_ptr<config::TreeNode> node;
  if (record) node.reset(new (std::nothrow) Node(name, std::move(record)));
  if (!node) {
    result = ZTError::eNoMemory;
    return nullptr;
  }
  auto* now = dynamic_cast<Node*>(parent.addChild(std::move(node)));
  result = now ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eVerifyFailed);
  return now;
}

ZTResult buildTransport(config::TreeNode& io, const char16_t* name, config::IoStatsHolder::Transport& out) {
  config::TreeNode* kind = nullptr;
  ZTResult result = config::createStatsChild(io, name, kind);
  if (result.isError()) return result;
  out.listening = attachNew<ListenerNode, ListenerStats>(*kind, u"listening", result);
  if (result.isError()) return result;
  out.device = attachNew<DeviceStatsNode, DeviceStats>(*kind, u"device", result);
  return result;
}

}  // namespace

ZTResult buildIoStatsTree(config::TreeNode& io, config::IoStatsHolder& holder) {
  for (auto [name, transport] : {std::pair{u"tcp", &holder.tcp}, std::pair{u"udp", &holder.udp},
                                 std::pair{u"ipc", &holder.ipc}}) {
    ZTResult result = buildTransport(io, name, *transport);
    if (result.isError()) return result;
  }
  return config::createStatsChild(io, u"dodiv", holder.dodiv);
}

}  // namespace comm::io::stats
