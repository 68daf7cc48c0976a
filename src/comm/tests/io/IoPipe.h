// Two io stacks (each over its device stack) on the ends of one loopback connection, driven by one io schedule on the
// calling thread; an endpoint above each sends a pseudo-random stream and hashes what arrives.
// Shared by the io tests and the io benchmark, so it uses no test framework.
#pragma once

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "comm/io/JSocketAdapter.h"
#include "comm/io/schedule/DescriptorMonitor.h"
#include "comm/io/schedule/IoSchedule.h"
#include "comm/io/schedule/PullSchedule.h"
#include "comm/io/stack/DeviceStack.h"
#include "comm/io/stack/IoStack.h"
#include "comm/stack/StackLink.h"
#include "pal/net/PalSocket.h"

namespace iotest {

inline constexpr uint64_t kFnvOffset = 1469598103934665603ull;

// The running hash goes in and comes out, so a stream can be hashed in pieces: 4 bytes and then 2
// give the same as all 6 at once. A receiver can thus match the sender although its packets are
// cut differently.
inline uint64_t fnv1a(uint64_t hash, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  return hash;
}

// Sends `total` bytes in blocks of `block` bytes; receives and hashes everything pushed up.
// Unchecked, it sends one shared block over and over and only counts (for measurements).
class Endpoint : public comm::stack::IStack,
                 public comm::stack::ILinkTarget,
                 public std::enable_shared_from_this<Endpoint> {
 public:
  // The generator in pull() only shifts and xors its state, so a state of zero would stay zero;
  // setting the lowest bit rules that out for any seed. The block size has to be above zero while
  // there is something to send, or left_ would never go down.
  Endpoint(uint64_t total, uint32_t block, uint64_t seed, bool checked = true)
      : left_(total), block_(block), state_(seed | 1), checked_(checked) {
    if (!checked_) {
      fixed_ = std::make_shared<ZTMemBlock>();
      fixed_->resize(block);
      std::memset(fixed_->data(), 'f', block);
    }
  }
  const comm::stack::StackContext* context() const override { return &context_; }
  void setContext(const comm::stack::StackContext& context) override { context_ = context; }
  comm::stack::StackLinkPtr getUpperLink(int64_t) override { return nullptr; }
  comm::stack::StackLinkPtr getUpperLink() override { return nullptr; }
  void setUpperLink(int64_t, comm::stack::StackLinkPtr) override {}
  void setUpperLink(comm::stack::StackLinkPtr) override {}
  comm::stack::StackLinkPtr getLowerLink() override { return lower_; }
  // shared_from_this() needs the endpoint to be owned by a shared_ptr already. A null link is just
  // stored, which drops the former one.
  void attachLower(comm::stack::StackLinkPtr link) override {
    lower_ = link;
    if (link) link->setTarget(shared_from_this());
  }
  void handleInbound(const comm::stack::IStackEvent&) override {}
  void handleOutbound(const comm::stack::IStackEvent&) override {}
  // Null and empty packets are skipped before the payload is touched. With checking on at both
  // ends, receivedHash equals the other endpoint's sentHash once the whole stream has arrived
  // intact and in order.
  void push(comm::stack::PacketList& packets) override {
    for (const auto& p : packets) {
      if (!p || p->payloadSize() == 0) continue;
      received += p->payloadSize();
      if (checked_) receivedHash = fnv1a(receivedHash, p->payload()->data(), p->payloadSize());
    }
  }
  // Hands down at most one packet a call, and none once everything is sent. With a total of 10 and
  // a block of 4 the calls give 4, 4 and 2 bytes, then nothing.
  void pull(comm::stack::PacketList& packets) override {
    if (left_ == 0) return;
    const auto n = static_cast<uint32_t>(left_ < block_ ? left_ : block_);
    // Only full blocks can use the shared one; a shorter last block is generated below. No hash is
    // taken here, so in this mode sentHash says nothing about the stream as a whole.
    if (!checked_ && n == block_) {
      left_ -= n;
      comm::stack::appendPacket(fixed_, packets);
      return;
    }
    auto block = std::make_shared<ZTMemBlock>();
    block->resize(n);
    uint8_t* data = block->data();
    // Each step of the generator fills 8 bytes and the last one just what is left: a block of 20
    // takes 8, 8 and 4. The rest of the last step is dropped, so the stream depends on the block
    // size as well as on the seed.
    for (uint32_t i = 0; i < n; i += 8) {
      state_ ^= state_ << 13;
      state_ ^= state_ >> 7;
      state_ ^= state_ << 17;
      std::memcpy(data + i, &state_, n - i < 8 ? n - i : 8);
    }
    sentHash = fnv1a(sentHash, data, n);
    left_ -= n;
    comm::stack::appendPacket(std::move(block), packets);
  }
  bool sentAll() const { return left_ == 0; }

  uint64_t received = 0;
  uint64_t receivedHash = kFnvOffset;
  uint64_t sentHash = kFnvOffset;

 private:
  comm::stack::StackContext context_;
  comm::stack::StackLinkPtr lower_;
  uint64_t left_;
  uint32_t block_;
  uint64_t state_;
  bool checked_;
  std::shared_ptr<ZTMemBlock> fixed_;
};

// A handler that passes packets both ways unchanged and notes the events it is sent, numbered in
// one sequence shared by every handler of a test.
class PassThrough : public comm::io::stack::IProtocolHandler,
                    public comm::stack::ILinkTarget,
                    public std::enable_shared_from_this<PassThrough> {
 public:
  explicit PassThrough(std::vector<std::pair<const PassThrough*, int32_t>>* seen = nullptr) : seen_(seen) {}
  const comm::stack::StackContext* context() const override { return &context_; }
  void setContext(const comm::stack::StackContext& c) override { context_ = c; }
  comm::stack::StackLinkPtr getUpperLink(int64_t id) override { return links_.getUpperLink(id); }
  comm::stack::StackLinkPtr getUpperLink() override { return links_.getUpperLink(); }
  void setUpperLink(int64_t id, comm::stack::StackLinkPtr link) override { links_.setUpperLink(id, std::move(link)); }
  void setUpperLink(comm::stack::StackLinkPtr link) override { links_.setUpperLink(std::move(link)); }
  comm::stack::StackLinkPtr getLowerLink() override { return links_.getLowerLink(); }
  // The target is set first because the move below empties link.
  void attachLower(comm::stack::StackLinkPtr link) override {
    if (link) link->setTarget(shared_from_this());
    links_.setLowerLink(std::move(link));
  }
  void handleInbound(const comm::stack::IStackEvent& event) override {
    events.push_back(event.type());
    if (seen_) seen_->emplace_back(this, event.type());
  }
  void handleOutbound(const comm::stack::IStackEvent&) override {}
  // Counted before the list is passed on, since links_.push() gets it by non-const reference and
  // could change it. A null packet counts as 0.
  void push(comm::stack::PacketList& packets) override {
    for (const auto& p : packets) pushedBytes += p ? p->payloadSize() : 0;
    links_.push(packets);
  }
  void pull(comm::stack::PacketList& packets) override { links_.pull(packets); }
  std::shared_ptr<comm::io::stack::IoStack> device() override {
    auto* owner = dynamic_cast<comm::io::stack::IoStack*>(context_.owner);
    return owner ? owner->device() : nullptr;
  }
  bool isDrained() const override { return drained; }
  bool isFinished() const override { return finished; }

  // The answers of isDrained() and isFinished(). They start true, as the handler keeps no packets
  // itself; a test clears one to make it report unfinished work.
  bool drained = true;
  bool finished = true;
  uint64_t pushedBytes = 0;
  std::vector<int32_t> events;

 private:
  std::vector<std::pair<const PassThrough*, int32_t>>* seen_;
  comm::stack::StackContext context_;
  comm::stack::SimpleLinkMgr links_;
};

// Counts what a device reports; open from the first attach.
class CountingStats : public comm::io::IConnectionStats {
 public:
  bool isOpen() const override { return open_; }
  // Every call counts, even while open, whereas close() counts only a change from open to closed:
  // two of each in a row give opens 2 and closes 1.
  ZTResult open() override {
    ++opens;
    open_ = true;
    return ZTError::eNoError;
  }
  void close() override {
    if (open_) ++closes;
    open_ = false;
  }
  void onRead(uint64_t bytes) override {
    if (open_) bytesRead += bytes;
  }
  void onWrite(uint64_t bytes) override {
    if (!open_) return;
    bytesWritten += bytes;
    if (writeSizes) writeSizes->push_back(bytes);
  }
  uint64_t bytesRead = 0;
  uint64_t bytesWritten = 0;
  int opens = 0;
  int closes = 0;
  // When set, the size of every write in order.
  std::vector<uint64_t>* writeSizes = nullptr;

