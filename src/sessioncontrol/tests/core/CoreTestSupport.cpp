#include "sessioncontrol/tests/core/CoreTestSupport.h"

#include <chrono>
#include <thread>

#include "testsupport/TvqEventually.h"

namespace coretest {

std::vector<int32_t> Recorder::kinds() {
  std::vector<int32_t> out;
  for (const CCoreEvent& event : events()) out.push_back(event.getKind());
  return out;
}

size_t Recorder::count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_.size();
}

bool Recorder::awaitCount(size_t n) {
  return tvqtest::eventually([&] { return count() >= n; });
}

ZTResult StepClock::wait(ZTEvent& event, int32_t) {
  ++waits_;
  if (!manual) return event.wait(2);
  for (;;) {
    if (event.wait(0).getCode() == ZTError::eNoError) return ZTError::eNoError;
    std::unique_lock<std::mutex> lock(mutex_);
    if (steps_ > 0) {
      --steps_;
      return ZTError::eTimeout;
    }
    wake_.wait_for(lock, std::chrono::milliseconds(5));
  }
}

void StepClock::step() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++steps_;
  }
  wake_.notify_all();
}

CoreFixture::CoreFixture() = default;

CoreFixture::~CoreFixture() {
  for (auto& participant : participants)
    if (participant->core->isInitialised()) participant->core->leave();
  settle();
  participants.clear();
  pool->stop();
}

CoreEnvironment CoreFixture::environment(const std::shared_ptr<corehub::FakeCoordinator>& coordinator) {
  CoreEnvironment environment;
  environment.executor = pool;
  environment.clock = clock;
  environment.findSessionProvider = [this](std::shared_ptr<comm::mcapi::IMSessionProvider>& provider) {
    provider = hub.provider();
    return ZTResult(ZTError::eNoError);
  };
  environment.makeCoordinator = [coordinator]() -> std::shared_ptr<ICoreCoordinator> { return coordinator; };
  return environment;
}

Participant& CoreFixture::add() {
  auto participant = std::make_unique<Participant>();
  participant->core = std::make_shared<CCoreSession>(environment(participant->coordinator));
  participant->core->init();
  participants.push_back(std::move(participant));
  return *participants.back();
}

ZTResult CoreFixture::join(Participant& participant, bool secure) {
  ZTResult r = participant.core->getSessionManager()->join(comm::mcapi::MParticipantInfo(), joinParameters(),
                                                           participant.id);
  if (r.isError() || !secure) return r;
  return participant.core->getSessionManager()->createKeys(ZTContainer());
}

void CoreFixture::settle() {
  // Hub deliveries queue executor tasks, whose listeners may queue more: a few rounds reach rest.
  for (int round = 0; round < 3; ++round) {
    hub.drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ZTContainer joinParameters() {
  ZTContainer parameters;
  parameters.setContainer(u"commParams", ZTContainer());
  parameters.setInt64(u"SessionId", 77);
  return parameters;
}

ZTContainer value(int32_t n) {
  ZTContainer c;
  c.setInt32(u"N", n);
  return c;
}

int32_t valueOf(const ZTContainer& container) {
  int32_t n = -1;
  container.getInt32(u"N", n);
  return n;
}

}  // namespace coretest
