// Copy, fill and string-copy speed against the C library and libsafec, interleaved in one process.
//
// One benchmark per operation, size and alignment. Each of its iterations
// is a round: every contender runs one batch of calls on the same buffers,
// in an order that rotates from round to round, and each contender's time
// is divided by the C library's from the same round. The counters are the
// medians of these per-round ratios, so a disturbance of the shared machine
// touches both sides of a ratio or drops out of the median;
// bench/safe_mem/ratios.py turns one or more runs' JSON into the README's
// table and checks the speed goals.
//
// Every contender, the C library included, is called through a function
// pointer that its batch loop receives as an argument and cannot see
// through (see the loops): the compiler can neither inline the C library's
// memcpy into a few moves nor drop a call, so each side is a real call of
// the exported function. Two more contenders show the floor: "call", an
// empty function called the same way (the harness itself), and "wrap", a
// function that only calls the C library's memcpy or memset and returns 0
// (the least that any checked function through the C library can cost).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "include/safe_mem.h"

namespace {

using CopyFn = errno_t (*)(void*, size_t, const void*, size_t);
using FillFn = errno_t (*)(void*, size_t, int, size_t);
using StrFn = errno_t (*)(char*, size_t, const char*);

// libsafec's entry points behind its memcpy_s/memset_s/strcpy_s macros;
// the trailing sizes are compile-time object sizes, (size_t)-1 = unknown.
using SafecCopyFn = errno_t (*)(void*, size_t, const void*, size_t, size_t, size_t);
using SafecFillFn = errno_t (*)(void*, size_t, int, size_t, size_t);
using SafecStrFn = errno_t (*)(char*, size_t, const char*, size_t);
constexpr size_t kUnknown = static_cast<size_t>(-1);

struct Safec {
  SafecCopyFn memcpy_s = nullptr;
  SafecFillFn memset_s = nullptr;
  SafecStrFn strcpy_s = nullptr;
};

// Loaded privately and bound to itself, so its memcpy_s and friends can
// neither replace ours nor be replaced by them. The Android build
// (COMM_BENCH_LIBC_ONLY) compares with the C library alone.
Safec LoadSafec() {
  Safec s;
#ifndef COMM_BENCH_LIBC_ONLY  // bionic has no RTLD_DEEPBIND
  void* h = dlopen("libsafec.so.3", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (h == nullptr) {
    std::fprintf(stderr, "libsafec not loaded (%s): its columns stay empty\n", dlerror());
    return s;
  }
  s.memcpy_s = reinterpret_cast<SafecCopyFn>(dlsym(h, "_memcpy_s_chk"));
  s.memset_s = reinterpret_cast<SafecFillFn>(dlsym(h, "_memset_s_chk"));
  s.strcpy_s = reinterpret_cast<SafecStrFn>(dlsym(h, "_strcpy_s_chk"));
#endif
  return s;
}

const Safec g_safec = LoadSafec();

// A function whose callers the compiler may not look into, nor it into
// them: g++'s noipa. clang has no such attribute; noinline keeps the call,
// and every contender and loop here is reached through a volatile pointer
// or with one, which leaves clang's interprocedural passes nothing to
// propagate.
#if defined(__clang__)
#define SEC_BENCH_OPAQUE gnu::noinline
#else
#define SEC_BENCH_OPAQUE gnu::noipa
#endif

// The harness's floor: the same call with nothing behind it.
[[SEC_BENCH_OPAQUE, gnu::aligned(64)]] errno_t EmptyCopy(void*, size_t, const void*, size_t) { return 0; }
[[SEC_BENCH_OPAQUE, gnu::aligned(64)]] errno_t EmptyFill(void*, size_t, int, size_t) { return 0; }
[[SEC_BENCH_OPAQUE, gnu::aligned(64)]] errno_t EmptyStr(char*, size_t, const char*) { return 0; }

// The batches: k calls of fn. Each loop is compiled without knowledge of
// its callers (noipa), so fn is an unknown pointer and every call a real
// indirect call; each contender has a loop of its own (one instance per
// kSlot where contenders share a signature), on its own cache line, the
// same code for every contender of one signature. Counting k
// down keeps every value in a callee-saved register: the loop loads
// nothing, so no load of it can stall behind the return address that the
// call stores (a false dependence when the two addresses share their low
// 12 bits, which hangs on where the stack happens to lie in a run).
#define SEC_BENCH_LOOP [[SEC_BENCH_OPAQUE, gnu::aligned(64)]]
using LibcCopyFn = void* (*)(void*, const void*, size_t);
using LibcFillFn = void* (*)(void*, int, size_t);
using LibcStrFn = char* (*)(char*, const char*);

SEC_BENCH_LOOP void LibcCopyLoop(LibcCopyFn fn, size_t k, void* d, const void* s, size_t n) {
  for (; k != 0; --k) benchmark::DoNotOptimize(fn(d, s, n));
}
template <int kSlot>
SEC_BENCH_LOOP void CopyLoop(CopyFn fn, size_t k, void* d, const void* s, size_t n) {
  for (; k != 0; --k) benchmark::DoNotOptimize(fn(d, n, s, n));
}
SEC_BENCH_LOOP void SafecCopyLoop(SafecCopyFn fn, size_t k, void* d, const void* s, size_t n) {
  for (; k != 0; --k) benchmark::DoNotOptimize(fn(d, n, s, n, kUnknown, kUnknown));
}
SEC_BENCH_LOOP void LibcFillLoop(LibcFillFn fn, size_t k, void* d, size_t n) {
  for (; k != 0; --k) benchmark::DoNotOptimize(fn(d, 0, n));
}
template <int kSlot>
SEC_BENCH_LOOP void FillLoop(FillFn fn, size_t k, void* d, size_t n) {
  for (; k != 0; --k) benchmark::DoNotOptimize(fn(d, n, 0, n));
}
SEC_BENCH_LOOP void SafecFillLoop(SafecFillFn fn, size_t k, void* d, size_t n) {
  for (; k != 0; --k) benchmark::DoNotOptimize(fn(d, n, 0, n, kUnknown));
}
SEC_BENCH_LOOP void LibcStrLoop(LibcStrFn fn, size_t k, char* d, const char* s) {
  for (; k != 0; --k) benchmark::DoNotOptimize(fn(d, s));
}
template <int kSlot>
SEC_BENCH_LOOP void StrLoop(StrFn fn, size_t k, char* d, size_t destMax, const char* s) {
  for (; k != 0; --k) benchmark::DoNotOptimize(fn(d, destMax, s));
}
SEC_BENCH_LOOP void SafecStrLoop(SafecStrFn fn, size_t k, char* d, size_t destMax, const char* s) {
  for (; k != 0; --k) benchmark::DoNotOptimize(fn(d, destMax, s, kUnknown));
}
#undef SEC_BENCH_LOOP

// Source and destination, both 64-aligned (misaligned runs start both one
// byte in), placed by their offset within a page: half a page away from
// the stack, where the calls push their return addresses, and a quarter
// page from each other. A store and a later load whose addresses agree in
// their low 12 bits stall on this machine as if they overlapped (4K
// aliasing); left to the allocator, that would make some sizes' figures,
// the C library's included, a cycle slower than others' at random.
struct Buffers {
  explicit Buffers(size_t n) {
    const size_t stack = reinterpret_cast<std::uintptr_t>(&n) & (kPage - 1);
    const size_t dstAt = ((stack + kPage / 2) & (kPage - 1)) & ~size_t{63};
    const size_t srcAt = (dstAt + kPage / 4) & (kPage - 1);
    const size_t bytes = (n + 64 + 2 * kPage) / kPage * kPage;
    dstBlock = static_cast<unsigned char*>(std::aligned_alloc(kPage, bytes));
    srcBlock = static_cast<unsigned char*>(std::aligned_alloc(kPage, bytes));
    dst = dstBlock + dstAt;
    src = srcBlock + srcAt;
    std::memset(src, 'a', n + 64);
    std::memset(dst, 0, n + 64);
  }
  ~Buffers() {
    std::free(dstBlock);
    std::free(srcBlock);
  }
  Buffers(const Buffers&) = delete;
  Buffers& operator=(const Buffers&) = delete;
  static constexpr size_t kPage = 4096;
  unsigned char* dstBlock;
  unsigned char* srcBlock;
  unsigned char* dst;
  unsigned char* src;
};

// One contender of a case: its name (the counter's) and a batch of k calls.
struct Contender {
  const char* name;
  std::function<void(size_t k)> batch;
  bool ours;  // one of our functions: counts for "libsafec/ours"
};

// Calls per batch: a few microseconds of work, so that reading the clock
// twice is lost in it, and at least 8 calls for big sizes.
size_t BatchSize(size_t n) { return std::clamp<size_t>((size_t{1} << 20) / (n + 64), 8, 2048); }

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// The rounds of one case. contenders[0] is the C library, the reference
// of every ratio. Counters: each other contender's median ratio, the
// C library's median ns per call ("libc_ns"), and the median over rounds
// of libsafec's time over our fastest function's ("libsafec/ours").
void RunRounds(benchmark::State& state, const std::vector<Contender>& contenders, size_t n) {
  const size_t k = BatchSize(n);
  const size_t m = contenders.size();
  for (const Contender& c : contenders) c.batch(k);  // warm caches and predictors
  std::vector<std::vector<double>> ratios(m);
  std::vector<double> libcNs;
  std::vector<double> safecOverOurs;
  std::vector<double> t(m);
  size_t round = 0;
  for (auto _ : state) {
    for (size_t j = 0; j < m; ++j) {
      const size_t i = (round + j) % m;
      const auto start = std::chrono::steady_clock::now();
      contenders[i].batch(k);
      t[i] = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    ++round;
    libcNs.push_back(t[0] / static_cast<double>(k));
    double best = 0;
    double safec = 0;
    for (size_t i = 1; i < m; ++i) {
      ratios[i].push_back(t[i] / t[0]);
      if (contenders[i].ours && (best == 0 || t[i] < best)) best = t[i];
      if (std::strcmp(contenders[i].name, "libsafec") == 0) safec = t[i];
    }
    if (safec > 0 && best > 0) safecOverOurs.push_back(safec / best);
  }
  state.counters["libc_ns"] = Median(libcNs);
  for (size_t i = 1; i < m; ++i) state.counters[contenders[i].name] = Median(ratios[i]);
  if (!safecOverOurs.empty()) state.counters["libsafec/ours"] = Median(safecOverOurs);
}

// The C library, called through pointers that the compiler cannot see through.
volatile LibcCopyFn g_memcpy = std::memcpy;
volatile LibcFillFn g_memset = std::memset;
volatile LibcStrFn g_strcpy = std::strcpy;

// The least a checked copy or fill through the C library can cost: the
// call of the C library and nothing else.
[[SEC_BENCH_OPAQUE, gnu::aligned(64)]] errno_t WrapCopy(void* d, size_t, const void* s, size_t n) {
  g_memcpy(d, s, n);
  return 0;
}
[[SEC_BENCH_OPAQUE, gnu::aligned(64)]] errno_t WrapFill(void* d, size_t, int c, size_t n) {
  g_memset(d, c, n);
  return 0;
}

volatile CopyFn g_copies[] = {memcpy_s, memcpy_sOptAsm, memcpy_sOptTc, EmptyCopy, WrapCopy};
volatile FillFn g_fills[] = {memset_s, memset_sOptAsm, memset_sOptTc, EmptyFill, WrapFill};
volatile StrFn g_strs[] = {strcpy_s, EmptyStr};
volatile SafecCopyFn g_safecCopy = g_safec.memcpy_s;
volatile SafecFillFn g_safecFill = g_safec.memset_s;
volatile SafecStrFn g_safecStr = g_safec.strcpy_s;

void RunCopy(benchmark::State& state, size_t n, size_t off) {
  Buffers b(n);
  unsigned char* d = b.dst + off;
  const unsigned char* s = b.src + off;
  std::vector<Contender> c = {
      {"libc", [=](size_t k) { LibcCopyLoop(g_memcpy, k, d, s, n); }, false},
      {"memcpy_s", [=](size_t k) { CopyLoop<0>(g_copies[0], k, d, s, n); }, true},
      {"memcpy_sOptAsm", [=](size_t k) { CopyLoop<1>(g_copies[1], k, d, s, n); }, true},
      {"memcpy_sOptTc", [=](size_t k) { CopyLoop<2>(g_copies[2], k, d, s, n); }, true},
      {"call", [=](size_t k) { CopyLoop<3>(g_copies[3], k, d, s, n); }, false},
      {"wrap", [=](size_t k) { CopyLoop<4>(g_copies[4], k, d, s, n); }, false},
  };
  if (g_safecCopy != nullptr) {
    c.push_back({"libsafec", [=](size_t k) { SafecCopyLoop(g_safecCopy, k, d, s, n); }, false});
  }
  RunRounds(state, c, n);
}

// Fills with 0, the value the fast fill variants store word-wide.
void RunFill(benchmark::State& state, size_t n, size_t off) {
  Buffers b(n);
  unsigned char* d = b.dst + off;
  std::vector<Contender> c = {
      {"libc", [=](size_t k) { LibcFillLoop(g_memset, k, d, n); }, false},
      {"memset_s", [=](size_t k) { FillLoop<0>(g_fills[0], k, d, n); }, true},
      {"memset_sOptAsm", [=](size_t k) { FillLoop<1>(g_fills[1], k, d, n); }, true},
      {"memset_sOptTc", [=](size_t k) { FillLoop<2>(g_fills[2], k, d, n); }, true},
      {"call", [=](size_t k) { FillLoop<3>(g_fills[3], k, d, n); }, false},
      {"wrap", [=](size_t k) { FillLoop<4>(g_fills[4], k, d, n); }, false},
  };
  if (g_safecFill != nullptr) {
    c.push_back({"libsafec", [=](size_t k) { SafecFillLoop(g_safecFill, k, d, n); }, false});
  }
  RunRounds(state, c, n);
}

// A string of len characters into a 512-byte destination.
void RunStr(benchmark::State& state, size_t len, size_t off) {
  Buffers b(512);
  char* d = reinterpret_cast<char*>(b.dst + off);
  char* s = reinterpret_cast<char*>(b.src + off);
  s[len] = '\0';
  const size_t destMax = 512;
  std::vector<Contender> c = {
      {"libc", [=](size_t k) { LibcStrLoop(g_strcpy, k, d, s); }, false},
      {"strcpy_s", [=](size_t k) { StrLoop<0>(g_strs[0], k, d, destMax, s); }, true},
      {"call", [=](size_t k) { StrLoop<1>(g_strs[1], k, d, destMax, s); }, false},
  };
  if (g_safecStr != nullptr) {
    c.push_back({"libsafec", [=](size_t k) { SafecStrLoop(g_safecStr, k, d, destMax, s); }, false});
  }
  RunRounds(state, c, len);
}

void RegisterAll() {
  const size_t copies[] = {1, 7, 8, 16, 31, 32, 33, 63, 64, 65, 256, 4096, 65536, 1 << 20};
  const size_t fills[] = {1, 8, 16, 31, 32, 33, 64, 256, 4096};
  const size_t strings[] = {7, 31, 32, 255};
  const std::pair<const char*, size_t> aligns[] = {{"aligned", 0}, {"misaligned", 1}};
  for (const auto& [align, off] : aligns) {
    const std::string tail = std::string("/") + align;
    for (size_t n : copies) {
      benchmark::RegisterBenchmark(("copy/" + std::to_string(n) + tail).c_str(), RunCopy, n, off);
    }
    for (size_t n : fills) {
      benchmark::RegisterBenchmark(("fill/" + std::to_string(n) + tail).c_str(), RunFill, n, off);
    }
    for (size_t n : strings) {
      benchmark::RegisterBenchmark(("strcpy/" + std::to_string(n) + tail).c_str(), RunStr, n, off);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