 private:
  bool open_ = false;
};

// Hands out one connected socket.
class GivenSocket : public comm::io::ISocketProvider {
 public:
  explicit GivenSocket(std::shared_ptr<comm::dodiv::JSocket> socket) : socket_(std::move(socket)) {}
  // Nothing is connected here. The callback is kept and success returned; whoever holds the
  // provider reports the connection later through onConnected() on that callback.
  ZTResult connect(comm::dodiv::JScheduler*, int32_t, int32_t, int32_t,
                   std::shared_ptr<comm::io::IConnectCallback> cb, std::shared_ptr<comm::io::IConnectAttempt>&,
                   int32_t) override {
    callback = std::move(cb);
    return ZTError::eNoError;
  }
  std::shared_ptr<comm::dodiv::JSocket> socket_;
  std::shared_ptr<comm::io::IConnectCallback> callback;
};

// Go on to runUntil() only after open() or openOver() returned true, since a failure can leave
// endpoints empty. The static helpers also work without a pipe.
class IoPipe {
 public:
  // Both ends connected over 127.0.0.1; false when the loopback connection failed.
  bool open(uint64_t bytesEachWay, uint32_t block, bool checked = true,
            int32_t priority = comm::io::schedule::kDefaultPriority) {
    return openOver(connectedPair(), bytesEachWay, block, checked, priority);
  }
  // The same over two ends connected already (with links pushed on them, such as TLS).
  bool openOver(const std::array<std::shared_ptr<comm::dodiv::JSocket>, 2>& sockets, uint64_t bytesEachWay,
                uint32_t block, bool checked = true, int32_t priority = comm::io::schedule::kDefaultPriority) {
    using namespace comm::io;
    if (monitor_.init().isError()) return false;
    io_ = makeSchedule(monitor_);
    if (!sockets[0] || !sockets[1]) return false;
    for (int i = 0; i < 2; ++i) {
      auto provider = std::make_shared<GivenSocket>(sockets[i]);
      AdapterParams params;
      params.descriptorId = monitor_.newDescriptorId();
      auto adapter = std::make_unique<JSocketAdapter>(params, &monitor_, [provider](const AdapterParams&, auto& out) {
        out = provider;
        return ZTResult(ZTError::eNoError);
      });
      // init() has to come before the next step: provider->callback stays empty until connect()
      // has been called on the provider.
      if (adapter->init().isError()) return false;
      provider->callback->onConnected(provider->socket_);
      stats[i] = std::make_shared<CountingStats>();
      devices[i] = std::make_shared<stack::DeviceStack>(
          std::make_unique<stack::BufferedDevice>(std::move(adapter), stats[i]), io_.get());
      stack::IoStackServices services;
      services.schedule = [](const std::shared_ptr<comm::schedule::ITask>&) { return ZTResult(ZTError::eNoError); };
      services.registry = &registry_;
      stacks[i] = std::make_shared<stack::IoStack>(devices[i], services);
      stacks[i]->setPriority(priority);
      // The factor i + 1 gives the two ends different streams, so an end that got its own data
      // back would show a wrong hash. The product may wrap, which is defined for unsigned numbers.
      endpoints[i] = std::make_shared<Endpoint>(bytesEachWay, block, 0x9E3779B97F4A7C15ull * (i + 1), checked);
      if (comm::stack::linkStacks(true, endpoints[i], stacks[i]).isError()) return false;
      if (stacks[i]->init().isError()) return false;
      stacks[i]->handleOutbound(comm::stack::NotifyEvent(nullptr));
    }
    return true;
  }
  // Runs the schedule until both ends received `bytes`, or the time is up.
  bool runUntil(uint64_t bytes, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    comm::schedule::ScheduleCounters counters;
    // received counts from the opening, so bytes is a total: a second call with the same number
    // returns at once.
    while (endpoints[0]->received < bytes || endpoints[1]->received < bytes) {
      io_->run(0, 0, counters);
      // The time is looked at only after a whole run, so the call can last longer than the limit.
      // A run that ends past it gives false even if it brought the last bytes.
      if (std::chrono::steady_clock::now() > end) return false;
    }
    return true;
  }
  // Closes the stacks while the schedule, registry and monitor they were given still exist. Those
  // members are declared after the stacks and are therefore destroyed before them. An entry is
  // null where opening stopped early.
  ~IoPipe() {
    for (auto& s : stacks)
      if (s) s->close();
  }

