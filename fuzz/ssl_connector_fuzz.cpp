// Server bytes against the SSL connector stage: the stage runs its client handshake over one end
// of a local socket pair, driven by its scheduler on this thread; the fuzzer plays the server on
// the other end. The input is a list of chunks, each a length byte and that many bytes (a length
// of zero ends the server's side of the stream), sent one chunk per scheduler pass. Nothing can
// complete the handshake without the server's key, so the stage must fail, report once, end its
// registration and send little more than its hello, whatever the chunks and their split.
#include <cstdint>
#include <memory>

#include "FuzzTls.h"
#include "net/sched/JScheduler.h"
#include "net/socket/JSocket.h"
#include "net/tls/JSslConnector.h"
#include "pal/net/PalSocket.h"

namespace {

using namespace comm::dodiv;
using namespace comm::dodiv::tls;
using fuzztls::check;

// A client hello, a second one after a retry request, and an alert fit with room to spare.
constexpr size_t kMostFromClient = 16384;
// Passes after the server's close: the stage reads the end in the first one.
constexpr int kPassesAfterClose = 4;

struct Reports : JStageListener {
  int reports = 0;
  bool succeeded = false;
  void onStageSucceeded() override {
    ++reports;
    succeeded = true;
  }
  void onStageFailed(ZTResult) override { ++reports; }
  void onStageTimedOut() override { ++reports; }
};

// One client manager for the run: it trusts the fuzzer's own root, whose key no input has.
JSslConnectorFactory& factory() {
  static JSslConnectorFactory* made = [] {
    TlsSettings settings;
    settings.trustedPem = fuzztls::identity().cert;
    settings.testMode = true;
    settings.sessionIdContext.assign("S", 1);
    std::shared_ptr<CBareConnMgr> mgr;
    check(!CBareConnMgr::create(ConnMode::eClient, settings, mgr).isError());
    return new JSslConnectorFactory(mgr);
  }();
  return *made;
}

// What the client sent so far, read from the server's end and dropped.
size_t drain(int32_t server) {
  size_t total = 0;
  uint8_t buffer[4096];
  for (int reads = 0; reads < 64; ++reads) {
    const int64_t n = pal::net::receive(server, buffer, sizeof(buffer));
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  return total;
}

// Sends the chunks until the stage reports, the input ends or the server's side ends.
void serve(const uint8_t* data, size_t size, int32_t server, JScheduler& scheduler, const Reports& reports,
           size_t& fromClient) {
  for (size_t at = 0; at < size && reports.reports == 0;) {
    const size_t length = data[at++];
    if (length == 0) {
      pal::net::shutdownSocket(server, pal::net::kShutSend);
      return;
    }
    const size_t n = length < size - at ? length : size - at;
    // The pair's buffer holds far more than one chunk: the stage empties it every pass.
    check(pal::net::send(server, data + at, n) == static_cast<int64_t>(n));
    at += n;
    scheduler.runOnce(0);
    fromClient += drain(server);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzztls::quietLog();
  int32_t ends[2] = {pal::net::kInvalidSocket, pal::net::kInvalidSocket};
  check(pal::net::socketPair(ends));
  check(pal::net::setNonBlocking(ends[1], true));
  auto socket = std::make_shared<JSocket>();
  check(!socket->adopt(ends[0], true).isError());
  socket->setOption(JSocketOption::eIoTimeout, -1);
  std::shared_ptr<JSslConnectorStage> stage;
  check(!factory().createConnector(ZTMemBlock("server", 6), "server.test.example", stage).isError());
  stage->attach(socket);
  Reports reports;
  stage->setListener(&reports);
  {
    JScheduler scheduler;
    stage->start(scheduler);
    size_t fromClient = drain(ends[1]);
    check(fromClient > 0 && reports.reports == 0);  // the hello went out
    serve(data, size, ends[1], scheduler, reports, fromClient);
    // The server hangs up: a stage still waiting must now fail.
    pal::net::closeSocket(ends[1]);
    for (int pass = 0; pass < kPassesAfterClose && reports.reports == 0; ++pass) scheduler.runOnce(0);
    check(reports.reports == 1 && !reports.succeeded);
    check(stage->connection()->state() != CBareConn::eDataTransfer);
    check(scheduler.monitoredSockets() == 0);
    check(fromClient <= kMostFromClient);
  }
  stage.reset();
  socket->close();
  return 0;
}
