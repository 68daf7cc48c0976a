#include "comm/stack/StackLink.h"

#include <new>

#include "comm/stack/HotPath.h"

namespace comm::stack {

TVQ_HOT_PATH ZTResult StackLink::push(PacketList& packets) {
  if (!target_) return ZTError::eNullPointer;
  if (guarded_) {
    std::shared_ptr<ILinkTarget> keep = target_;
    keep->push(packets);
  } else {
    target_->push(packets);
  }
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResult StackLink::pull(PacketList& packets) {
  if (!target_) return ZTError::eNullPointer;
  if (guarded_) {
    std::shared_ptr<ILinkTarget> keep = target_;
    keep->pull(packets);
  } else {
    target_->pull(packets);
  }
  return ZTError::eNoError;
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