  // Index i means the same end of the connection in all four arrays; an entry is null until
  // openOver() has made it.
  std::array<std::shared_ptr<comm::io::stack::DeviceStack>, 2> devices;
  std::array<std::shared_ptr<comm::io::stack::IoStack>, 2> stacks;
  std::array<std::shared_ptr<Endpoint>, 2> endpoints;
  std::array<std::shared_ptr<CountingStats>, 2> stats;

  // The four io stages over the monitor.
  static std::unique_ptr<comm::io::schedule::IoSchedule> makeSchedule(comm::io::schedule::DescriptorMonitor& monitor) {
    using namespace comm::io;
    // Shared by the pull stage and its policy, so both count in one place.
    auto pullStats = std::make_shared<PullStats>();
    std::array<std::unique_ptr<comm::schedule::ISchedule>, 4> stages;
    stages[0] = std::make_unique<schedule::DescriptorSchedule>(
        schedule::IoStage::eRead, std::make_unique<schedule::ReadPolicy>(&monitor), nullptr);
    stages[1] = std::make_unique<schedule::PushSchedule>(nullptr);
    stages[2] = std::make_unique<schedule::PullSchedule>(std::make_unique<schedule::PullPolicy>(pullStats), pullStats);
    stages[3] = std::make_unique<schedule::DescriptorSchedule>(
        schedule::IoStage::eWrite, std::make_unique<schedule::WritePolicy>(&monitor), nullptr);
    for (auto& s : stages) s->init();
    return std::make_unique<schedule::IoSchedule>(std::move(stages));
  }
  // Both ends of a new loopback connection; an end that failed is empty.
  static std::array<std::shared_ptr<comm::dodiv::JSocket>, 2> connectedPair() {
    std::array<std::shared_ptr<comm::dodiv::JSocket>, 2> pair;
    uint32_t loopback = 0;
    pal::net::parseDottedQuad("127.0.0.1", loopback);
    // Port 0 lets the system pick a free port, which localName() reads back, so tests running side
    // by side don't collide.
    const int32_t listener = pal::net::listenTcp(loopback, 0, 4);
    uint32_t address = 0;
    uint16_t port = 0;
    pal::net::localName(listener, address, port);
    pair[0] = std::make_shared<comm::dodiv::JSocket>();
    pair[0]->create(true);
    // The system completes the handshake for a listening socket, so connect() can finish before
    // accept() is called and one thread can make both ends.
    if (pair[0]->connect(loopback, port, 5000).isError()) pair[0].reset();
    const int32_t accepted = pal::net::accept(listener);
    pal::net::closeSocket(listener);
    pair[1] = std::make_shared<comm::dodiv::JSocket>();
    if (accepted < 0 || pair[1]->adopt(accepted, true).isError()) pair[1].reset();
    // As the system's socket factory makes its TCP sockets: small writes go out at once.
    for (auto& end : pair)
      if (end) end->setOption(comm::dodiv::JSocketOption::eNoDelay, 1);
    return pair;
  }

 private:
  // Declared before io_ and so destroyed after it, because the read and write policies in the
  // schedule are given a plain pointer to it.
  comm::io::schedule::DescriptorMonitor monitor_;
  comm::io::stack::IoStackRegistry registry_;
  std::unique_ptr<comm::io::schedule::IoSchedule> io_;
};

}  // namespace iotest
