// A broker call through the RPC manager, its gateway link and the rpc session agent to the
// loopback gateway stand-in (tvq_gateway_standin, its own process) and back, against a plain
// request and answer of the same size over one loopback TCP connection to an echo thread. Each
// repetition of the call runs next to one of the baseline; p50 and p99 of each, and the ratio of
// the p50s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FastestRuns.h"
#include "GatewayLoopbackProvider.h"
#include "GatewayStandInProcess.h"
#include "pal/net/PalSocket.h"
#include "runtime/core/ZTClock.h"
#include "session/rpc/RpcAgentServices.h"
#include "session/rpc/RpcManager.h"
#include "testsupport/TvqTempFolder.h"

namespace {

namespace sr = comm::session::rpc;

constexpr int kRepetitions = 5;
constexpr size_t kRequestBytes = 200;

std::map<std::string, std::vector<double>> gP50, gP99;

void keepFigures(benchmark::State& state, const char* name, std::vector<double>& latencies) {
  if (latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  const double p50 = latencies[latencies.size() / 2];
  const double p99 = latencies[latencies.size() * 99 / 100];
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = p99;
  gP50[name].push_back(p50);
  gP99[name].push_back(p99);
}

double micros(uint64_t since) { return static_cast<double>(ZTClock::microseconds() - since); }

// The gateway and a configured manager, made once for all repetitions.
struct Gateway {
  tvqtest::TempFolder folder{"tvq-bench-rpc"};
  e2e::GatewayStandInProcess process{folder.file("ready")};
  std::unique_ptr<sr::RpcManager> manager;

  bool start() {
    if (!process.start(0, folder.file("records"))) return false;
    const uint16_t port = process.port();
    auto link = std::make_shared<sr::CRdlLink>([port](int64_t id, std::shared_ptr<sr::SessionAdaptor>& out) {
      auto services = std::make_shared<sr::AgentServices>(
          [port](const comm::io::AdapterParams&, std::shared_ptr<comm::io::ISocketProvider>& provider) {
            provider = std::make_shared<e2e::GatewayLoopbackProvider>(port);
            return ZTResult(ZTError::eNoError);
          },
          false);
      ZTResult result = services->init();
      if (result.isError()) return result;
      sr::SessionContext context;
      context.sessionId = id;
      context.services = services;
      out = std::make_shared<sr::SessionAdaptor>(context);
      return out->init();
    });
    manager = std::make_unique<sr::RpcManager>(link);
    ZTResult result =
        manager->configure(u"127.0.0.1", ZTString::formatFromString(u"%d", port), u"", 1, 15000, false);
    if (!result.isError()) result = manager->newRdlContext(0, false, u"");
    ZTContainer reply;
    return !result.isError() && !call(reply).isError();
  }
  ZTResult call(ZTContainer& reply) {
    ZTContainer params;
    params.setString(u"asked", ZTString(std::u16string(kRequestBytes, u'x').c_str()));
    ZTMemBlock block;
    return manager->doRpc(0, u"Broker", u"echo", params, nullptr, 20000, 1, 0, reply, block);
  }
  ~Gateway() {
    if (manager) manager->shutdown();
    manager.reset();
    process.stop();
  }
};

std::unique_ptr<Gateway> gGateway;

void BM_BrokerCall(benchmark::State& state) {
  if (!gGateway) {
    gGateway = std::make_unique<Gateway>();
    if (!gGateway->start()) {
      gGateway.reset();
      state.SkipWithError("the gateway stand-in did not answer");
      return;
    }
  }
  std::vector<double> latencies;
  for (auto _ : state) {
    ZTContainer reply;
    const uint64_t start = ZTClock::microseconds();
    if (gGateway->call(reply).isError()) {
      state.SkipWithError("a call failed");
      return;
    }
    latencies.push_back(micros(start));
  }
  keepFigures(state, "BM_BrokerCall", latencies);
}

// One request and its answer of the same size over a loopback TCP connection to an echo thread.
void BM_PlainPingPong(benchmark::State& state) {
  uint32_t loopback = 0;
  pal::net::parseDottedQuad("127.0.0.1", loopback);
  const int32_t listener = pal::net::listenTcp(loopback, 0, 1);
  uint32_t address = 0;
  uint16_t port = 0;
  pal::net::localName(listener, address, port);
  const int32_t client = pal::net::createSocket(true);
  pal::net::connect(client, loopback, port);
  const int32_t server = pal::net::accept(listener);
  pal::net::closeSocket(listener);
  for (int32_t s : {client, server}) pal::net::setOption(s, pal::net::Option::NoDelay, 1);
  std::vector<char> buffer(kRequestBytes * 2, 'x');
  std::thread echo([&] {
    std::vector<char> in(buffer.size());
    int64_t n;
    while ((n = pal::net::receive(server, in.data(), in.size())) > 0) pal::net::send(server, in.data(), n);
  });
  std::vector<double> latencies;
  std::vector<char> in(buffer.size());
  for (auto _ : state) {
    const uint64_t start = ZTClock::microseconds();
    pal::net::send(client, buffer.data(), buffer.size());
    for (size_t got = 0; got < buffer.size();) {
      const int64_t n = pal::net::receive(client, in.data(), in.size());
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    latencies.push_back(micros(start));
  }
  pal::net::shutdownSocket(client, pal::net::kShutBoth);
  echo.join();
  pal::net::closeSocket(client);
  pal::net::closeSocket(server);
  keepFigures(state, "BM_PlainPingPong", latencies);
}

const bool kRegistered = [] {
  for (int i = 0; i < kRepetitions; ++i) {
    benchmark::RegisterBenchmark("BM_BrokerCall", BM_BrokerCall)->Iterations(300)->UseRealTime();
    benchmark::RegisterBenchmark("BM_PlainPingPong", BM_PlainPingPong)->Iterations(20000)->UseRealTime();
  }
  return true;
}();

class RatioReporter : public FastestRunsReporter {
 public:
  RatioReporter() : FastestRunsReporter(Time::Real) {}
  void printSummary() const {
    auto median = [](std::vector<double> v) {
      if (v.empty()) return 0.0;
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    const auto find = [](const std::map<std::string, std::vector<double>>& m, const char* k) {
      auto it = m.find(k);
      return it == m.end() ? std::vector<double>{} : it->second;
    };
    const double call = median(find(gP50, "BM_BrokerCall"));
    const double plain = median(find(gP50, "BM_PlainPingPong"));
    std::printf("\nbroker call / plain ping-pong over loopback, medians of the repetitions' p50 (p99)\n");
    std::printf("  %8.1f us (%8.1f) / %6.1f us (%6.1f)  ours/baseline %6.1fx\n", call,
                median(find(gP99, "BM_BrokerCall")), plain, median(find(gP99, "BM_PlainPingPong")),
                plain > 0 ? call / plain : 0.0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  const int code = runWithSummary(argc, argv, reporter);
  gGateway.reset();
  return code;
}
