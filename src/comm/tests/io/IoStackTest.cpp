/*
 * Drives an io stack through its error, shutdown, layering and rebind paths, and checks state,
 * owner events, registry entries and links after each step. Control enters as an inbound or
 * outbound event, as a change of the layers, or through a timed task that a test executes by hand.
 * The fixture collects tasks and runs none, so a delayed step happens exactly where a test asks
 * for it. Its clock stands at 1000 ms unless a subclass turns it off before build.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "comm/mcapi/AdjustedTime.h"
#include "comm/tests/io/IoStackFixture.h"
#include "pal/clock/PalClock.h"

namespace {

using namespace comm::io;
using namespace comm::io::stack;
using iotest::IoStackTest;
using iotest::PassThrough;

TEST_F(IoStackTest, CloseResultKeepsTheFirstError) {
  stack->handleOutbound(comm::stack::ErrorEvent(ZTError::eIOError));
  stack->handleOutbound(comm::stack::ErrorEvent(ZTError::eTimeout));
  // The first error closes the stack. The second finds it closed: it neither replaces the result
  // nor reaches the owner, which has heard a single event.
  EXPECT_EQ(stack->closeResult(), ZTError::eIOError);
  EXPECT_EQ(stack->state(), IoStackState::eClosed);
  EXPECT_EQ(owner.events, std::vector<int32_t>{comm::stack::EventType::eError});
  EXPECT_FALSE(device->device()->isOpen());
  // A closed stack refuses to be attached again, and closing has taken both of its keys, socket
  // and id, out of the registry.
  EXPECT_EQ(stack->attach().getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(registry.size(), 0u);
}

TEST_F(IoStackTest, ShutdownTimeoutClosesWith2024) {
  // The unread bytes keep the stack from counting as drained, so the shutdown has to stop at
  // eShuttingDown and wait.
  fillInput();
  stack->handleInbound(comm::io::stack::ShutdownEvent());
  EXPECT_EQ(stack->state(), IoStackState::eShuttingDown);
  ASSERT_EQ(timed.size(), 1u);
  // The fixture clock reads 1000 and the time-out is 20 seconds, so 1000 + 20000 = 21000.
  EXPECT_EQ(timed[0]->dueTime(), 21000);
  // A second shutdown while not drained schedules nothing more.
  stack->handleInbound(comm::io::stack::ShutdownEvent());
  EXPECT_EQ(timed.size(), 1u);
  // The clock still reads 1000 here. The action ends the stack whenever it is executed and leaves
  // waiting for the due time to whoever runs the task.
  ASSERT_FALSE(timed[0]->action()->execute().isError());
  EXPECT_TRUE(log->contains(u"handleTimeout: shutdown timed out after 20 seconds, terminating io-stack"));
  EXPECT_EQ(stack->state(), IoStackState::eClosed);
  EXPECT_FALSE(device->device()->isOpen());
}

// Builds the stack without nowMillis in its services, so the time-out has to be reckoned from the
// process clock.
class IoStackProcessClockTest : public IoStackTest {
 protected:
  void SetUp() override {
    // Must come before build, which puts the fixed clock into the services only while this flag is
    // set. The base SetUp is not called, as it would build with the flag still true.
    injectClock = false;
    build(true);
  }
};

TEST_F(IoStackProcessClockTest, ShutdownTimeoutIsDueTwentySecondsFromNow) {
  fillInput();
  // The event reads a running clock somewhere between these two readings, so the due time can only
  // be pinned to the range from before + 20000 to after + 20000.
  const int64_t before = comm::AdjustedTime::instance().now(comm::TimeUnit::eMilliseconds);
  stack->handleInbound(comm::io::stack::ShutdownEvent());
  const int64_t after = comm::AdjustedTime::instance().now(comm::TimeUnit::eMilliseconds);
  ASSERT_EQ(timed.size(), 1u);
  EXPECT_GE(timed[0]->dueTime(), before + 20000) << "without an injected clock the time-out must not be due at once";
  EXPECT_LE(timed[0]->dueTime(), after + 20000);
  EXPECT_EQ(stack->state(), IoStackState::eShuttingDown);
}

TEST_F(IoStackTest, ADrainedStackShutsDownAndClosesInOneEvent) {
  // Nothing is buffered and there is no layer to wait for, so a single event carries the stack all
  // the way to closed.
  stack->handleInbound(comm::io::stack::ShutdownEvent());
  EXPECT_EQ(stack->state(), IoStackState::eClosed);
  ASSERT_EQ(timed.size(), 2u);  // the time-out, then the cleanup
  // A due time of 0 lies before the clock's 1000, so the cleanup is due at once.
  EXPECT_EQ(timed[1]->dueTime(), 0);
  // The time-out of a closed stack does nothing.
  timed[0]->action()->execute();
  EXPECT_FALSE(log->contains(u"handleTimeout"));
}

TEST_F(IoStackTest, PriorityIsClampedAndRegistryFindsEqualKeys) {
  // The kept range is 1 to 10: 0 is raised to 1, 11 is lowered to 10, and 7 stays as it is.
  for (auto [given, kept] : {std::pair{0, 1}, {11, 10}, {7, 7}}) {
    stack->setPriority(given);
    EXPECT_EQ(stack->priority(), kept) << given;
  }
  // A copy, so the lookup has to match by value and not by address. It also stays usable after the
  // close below.
  SocketKey equal = device->device()->adaptor()->socketKey();
  EXPECT_EQ(registry.find(equal), stack);
  EXPECT_EQ(registry.find(IdKey(device->device()->idKey().id)), stack);
  stack->close();
  EXPECT_EQ(registry.find(equal), nullptr);
}


TEST_F(IoStackTest, AddLayerLetsTheHandlerFeedTheTransportStackAlreadyLinked) {
  auto transport = std::make_shared<iotest::Endpoint>(5, 5, 1);
  ASSERT_FALSE(comm::stack::linkStacks(true, transport, stack).isError());
  // Kept to compare identity: this very link object has to survive both adding and removing the
  // handler, so the stack above never has to be linked again.
  const comm::stack::StackLinkPtr above = transport->getLowerLink();
  auto handler = std::make_shared<PassThrough>();
  ASSERT_EQ(stack->addLayer(handler).getCode(), ZTError::eNoError);
  // The transport stack keeps its link; the handler now feeds it, the device stack the handler.
  EXPECT_EQ(transport->getLowerLink(), above);
  EXPECT_EQ(above->getTarget(), transport);
  EXPECT_EQ(handler->getUpperLink(), above);
  EXPECT_EQ(stack->getUpperLink(), above);
  ASSERT_TRUE(device->getUpperLink());
  EXPECT_EQ(device->getUpperLink(), handler->getLowerLink());
  EXPECT_EQ(device->getUpperLink()->getTarget(), handler);
  // A layer's owner is the io stack and not the stack's own owner, so what a layer reports goes
  // through the io stack first.
  EXPECT_EQ(handler->context()->owner, stack.get());
  EXPECT_EQ(handler->device(), stack);
  EXPECT_EQ(handler->events, std::vector<int32_t>{comm::stack::EventType::eLayerAdded});
  EXPECT_TRUE(device->pullRequested());
  EXPECT_FALSE(log->contains(u"spurious event: 6"));
  // Bytes pass through the handler both ways.
  auto block = std::make_shared<ZTMemBlock>(reinterpret_cast<const uint8_t*>("hello"), 5);
  ASSERT_FALSE(device->forward(block).isError());
  // Drives the block upwards, from the device stack through the handler to the transport.
  device->drivePush();
  EXPECT_EQ(handler->pushedBytes, 5u);
  EXPECT_EQ(transport->received, 5u);
  // Drives the other direction: the transport's five bytes go through the handler into the
  // device's output buffer.
  device->drivePull();
  EXPECT_EQ(device->output().bytes(), 5u);
  EXPECT_TRUE(transport->sentAll());
  // Removed, the handler is unlinked on both sides and the device stack feeds the transport again.
  stack->removeTop();
  EXPECT_TRUE(stack->layers().empty());
  EXPECT_EQ(device->getUpperLink(), above);
  EXPECT_EQ(transport->getLowerLink(), above);
  EXPECT_FALSE(handler->getLowerLink());
  EXPECT_FALSE(handler->getUpperLink());
  // The handler keeps its context object after removal; its owner is cleared so that it no longer
  // points at the io stack.
  EXPECT_EQ(handler->context()->owner, nullptr);
}

// A link and its target hold each other: a removed handler, and once the io stack is closed and
// released the stack above and the handlers still in place, must all be let go.
TEST_F(IoStackTest, AClosedIoStackLetsGoOfTheStackAboveAndItsHandlers) {
  auto transport = std::make_shared<iotest::Endpoint>(0, 1, 1);
  ASSERT_FALSE(comm::stack::linkStacks(true, transport, stack).isError());
  auto lower = std::make_shared<PassThrough>();
  auto removed = std::make_shared<PassThrough>();
  ASSERT_FALSE(stack->addLayer(lower).isError());
  ASSERT_FALSE(stack->addLayer(removed).isError());
  // A weak pointer shows whether the last owner is gone without being one itself, so the local
  // strong pointer has to be reset before the check.
  const std::weak_ptr<PassThrough> removedLeft = removed;
  stack->removeTop();
  removed.reset();
  EXPECT_TRUE(removedLeft.expired()) << "a removed handler is kept alive by its own lower link";

  const std::weak_ptr<iotest::Endpoint> transportLeft = transport;
  const std::weak_ptr<PassThrough> lowerLeft = lower;
  const std::weak_ptr<IoStack> stackLeft = stack;
  stack->close();
  transport.reset();
  lower.reset();
  // Collected tasks can own the stack, as the cleanup task does, so both lists have to be emptied
  // before the pointers can expire.
  timed.clear();
  io.tasks.clear();
  stack.reset();
  device.reset();
  EXPECT_TRUE(stackLeft.expired());
  EXPECT_TRUE(transportLeft.expired()) << "the stack above is kept alive by its own link";
  EXPECT_TRUE(lowerLeft.expired()) << "a handler in place is kept alive by its own lower link";
}

TEST_F(IoStackTest, RemoveTopWithoutLayersChangesNothing) {
  auto transport = std::make_shared<iotest::Endpoint>(0, 1, 1);
  ASSERT_FALSE(comm::stack::linkStacks(true, transport, stack).isError());
  // Without layers this is the link to the transport itself. removeTop must not take it for a
  // handler's link and cut it.
  const comm::stack::StackLinkPtr above = device->getUpperLink();
  stack->removeTop();
  EXPECT_TRUE(stack->layers().empty());
  EXPECT_EQ(device->getUpperLink(), above);
  EXPECT_EQ(above->getTarget(), transport);
  EXPECT_EQ(stack->state(), IoStackState::eRunning);
}

TEST_F(IoStackTest, ReplaceTopSwapsTheTopHandler) {
  auto transport = std::make_shared<iotest::Endpoint>(0, 1, 1);
  ASSERT_FALSE(comm::stack::linkStacks(true, transport, stack).isError());
  const comm::stack::StackLinkPtr above = transport->getLowerLink();
  auto lower = std::make_shared<PassThrough>();
  auto first = std::make_shared<PassThrough>();
  auto second = std::make_shared<PassThrough>();
  ASSERT_FALSE(stack->addLayer(lower).isError());
  ASSERT_FALSE(stack->addLayer(first).isError());
  // The null replacement is refused before the old top is taken off, so both layers are still in
  // place afterwards.
  EXPECT_EQ(stack->replaceTop(nullptr).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(stack->layers().size(), 2u);
  EXPECT_EQ(stack->layers().back(), first);
  ASSERT_EQ(stack->replaceTop(second).getCode(), ZTError::eNoError);
  ASSERT_EQ(stack->layers().size(), 2u);
  EXPECT_EQ(stack->layers().back(), second);
  // The chain now runs device stack, lower, second, transport. The new top takes over the link to
  // the transport, and lower feeds it through the new top's own lower link.
  EXPECT_EQ(second->getUpperLink(), above);
  EXPECT_EQ(lower->getUpperLink(), second->getLowerLink());
  EXPECT_EQ(lower->getUpperLink()->getTarget(), second);
  // The replaced handler has to lose its lower link, or handler and link would keep each other
  // alive.
  EXPECT_FALSE(first->getLowerLink());
  EXPECT_EQ(stack->addLayer(nullptr).getCode(), ZTError::eNullPointer);
}

TEST_F(IoStackTest, EventsReachTheLayersInOrderThenTheDeviceStack) {
  std::vector<std::pair<const PassThrough*, int32_t>> seen;
  // Both layers write to one list, so it shows the order between them and not just the order
  // within each.
  auto a = std::make_shared<PassThrough>(&seen);
  auto b = std::make_shared<PassThrough>(&seen);
  ASSERT_FALSE(stack->addLayer(a).isError());
  ASSERT_FALSE(stack->addLayer(b).isError());
  namespace E = comm::stack::EventType;
  // a hears both LayerAddedEvents, b only its own.
  const std::vector<std::pair<const PassThrough*, int32_t>> added = {
      {a.get(), E::eLayerAdded}, {a.get(), E::eLayerAdded}, {b.get(), E::eLayerAdded}};
  EXPECT_EQ(seen, added);
  comm::stack::StackContext context;
  context.owner = &owner;
  context.sessionId = 9;
  context.index = 2;
  // A later context is passed on to the layers already in place, but with the io stack put in as
  // their owner. The device stack gets it too: session 9 and index 2 turn up in its prefix.
  stack->setContext(context);
  for (const auto* layer : {a.get(), b.get()}) {
    EXPECT_EQ(layer->context()->sessionId, 9);
    EXPECT_EQ(layer->context()->owner, stack.get());
  }
  EXPECT_EQ(std::u16string(device->prefix()), u"Session 9 DeviceStack[2]::");
  seen.clear();
  stack->close();
  // The close goes from the bottom up: a was added first and hears it before b.
  const std::vector<std::pair<const PassThrough*, int32_t>> closed = {{a.get(), E::eClose}, {b.get(), E::eClose}};
  EXPECT_EQ(seen, closed);
  EXPECT_FALSE(device->isOpen());
}

TEST_F(IoStackTest, ShutdownWaitsForEveryLayerToDrainAndFinish) {
  auto handler = std::make_shared<PassThrough>();
  // Two separate gates: an undrained layer holds the stack in eShuttingDown, and an unfinished one
  // then holds it in eDrained.
  handler->drained = false;
  handler->finished = false;
  ASSERT_FALSE(stack->addLayer(handler).isError());
  stack->handleInbound(comm::io::stack::ShutdownEvent());
  EXPECT_EQ(stack->state(), IoStackState::eShuttingDown);
  handler->drained = true;
  // Writing the field tells the stack nothing. The repeated event is what makes it look at the
  // layer again and move on one state.
  stack->handleInbound(comm::io::stack::ShutdownEvent());
  EXPECT_EQ(stack->state(), IoStackState::eDrained);
  EXPECT_EQ(handler->events.back(), comm::stack::EventType::eShutdown);
  EXPECT_FALSE(stack->isFinished());
  handler->finished = true;
  stack->handleInbound(comm::io::stack::ShutdownEvent());
  EXPECT_EQ(stack->state(), IoStackState::eClosed);
  // Three shutdown events were sent, yet the time-out was scheduled once.
  EXPECT_EQ(timed.size(), 2u);  // one time-out, one cleanup
}

TEST_F(IoStackTest, AnErrorFromAHandlerClosesTheStack) {
  auto handler = std::make_shared<PassThrough>();
  ASSERT_FALSE(stack->addLayer(handler).isError());
  // The context names the io stack as owner, so the error arrives there: the stack closes, the
  // layer hears the close, and the error goes on to the test's owner.
  comm::stack::sendToOwner(*handler->context(), comm::stack::ErrorEvent(ZTError::eVerifyFailed));
  EXPECT_EQ(stack->closeResult(), ZTError::eVerifyFailed);
  EXPECT_EQ(stack->state(), IoStackState::eClosed);
  EXPECT_EQ(handler->events.back(), comm::stack::EventType::eClose);
  EXPECT_EQ(owner.events, std::vector<int32_t>{comm::stack::EventType::eError});
}

// A layer whose close handling lets go of the last other owner of the stack.
class DropsOwnerOnClose : public PassThrough {
 public:
  explicit DropsOwnerOnClose(std::shared_ptr<IoStack>& owner) : owner_(owner) {}
  void handleInbound(const comm::stack::IStackEvent& event) override {
    // Recorded before the reset, because the reset lets go of the stack that is delivering this
    // event.
    PassThrough::handleInbound(event);
    if (event.type() == comm::stack::EventType::eClose) owner_.reset();
  }

 private:
  // Refers to the caller's pointer, so resetting it empties the fixture's own stack member. That
  // pointer has to outlive the layer.
  std::shared_ptr<IoStack>& owner_;
};

TEST_F(IoStackTest, AnErrorStillReachesTheOwnerWhenTheCloseDropsTheLastOwner) {
  ASSERT_FALSE(stack->addLayer(std::make_shared<PassThrough>()).isError());
  auto dropping = std::make_shared<DropsOwnerOnClose>(stack);
  ASSERT_FALSE(stack->addLayer(dropping).isError());
  const std::weak_ptr<IoStack> left = stack;
  // The stack loses the fixture's pointer in the middle of this call and still has to get as far
  // as telling the owner.
  comm::stack::sendToOwner(*dropping->context(), comm::stack::ErrorEvent(ZTError::eIOError));
  EXPECT_FALSE(stack);
  EXPECT_EQ(owner.events, std::vector<int32_t>{comm::stack::EventType::eError});
  ASSERT_FALSE(left.expired()) << "the cleanup task keeps the closed stack until it runs";
  EXPECT_EQ(left.lock()->state(), IoStackState::eClosed);
  // The cleanup task is dropped without having run, and the stack it held goes with it.
  timed.clear();
  io.tasks.clear();
  dropping.reset();
  EXPECT_TRUE(left.expired());
}

// Lets the adaptor schedule its own rebind at the connect. The stack starts out registered under
// its id alone and gains the socket key when a test executes the first timed task.
class IoStackRebindTest : public IoStackTest {
 protected:
  void SetUp() override { build(false); }
  const SocketKey& socketKey() const { return device->device()->adaptor()->socketKey(); }
};

TEST_F(IoStackRebindTest, TheAdaptorsRebindReRegistersUnderTheSocketKey) {
  ASSERT_EQ(timed.size(), 1u);  // scheduled at the connect
  EXPECT_EQ(timed[0]->dueTime(), 0);
  EXPECT_TRUE(socketKey().isEmpty());
  EXPECT_EQ(registry.size(), 1u);
  // The connected key is known from the connect on, while the socket key stays empty until the
  // rebind has run.
  const SocketKey expected = device->device()->adaptor()->connectedKey();
  EXPECT_EQ(registry.find(expected), nullptr);
  // Marks where the tasks made during setup end, so that only those of the rebind are looked at
  // below.
  const size_t tasksBefore = io.tasks.size();
  ASSERT_FALSE(timed[0]->action()->execute().isError());
  EXPECT_TRUE(socketKey().equals(expected));
  EXPECT_EQ(registry.size(), 2u);
  EXPECT_EQ(registry.find(expected), stack);
  EXPECT_EQ(registry.find(IdKey(device->idKey().id)), stack);
  // Compares addresses: the device stack hands out the adaptor's own key object and not a copy.
  EXPECT_EQ(device->findKey(KeyType::eSocket), &socketKey());
  for (int32_t type : {KeyType::eSocket, KeyType::eId}) {
    std::vector<std::shared_ptr<IoStack>> found;
    registry.findByType(type, found);
    EXPECT_EQ(found, std::vector<std::shared_ptr<IoStack>>{stack}) << type;
  }
  EXPECT_EQ(stack->state(), IoStackState::eRunning);
  EXPECT_EQ(stack->closeResult(), ZTError::eNoError);
  // The device stack's tasks were released and made again, and the recorder reopened.
  std::vector<int32_t> modes;
  // Other kinds of task may lie in between, and only descriptor tasks have a mode. Both releases
  // have to come before the new pair, or the new monitoring would be undone.
  for (size_t i = tasksBefore; i < io.tasks.size(); ++i)
    if (auto task = std::dynamic_pointer_cast<schedule::IDescriptorTask>(io.tasks[i])) modes.push_back(task->mode());
  const std::vector<int32_t> expectedModes = {schedule::IoMode::eUnmonitor, schedule::IoMode::eUnmonitor,
                                              schedule::IoMode::eMonitor, schedule::IoMode::eMonitor};
  // The lower of 4 and the number found keeps the range valid, so too few tasks fail the
  // comparison instead of reading past the end.
  EXPECT_EQ(std::vector<int32_t>(modes.begin(), modes.begin() + std::min<size_t>(4, modes.size())), expectedModes);
  // Opened once in setup, then closed and opened again by the rebind: two opens, one close.
  EXPECT_EQ(stats->opens, 2);
  EXPECT_EQ(stats->closes, 1);
  EXPECT_TRUE(stats->isOpen());
}

// A key of another protocol, a key of another type, a second socket key: each is refused by the
// adaptor, and the refusal closes the io stack.
class IoStackRefusedRebindTest : public IoStackTest, public ::testing::WithParamInterface<int> {
 protected:
  // The values index the key array in the test below, so both have to keep the same order.
  enum { eOtherProtocol, eOtherType, eSecondKey };
  void SetUp() override {
    // Only the second-key case needs a key already in place. The other two start with none, so
    // their refusal is owed to the key itself.
    build(GetParam() == eSecondKey);
    timed.clear();  // the adaptor's own rebind never runs here
  }
};

TEST_P(IoStackRefusedRebindTest, ClosesTheIoStack) {
  const SocketKey udp({ZTString(u"127.0.0.1"), 1}, {ZTString(u"127.0.0.1"), 2}, 1);
  const IdKey id(42);
  // Empty in the first two cases, where no key was bound, and not sent there.
  const SocketKey again = device->device()->adaptor()->socketKey();
  const IDescriptorKey* keys[] = {&udp, &id, &again};
  stack->handleInbound(comm::stack::RebindEvent(keys[GetParam()]));
  EXPECT_EQ(stack->state(), IoStackState::eClosed);
  EXPECT_EQ(stack->closeResult(), ZTError::eVerifyFailed);
  EXPECT_EQ(owner.events, std::vector<int32_t>{comm::stack::EventType::eError});
  EXPECT_EQ(registry.size(), 0u);
  EXPECT_FALSE(device->isOpen());
  EXPECT_TRUE(log->contains(u"_handleRebind: failed to rebind the device"));
  EXPECT_TRUE(log->contains(u"_handleRebind: failed to rebind the io-stack"));
}

// The numbers stand for eOtherProtocol, eOtherType and eSecondKey in that order.
INSTANTIATE_TEST_SUITE_P(Keys, IoStackRefusedRebindTest, ::testing::Values(0, 1, 2));

TEST_F(IoStackRebindTest, ARebindForAStackNoLongerRegisteredDoesNothing) {
  stack->close();
  ASSERT_GE(timed.size(), 1u);
  EXPECT_EQ(timed[0]->state(), comm::schedule::TaskState::eCancelled);
  // Executed although it is cancelled: the action itself has to notice that the stack is gone,
  // bind no key and report no error.
  ASSERT_FALSE(timed[0]->action()->execute().isError());
  EXPECT_TRUE(socketKey().isEmpty());
}

}  // namespace
