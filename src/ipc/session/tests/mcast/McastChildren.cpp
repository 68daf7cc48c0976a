// The programs of the multicast binding tests, compiled once for the three child programs.
#include "ipc/session/tests/mcast/McastChildren.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ipc/core/tests/IpcChildServe.h"
#include "ipc/core/tests/IpcFakes.h"
#include "ipc/core/tests/ServicesManagerClient.h"
#include "ipc/session/mcast/MSessionProviderIpc.h"
#include "ipc/session/tests/mcast/McastSessionFakes.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "session/mcapi/MSessionProvider.h"
#include "session/tests/mcapi/McapiTestSupport.h"

namespace {

using namespace comm::mcapi;
using comm::types::ChannelUUId;

// Holds the working parts of the child programs: two that serve a provider through a
// FakeServicesManager, and one that uses a provider served by another process. The using side runs
// from runPlugIn through sessionProviderServedAs to a joined session, then subscribeAndReceive
// does the channel work. A step that fails ends the run with its own exit code, and the text on
// stderr is what the parent test reads.
constexpr int64_t kSession = 4733;
// This number and kSession must equal the constants of the same names in McastRealSessionTest.cpp,
// which passes them to the server this child connects to.
constexpr int32_t kServerId = 62;

// Returns the code it was given, so a caller can report and leave in one statement. The number
// printed second is the result's own code.
int fail(int code, const ZTResult& r) {
  std::fprintf(stderr, "failed %d: %d\n", code, r.getCode());
  return code;
}

// The leaf subscribes to the first plug-in's channel and receives, unprotected as it is sent,
// until an epoch comes, for at most 40 slices of 500 ms; a slice that times out answers 2024 and
// leaves the caller's event as it was.
int subscribeAndReceive(IMSession& session, const ChannelUUId& channel) {
  std::shared_ptr<IMCastChannelLeaf> leaf;
  ZTResult r = session.createMCastChannelLeaf(channel, 1, leaf);
  if (r.isError() || !leaf) return fail(110, r);
  r = leaf->subscribe();
  if (r.isError()) return fail(111, r);
  std::fprintf(stderr, "subscribed\n");
  std::fflush(stderr);
  const MEpochEvent* epoch = nullptr;
  std::shared_ptr<MReceiveEvent> event;
  for (int slice = 0; slice < 40 && !epoch; ++slice) {
    // A fresh event for each slice, with a second reference in `kept`: the object stays alive, so
    // the comparison after a time-out really tells whether the pointer was replaced.
    std::shared_ptr<MReceiveEvent> kept = std::make_shared<MEpochEvent>();
    event = kept;
    r = session.receiveInsec(ChannelIdSet{channel}, 500, event);
    if (r.isError()) {
      if (r.getCode() != ZTError::eTimeout) return fail(112, r);
      if (event != kept) return fail(113, r);
      continue;
    }
    // Gives null for an event of another kind, and the loop goes on; such an event uses up one of
    // the 40 slices. `epoch` borrows from `event`, which stays unchanged from here on because a
    // non-null `epoch` ends the loop.
    epoch = dynamic_cast<const MEpochEvent*>(event.get());
  }
  if (!epoch) return fail(115, ZTError::eTimeout);
  for (const int32_t id : epoch->added()) {
    ZTMemBlockPtr packet;
    r = session.getPacketInsec(channel.author, id, packet);
    if (r.isError() || !packet) return fail(114, r);
    // The precision bounds the read, since the block's bytes need not end in a zero.
    std::fprintf(stderr, "packet %.*s\n", static_cast<int>(packet->size()), reinterpret_cast<const char*>(packet->data()));
  }
  leaf->releaseEpoch(epoch->epoch());
  // Must directly follow the last packet line: the test searches for "packet frame\nreceived".
  std::fprintf(stderr, "received\n");
  return 0;
}

}  // namespace

namespace mcastchild {

// Asks the services manager for the provider by its interface id. A missing manager, a failed
// query and an object of another type all end in null.
std::shared_ptr<comm::mcapi::IMSessionProvider> sessionProviderServedAs(const char* clsidText) {
  const auto services = ipctest::servicesManagerServedAs(clsidText);
  std::shared_ptr<IRemotable> found;
  if (!services || services->queryService(MSessionProviderIpc::kInterfaceId, found).isError()) return nullptr;
  return std::dynamic_pointer_cast<comm::mcapi::IMSessionProvider>(found);
}

int serveFakeProvider(int argc, char** argv) {
  // Declared first and so destroyed last, after the manager and its service.
  ZTRuntimeInit runtime;
  auto manager = std::make_shared<ipctest::FakeServicesManager>();
  manager->addService(MSessionProviderIpc::kInterfaceId, std::make_shared<mcasttest::FakeSessionProvider>());
  return ipctest::serveServicesManager(runtime, argc, argv, manager);
}

int serveSessionApiProvider(int argc, char** argv) {
  ZTRuntimeInit runtime;
  auto manager = std::make_shared<ipctest::FakeServicesManager>();
  manager->addService(MSessionProviderIpc::kInterfaceId,
                      std::make_shared<comm::mcapi::MSessionProvider>(mcapitest::loopbackOptions()));
  return ipctest::serveServicesManager(runtime, argc, argv, manager);
}

int runPlugIn(int argc, char** argv) {
  ZTRuntimeInit runtime;
  // The program's own name plus four arguments.
  if (argc != 5) return 100;
  if (runtime.status().isError()) return 101;
  const ChannelUUId channel{std::atoi(argv[2]), std::atoi(argv[3])};
  const int32_t port = std::atoi(argv[4]);
  pal::coInitializeEx(true);
  if (pal::hrFailed(pal::startObjectCalls())) return 102;
  // Stays 103 when no provider is found; otherwise the block below replaces it. The provider and
  // session pointers end with that block, so they are released before stopObjectCalls().
  int code = 103;
  if (auto sessions = sessionProviderServedAs(argv[1])) {
    std::shared_ptr<IMSession> session;
    MParticipantInfo me;
    me.joinValue = 3;  // a role, so that the channel's group admits it
    ZTResult r = sessions->createSession(kSession, me, mcapitest::commParams({{kServerId, port}}), session);
    int32_t participant = 0;
    if (!r.isError()) r = session->join(participant);
    code = r.isError() ? fail(104, r) : subscribeAndReceive(*session, channel);
    // Runs after a failed join or receive as well; the pointer is null when createSession gave no
    // session.
    if (session) session->leave();
  }
  pal::stopObjectCalls();
  return code;
}

}  // namespace mcastchild
