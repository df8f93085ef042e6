// Benchmark: sprintf_s beside snprintf, stb_sprintf and {fmt} on the same outputs.
//
// Each case is one benchmark whose iterations are rounds. A round times a
// batch of calls of every peer in turn (the order reversed every other
// round), so that the peers of one round meet the same state of a shared
// machine. The case's counters give, per peer, the median time per call
// ("<peer>_ns") and the median over rounds of the peer's time over
// sprintf_s's in the same round ("<peer>_ratio"); bench/safe_format/ratios.py
// turns the JSON of one or more runs into the README's table. Formats and
// values pass through Opaque, so that no compiler folds a constant
// snprintf call. With COMM_BENCH_LIBC_ONLY (the Android build) the peers
// are the C library alone.
#include <benchmark/benchmark.h>
#ifndef COMM_BENCH_LIBC_ONLY  // the Android build compares with the C library alone
#include <fmt/format.h>
#include <stb/stb_sprintf.h>
#endif

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>
#include <vector>

#include "include/safe_format.h"

namespace {

constexpr std::size_t kBufferSize = 128;
constexpr int kCallsPerBatch = 256;
constexpr int kRounds = 4000;

// v, which the compiler must treat as unknown. benchmark::DoNotOptimize's
// "+m,r" operand let g++ 12 read a double from a stack slot it never
// wrote, so the operand here names one register class.
template <typename T>
T Opaque(T v) {
#if defined(__x86_64__)
  if constexpr (std::is_floating_point_v<T>) {
    __asm__ volatile("" : "+x"(v));
  } else {
    __asm__ volatile("" : "+r"(v));
  }
#elif defined(__aarch64__)
  if constexpr (std::is_floating_point_v<T>) {
    __asm__ volatile("" : "+w"(v));
  } else {
    __asm__ volatile("" : "+r"(v));
  }
#else
  const volatile T copy = v;
  v = copy;
#endif
  return v;
}

#ifndef COMM_BENCH_LIBC_ONLY
// {fmt} writes no terminator; the others do, so it gets one too.
template <typename... T>
int FmtPrint(char* buffer, fmt::format_string<T...> f, T&&... args) {
  auto r = fmt::format_to_n(buffer, kBufferSize - 1, f, static_cast<T&&>(args)...);
  *r.out = '\0';
  return static_cast<int>(r.size);
}
#endif

// ns per call over one batch of calls of print, a lambda without captures
// inlined into the loop.
template <typename Print>
double BatchNs(char* buffer) {
  const Print print;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCallsPerBatch; ++i) {
    int n = print(buffer);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / kCallsPerBatch;
}

struct Peer {
  const char* name;
  double (*batch)(char*);
  int (*once)(char*);
};

template <typename Print>
Peer MakePeer(const char* name, Print print) {
  return {name, &BatchNs<Print>, +print};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// peers[0] is sprintf_s, the one the ratios divide by.
void RunCase(benchmark::State& state, const std::vector<Peer>& peers) {
  char buffer[kBufferSize];
  const std::size_t n = peers.size();
  std::vector<std::vector<double>> ns(n);
  bool reverse = false;
  for (auto _ : state) {
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t p = reverse ? n - 1 - k : k;
      ns[p].push_back(peers[p].batch(buffer));
    }
    reverse = !reverse;
  }
  for (std::size_t p = 0; p < n; ++p) {
    state.counters[std::string(peers[p].name) + "_ns"] = Median(ns[p]);
    if (p == 0) continue;
    std::vector<double> ratios(ns[p].size());
    for (std::size_t r = 0; r < ratios.size(); ++r) ratios[r] = ns[p][r] / ns[0][r];
    state.counters[std::string(peers[p].name) + "_ratio"] = Median(ratios);
  }
}

// Registers a case after checking that its peers print the same text;
// where a peer cannot, it says so on stderr.
void AddCase(const char* name, std::vector<Peer> peers) {
  char ours[kBufferSize];
  char theirs[kBufferSize];
  peers[0].once(ours);
  for (const Peer& p : peers) {
    p.once(theirs);
    if (std::strcmp(ours, theirs) != 0) {
      std::fprintf(stderr, "%s: %s prints \"%s\", sprintf_s \"%s\"\n", name, p.name, theirs, ours);
    }
  }
  benchmark::RegisterBenchmark(name, [peers](benchmark::State& s) { RunCase(s, peers); })
      ->Iterations(kRounds)
      ->Unit(benchmark::kMillisecond);
}

// The printf peers of one printf-style call, and {fmt}'s; STB_PEER and
// FMT_PEER bring their own leading comma, so that they can be left out.
#define PRINTF_PEERS(format, ...)                                                                            \
  MakePeer("sprintf_s", [](char* b) { return sprintf_s(b, kBufferSize, Opaque(format), __VA_ARGS__); }),     \
      MakePeer("snprintf", [](char* b) { return std::snprintf(b, kBufferSize, Opaque(format), __VA_ARGS__); }) \
          STB_PEER(format, __VA_ARGS__)
#ifndef COMM_BENCH_LIBC_ONLY
#define STB_PEER(format, ...) \
  , MakePeer("stb", [](char* b) { return stbsp_snprintf(b, int{kBufferSize}, Opaque(format), __VA_ARGS__); })
#define FMT_PEER(...) , MakePeer("fmt", [](char* b) { return FmtPrint(b, __VA_ARGS__); })
#else
#define STB_PEER(format, ...)
#define FMT_PEER(...)
#endif

const char kText60[] = "The quick brown fox jumps over the lazy dog, twice: quick!!!";
static_assert(sizeof kText60 == 61);

int object;

int Register() {
  AddCase("d_9digits", {PRINTF_PEERS("%d", Opaque(123456789)) FMT_PEER("{}", Opaque(123456789))});
  AddCase("lld_min", {PRINTF_PEERS("%lld", Opaque(static_cast<long long>(INT64_MIN)))
                          FMT_PEER("{}", Opaque(static_cast<long long>(INT64_MIN)))});
  AddCase("mixed", {PRINTF_PEERS("%s=%d|%08x|%-10s", Opaque("key"), Opaque(-42), Opaque(0xBEEFu), Opaque("value"))
                        FMT_PEER("{}={}|{:08x}|{:<10}", Opaque("key"), Opaque(-42), Opaque(0xBEEFu), Opaque("value"))});
  // A format without conversions: the printf peers only copy it. The
  // unused 0 keeps a non-literal format clear of -Wformat-security (an
  // error under Android's flags), which flags one with no arguments.
  AddCase("text60",
          {MakePeer("sprintf_s", [](char* b) { return sprintf_s(b, kBufferSize, Opaque(kText60), 0); }),
           MakePeer("snprintf", [](char* b) { return std::snprintf(b, kBufferSize, Opaque(kText60), 0); })
               STB_PEER(kText60, 0) FMT_PEER("The quick brown fox jumps over the lazy dog, twice: quick!!!")});
  AddCase("f_3", {PRINTF_PEERS("%.3f", Opaque(3.14159)) FMT_PEER("{:.3f}", Opaque(3.14159))});
  AddCase("f", {PRINTF_PEERS("%f", Opaque(3.14159)) FMT_PEER("{:f}", Opaque(3.14159))});
  AddCase("e_2", {PRINTF_PEERS("%.2e", Opaque(12345.678)) FMT_PEER("{:.2e}", Opaque(12345.678))});
  AddCase("g", {PRINTF_PEERS("%g", Opaque(0.000123456)) FMT_PEER("{:g}", Opaque(0.000123456))});
  AddCase("p", {PRINTF_PEERS("%p", Opaque(static_cast<void*>(&object))) FMT_PEER("{}", fmt::ptr(Opaque(&object)))});
  // Wide to multibyte: neither stb_sprintf nor {fmt} converts wide text
  // into narrow output, so only the C library is a peer here.
  AddCase("ls_5", {MakePeer("sprintf_s", [](char* b) { return sprintf_s(b, kBufferSize, Opaque("%5ls"), Opaque(L"abc")); }),
                   MakePeer("snprintf", [](char* b) { return std::snprintf(b, kBufferSize, Opaque("%5ls"), Opaque(L"abc")); })});
  return 0;
}

const int kRegistered = Register();

}  // namespace

BENCHMARK_MAIN();
