// The runtime's formatting and base64 against the C library and OpenSSL, side by side in one run:
//   - ZTString::format into a fresh string against snprintf into a stack buffer copied into a
//     fresh std::string (both end with an owned text of the same 47 characters);
//   - ZTBase64::encode / decode against EVP_EncodeBlock / EVP_DecodeBlock, each over a reused
//     output, for a 48-byte key and a 64 KiB block.
// Each benchmark runs five times; after the runs the program prints each pair's ratio of the
// fastest CPU times (ours / baseline); the target is 1.5.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/ZTBase64.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"
#include "FastestRuns.h"

namespace {

std::vector<uint8_t> randomBytes(size_t n) {
  std::mt19937 gen(7);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

// ---- formatting ----------------------------------------------------------------------------------

void BM_Format_Snprintf(benchmark::State& state) {
  int32_t i = 0;
  for (auto _ : state) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof(buffer), "%s=%d (%s) 0x%08X", "session key", i, "narrow text", i);
    std::string out(buffer, static_cast<size_t>(n));
    benchmark::DoNotOptimize(out.data());
    ++i;
  }
}

void BM_Format_ZTString(benchmark::State& state) {
  int32_t i = 0;
  for (auto _ : state) {
    ZTString out;
    out.format(u"%s=%d (%S) 0x%08X", u"session key", i, "narrow text", i);
    benchmark::DoNotOptimize(out.c_str());
    ++i;
  }
}

// ---- base64 --------------------------------------------------------------------------------------

void BM_Base64Encode_OpenSSL(benchmark::State& state) {
  const std::vector<uint8_t> data = randomBytes(static_cast<size_t>(state.range(0)));
  std::vector<unsigned char> out((data.size() + 2) / 3 * 4 + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), data.data(), static_cast<int>(data.size())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Base64Encode_ZTBase64(benchmark::State& state) {
  const std::vector<uint8_t> data = randomBytes(static_cast<size_t>(state.range(0)));
  ZTString text;
  for (auto _ : state) {
    ZTBase64::encode(text, data.data(), data.data() + data.size());
    benchmark::DoNotOptimize(text.c_str());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Base64Decode_OpenSSL(benchmark::State& state) {
  const std::vector<uint8_t> data = randomBytes(static_cast<size_t>(state.range(0)));
  std::vector<unsigned char> text((data.size() + 2) / 3 * 4 + 1);
  const int length = EVP_EncodeBlock(text.data(), data.data(), static_cast<int>(data.size()));
  std::vector<unsigned char> out(data.size() + 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), text.data(), length));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Base64Decode_ZTBase64(benchmark::State& state) {
  const std::vector<uint8_t> data = randomBytes(static_cast<size_t>(state.range(0)));
  ZTString text;
  ZTBase64::encode(text, data.data(), data.data() + data.size());
  ZTMemBlock out;
  for (auto _ : state) {
    ZTBase64::decode(out, text);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

constexpr int kRepetitions = 5;
BENCHMARK(BM_Format_Snprintf)->Repetitions(kRepetitions);
BENCHMARK(BM_Format_ZTString)->Repetitions(kRepetitions);
BENCHMARK(BM_Base64Encode_OpenSSL)->Arg(48)->Arg(64 << 10)->Repetitions(kRepetitions);
BENCHMARK(BM_Base64Encode_ZTBase64)->Arg(48)->Arg(64 << 10)->Repetitions(kRepetitions);
BENCHMARK(BM_Base64Decode_OpenSSL)->Arg(48)->Arg(64 << 10)->Repetitions(kRepetitions);
BENCHMARK(BM_Base64Decode_ZTBase64)->Arg(48)->Arg(64 << 10)->Repetitions(kRepetitions);

// Prints as the console does and keeps each run's time per iteration for the ratios.
class RatioReporter : public FastestRunsReporter {
 public:
  RatioReporter() : FastestRunsReporter(Time::Cpu) {}

  // "BM_<What>_<Ours>[/arg]" against "BM_<What>_<Baseline>[/arg]".
  void printRatios() const {
    const std::pair<const char*, const char*> pairs[] = {
        {"BM_Format_ZTString", "BM_Format_Snprintf"},
        {"BM_Base64Encode_ZTBase64/48", "BM_Base64Encode_OpenSSL/48"},
        {"BM_Base64Encode_ZTBase64/65536", "BM_Base64Encode_OpenSSL/65536"},
        {"BM_Base64Decode_ZTBase64/48", "BM_Base64Decode_OpenSSL/48"},
        {"BM_Base64Decode_ZTBase64/65536", "BM_Base64Decode_OpenSSL/65536"},
    };
    std::printf("\nratio of the fastest CPU times (ours / baseline, target <= 1.50)\n");
    for (const auto& [ours, baseline] : pairs) {
      const double a = fastest(ours), b = fastest(baseline);
      if (a <= 0 || b <= 0) continue;
      const double ratio = a / b;
      std::printf("  %-32s %5.2fx %s\n", ours, ratio, ratio <= 1.5 ? "ok" : "SLOWER THAN TARGET");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (const int refused = parseBenchArguments(argc, argv)) return refused;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
