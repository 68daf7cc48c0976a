// Links between stacks and a stack's bookkeeping of its links.
//
// A StackLink holds its target strongly. The guarded form keeps a target that unlinks itself (or
// closes) during the call alive until the call returns; every link the system makes is guarded.
// It does so without touching the target's reference count on each delivery: while a guarded
// delivery runs on a thread, a target reference that a link gives up (cleared, replaced or with
// the link destroyed) is set aside and dropped only once the outermost delivery has returned.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "comm/stack/IStack.h"

namespace comm::stack {

namespace detail {
// Guarded deliveries running on this thread; the target references given up meanwhile wait in
// tRetired until the outermost one returns.
extern thread_local constinit uint32_t tDeliveries;
extern thread_local constinit std::vector<std::shared_ptr<ILinkTarget>>* tRetired;
void dropRetired();

// Counts a delivery for as long as it runs (an exception included).
class Delivery {
 public:
  Delivery() { ++tDeliveries; }
  ~Delivery() {
    if (--tDeliveries == 0 && tRetired) dropRetired();
  }
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;
};
}  // namespace detail

class StackLink {
 public:
  explicit StackLink(bool guarded = true) : guarded_(guarded) {}
  const std::shared_ptr<ILinkTarget>& getTarget() const { return target_; }
  void setTarget(std::shared_ptr<ILinkTarget> target) { retire(std::move(target)); }
  void clearTarget() { retire(nullptr); }
  virtual ~StackLink() { retire(nullptr); }
  // 2000 after delivering, 2002 (nothing called) without a target. In line: every layer's
  // push and pull goes through here.
  ZTResult push(PacketList& packets) { return deliver<PacketList, &ILinkTarget::push>(packets); }
  ZTResult pull(PacketList& packets) { return deliver<PacketList, &ILinkTarget::pull>(packets); }
  ZTResult pushTrain(PacketTrain& train) { return pushTrainCode(train); }
  ZTResult pullTrain(PacketTrain& train) { return pullTrainCode(train); }
  // The same as bare codes: the layers' train deliveries make no result object unless one fails.
  ZTResultCode pushTrainCode(PacketTrain& train) { return deliver<PacketTrain, &ILinkTarget::pushTrain>(train); }
  ZTResultCode pullTrainCode(PacketTrain& train) { return deliver<PacketTrain, &ILinkTarget::pullTrain>(train); }

 private:
  template <class Load, void (ILinkTarget::*Deliver)(Load&)>
  ZTResultCode deliver(Load& packets) {
    ILinkTarget* target = target_.get();
    if (!target) return ZTError::eNullPointer;
    // Inside a guarded delivery the outermost one already keeps what is given up: only it counts.
    if (guarded_ && detail::tDeliveries == 0) return deliverOutermost<Load, Deliver>(*target, packets);
    (target->*Deliver)(packets);
    return ZTError::eNoError;
  }
  // Out of line: every layer's delivery inlines the one above, and only the outermost counts. Not
  // cold: each io step's delivery is an outermost one.
  template <class Load, void (ILinkTarget::*Deliver)(Load&)>
  [[gnu::noinline]] static ZTResultCode deliverOutermost(ILinkTarget& target, Load& packets) {
    detail::Delivery delivery;
    (target.*Deliver)(packets);
    return ZTError::eNoError;
  }
  // Replaces the target; the one given up waits for the end of a delivery running on this thread.
  void retire(std::shared_ptr<ILinkTarget> next);

  bool guarded_;
  std::shared_ptr<ILinkTarget> target_;
};

class ILinkMgr {
 public:
  virtual ~ILinkMgr() = default;
  virtual StackLinkPtr getUpperLink(int64_t linkId) = 0;
  virtual StackLinkPtr getUpperLink() = 0;
  virtual void setUpperLink(int64_t linkId, StackLinkPtr link) = 0;
  virtual void setUpperLink(StackLinkPtr link) = 0;
  virtual ZTResult push(int64_t linkId, PacketList& packets) = 0;
  virtual ZTResult push(PacketList& packets) = 0;
  virtual ZTResult pull(int64_t linkId, PacketList& packets) = 0;
  virtual ZTResult pull(PacketList& packets) = 0;
  // Trains go up and down as bare codes (every layer's push and pull); the result forms wrap them.
  virtual ZTResultCode pushTrainCode(PacketTrain& train) = 0;
  virtual ZTResultCode pullTrainCode(PacketTrain& train) = 0;
  ZTResult pushTrain(PacketTrain& train) { return pushTrainCode(train); }
  ZTResult pullTrain(PacketTrain& train) { return pullTrainCode(train); }
  virtual StackLinkPtr getLowerLink() = 0;
  virtual void setLowerLink(StackLinkPtr link) = 0;
};

// One upper link (under one id) and the lower link.
class SimpleLinkMgr : public ILinkMgr {
 public:
  // The upper link only when it is set and registered under this id.
  StackLinkPtr getUpperLink(int64_t linkId) override;
  StackLinkPtr getUpperLink() override { return upper_; }
  void setUpperLink(int64_t linkId, StackLinkPtr link) override;
  // Keeps the id.
  void setUpperLink(StackLinkPtr link) override { upper_ = std::move(link); }
  // 2008 without an upper link; results of 2000 or below read as 2000.
  ZTResult push(int64_t linkId, PacketList& packets) override;
  ZTResult push(PacketList& packets) override;
  ZTResult pull(int64_t linkId, PacketList& packets) override;
  ZTResult pull(PacketList& packets) override;
  // In line: a layer holding this manager calls it without the virtual.
  ZTResultCode pushTrainCode(PacketTrain& train) override {
    if (!upper_) return ZTError::eNotFound;
    const ZTResultCode code = upper_->pushTrainCode(train);
    return code > ZTError::eNoError ? code : ZTError::eNoError;
  }
  ZTResultCode pullTrainCode(PacketTrain& train) override {
    if (!upper_) return ZTError::eNotFound;
    const ZTResultCode code = upper_->pullTrainCode(train);
    return code > ZTError::eNoError ? code : ZTError::eNoError;
  }
  StackLinkPtr getLowerLink() override { return lower_; }
  void setLowerLink(StackLinkPtr link) override { lower_ = std::move(link); }

 private:
  int64_t linkId_ = 0;
  StackLinkPtr upper_;
  StackLinkPtr lower_;
};

// A new link without target under the lower stack, with the upper stack as its target: 2002
// when a stack is missing, 2004 without memory.
ZTResult linkStacks(bool guarded, const std::shared_ptr<IStack>& upper, const std::shared_ptr<IStack>& lower);
ZTResult linkStacksById(bool guarded, const std::shared_ptr<IStack>& upper, const std::shared_ptr<IStack>& lower,
                        int64_t linkId);
// Only when the lower stack's default upper link is the upper stack's lower link; else nothing.
void unlinkStacks(const std::shared_ptr<IStack>& upper, const std::shared_ptr<IStack>& lower);
void unlinkStacksById(const std::shared_ptr<IStack>& upper, const std::shared_ptr<IStack>& lower, int64_t linkId);

// The owner's handleOutbound; false without an owner.
bool sendToOwner(const StackContext& context, const IStackEvent& event);
// A NotifyEvent carrying the sender's path.
bool notifyOwner(const StackContext& context);
// An ErrorEvent with 2010.
bool raiseError(const StackContext& context);

}  // namespace comm::stack
