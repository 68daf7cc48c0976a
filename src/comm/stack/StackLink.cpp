#include "comm/stack/StackLink.h"

#include <memory>
#include <new>
#include <vector>

#include "runtime/core/HotPath.h"

namespace comm::stack {

namespace detail {
thread_local constinit uint32_t tDeliveries = 0;
thread_local constinit std::vector<std::shared_ptr<ILinkTarget>>* tRetired = nullptr;
}  // namespace detail

using detail::tRetired;

void detail::dropRetired() {
  if (!tRetired) return;
  std::unique_ptr<std::vector<std::shared_ptr<ILinkTarget>>> retired(tRetired);
  tRetired = nullptr;
  // Destroying a target may unlink others: with no delivery running they go at once.
  retired.reset();
}

void StackLink::retire(std::shared_ptr<ILinkTarget> next) {
  if (detail::tDeliveries > 0 && target_) {
    try {
      if (!tRetired) tRetired = new (std::nothrow) std::vector<std::shared_ptr<ILinkTarget>>();
      if (tRetired) tRetired->push_back(std::move(target_));
    } catch (const std::bad_alloc&) {
      // Without room to set it aside the reference is dropped now, as an unguarded link would.
    }
  }
  target_ = std::move(next);
}

void ILinkTarget::pushTrain(PacketTrain& train) {
  PacketList packets;
  // A car left out for want of memory is a packet lost, as a list without room for it would be.
  train.unpack(packets);
  push(packets);
}

void ILinkTarget::pullTrain(PacketTrain& train) {
  PacketList packets;
  pull(packets);
  for (auto& packet : packets)
    if (packet) train.append(std::move(packet));
}

StackLinkPtr SimpleLinkMgr::getUpperLink(int64_t linkId) {
  if (upper_ && linkId == linkId_) return upper_;
  return nullptr;
}

void SimpleLinkMgr::setUpperLink(int64_t linkId, StackLinkPtr link) {
  linkId_ = linkId;
  upper_ = std::move(link);
}

namespace {
TVQ_HOT_PATH ZTResult deliver(const StackLinkPtr& link, PacketList& packets, bool pushing) {
  if (!link) return ZTError::eNotFound;
  ZTResult result = pushing ? link->push(packets) : link->pull(packets);
  if (!result.isError()) return ZTError::eNoError;
  return result;
}
}  // namespace

TVQ_HOT_PATH ZTResult SimpleLinkMgr::push(int64_t linkId, PacketList& packets) {
  return deliver(getUpperLink(linkId), packets, true);
}
TVQ_HOT_PATH ZTResult SimpleLinkMgr::push(PacketList& packets) { return deliver(upper_, packets, true); }
TVQ_HOT_PATH ZTResult SimpleLinkMgr::pull(int64_t linkId, PacketList& packets) {
  return deliver(getUpperLink(linkId), packets, false);
}
TVQ_HOT_PATH ZTResult SimpleLinkMgr::pull(PacketList& packets) { return deliver(upper_, packets, false); }
namespace {
ZTResult link(bool guarded, const std::shared_ptr<IStack>& upper, const std::shared_ptr<IStack>& lower,
              const int64_t* linkId) {
  if (!upper || !lower) return ZTError::eNullPointer;
  StackLinkPtr made(new (std::nothrow) StackLink(guarded));
  if (!made) return ZTError::eNoMemory;
  if (linkId)
    lower->setUpperLink(*linkId, made);
  else
    lower->setUpperLink(made);
  upper->attachLower(made);
  return ZTError::eNoError;
}
}  // namespace

ZTResult linkStacks(bool guarded, const std::shared_ptr<IStack>& upper, const std::shared_ptr<IStack>& lower) {
  return link(guarded, upper, lower, nullptr);
}

ZTResult linkStacksById(bool guarded, const std::shared_ptr<IStack>& upper, const std::shared_ptr<IStack>& lower,
                        int64_t linkId) {
  return link(guarded, upper, lower, &linkId);
}

void unlinkStacks(const std::shared_ptr<IStack>& upper, const std::shared_ptr<IStack>& lower) {
  if (!upper || !lower) return;
  StackLinkPtr link = lower->getUpperLink();
  if (!link || link != upper->getLowerLink()) return;
  link->clearTarget();
  lower->setUpperLink(StackLinkPtr());
  upper->attachLower(StackLinkPtr());
}

void unlinkStacksById(const std::shared_ptr<IStack>& upper, const std::shared_ptr<IStack>& lower, int64_t linkId) {
  if (!upper || !lower) return;
  StackLinkPtr link = lower->getUpperLink(linkId);
  if (!link || link != upper->getLowerLink()) return;
  link->clearTarget();
  lower->setUpperLink(linkId, StackLinkPtr());
  upper->attachLower(StackLinkPtr());
}

TVQ_HOT_PATH bool sendToOwner(const StackContext& context, const IStackEvent& event) {
  if (!context.owner) return false;
  context.owner->handleOutbound(event);
  return true;
}

TVQ_HOT_PATH bool notifyOwner(const StackContext& context) { return sendToOwner(context, NotifyEvent(&context.path)); }

bool raiseError(const StackContext& context) { return sendToOwner(context, ErrorEvent(ZTError::eIOError)); }

}  // namespace comm::stack
