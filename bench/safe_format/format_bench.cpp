// Benchmark: sprintf_s beside snprintf, stb_sprintf, {fmt}, std::to_chars and
// double-conversion on the same outputs.
//
// Each case is one benchmark whose iterations are rounds. A round times a
// batch of calls of every peer in turn (the order reversed every other
// round), so that the peers of one round meet the same state of a shared
// machine. The case's counters give, per peer, the median time per call
// ("<peer>_ns") and the median over rounds of the peer's time over
// sprintf_s's in the same round ("<peer>_ratio"); bench/safe_format/ratios.py
// turns the JSON of one or more runs into the README's table. The double
// cases over many values take call i of a batch from slot i of a pool of
// kCallsPerBatch values, the same for every peer. Before a case is
// registered every peer's text is compared with the C library's on every
// value; a peer that prints other text says so on stderr and gets a
// "<peer>_differs" counter, and its ratio does not count. Formats and
// values pass through Opaque, so that no compiler folds a constant
// snprintf call. With COMM_BENCH_LIBC_ONLY (the Android build) the peers
// are the C library alone.
#include <benchmark/benchmark.h>
#include <strings.h>
#ifndef COMM_BENCH_LIBC_ONLY  // the Android build compares with the C library alone
#include <double-conversion/double-to-string.h>
#include <fmt/format.h>
#include <stb/stb_sprintf.h>
#endif

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "include/safe_format.h"

namespace {

constexpr std::size_t kBufferSize = 512;  // "%f" of 1e300 is 308 chars
// The string cases' destination: 10,000 chars and their terminator.
constexpr std::size_t kStringBufferSize = 10240;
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

// double-conversion set up to print as printf does: "inf", "nan", an
// exponent of at least two digits with its sign, %g's switch to the
// exponent form below 1e-4 and without trailing zeros.
const double_conversion::DoubleToStringConverter kDoubleConversion(
    double_conversion::DoubleToStringConverter::EMIT_POSITIVE_EXPONENT_SIGN |
        double_conversion::DoubleToStringConverter::NO_TRAILING_ZERO,
    "inf", "nan", 'e', -4, 21, 4, 0, 2);

enum class DcForm { kExponential, kFixed, kPrecision };

int DcPrint(char* buffer, DcForm form, int precision, double v) {
  double_conversion::StringBuilder b(buffer, int{kBufferSize});
  const bool ok = form == DcForm::kExponential ? kDoubleConversion.ToExponential(v, precision, &b)
                  : form == DcForm::kFixed     ? kDoubleConversion.ToFixed(v, precision, &b)
                                               : kDoubleConversion.ToPrecision(v, precision, &b);
  const int n = b.position();
  b.Finalize();
  return ok ? n : -1;
}
#endif

#if defined(__cpp_lib_to_chars)  // floating point in <charconv>
// std::to_chars with a precision, terminated like the others.
int ToChars(char* buffer, std::chars_format form, int precision, double v) {
  const auto r = std::to_chars(buffer, buffer + kBufferSize - 1, v, form, precision);
  *r.ptr = '\0';
  return static_cast<int>(r.ptr - buffer);
}
#endif

// std::to_chars of an integer in a base, terminated like the others.
template <typename T>
int IntToChars(char* buffer, T v, int base) {
  const auto r = std::to_chars(buffer, buffer + kBufferSize - 1, v, base);
  *r.ptr = '\0';
  return static_cast<int>(r.ptr - buffer);
}

// memcpy of a string of n chars with its terminator, as a bare "%s" that
// fits leaves it: the floor under any copy of those bytes.
int CopyString(char* buffer, const char* s, std::size_t n) {
  std::memcpy(buffer, s, n + 1);
  return static_cast<int>(n);
}

// The engine behind sprintf_s, which reports a cut result as
// SEC_FORMAT_TRUNCATED with the cut text in place, as snprintf leaves it;
// sprintf_s then only clears the first byte.
int EnginePrint(char* buffer, std::size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int r = SecVsnprintfImpl(buffer, size, format, ap);
  va_end(ap);
  return r;
}

// ns per call over one batch of calls of print, a lambda without captures
// inlined into the loop; print(buffer, i) is call i of the batch.
template <typename Print>
double BatchNs(char* buffer) {
  const Print print;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCallsPerBatch; ++i) {
    int n = print(buffer, i);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / kCallsPerBatch;
}

struct Peer {
  const char* name;
  double (*batch)(char*);
  int (*once)(char*, int);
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
  alignas(64) static char buffer[kStringBufferSize];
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

// Registers a case after checking, on each of the calls of a batch, that
// its peers print what the C library prints (peers[1]; std::to_chars with
// ignoreCase, for E, F and G, which it prints in lower case); where a peer
// does not, it says so on stderr and its ratio is marked.
void AddCase(const char* name, std::vector<Peer> peers, bool ignoreCase = false) {
  static char want[kStringBufferSize];
  static char theirs[kStringBufferSize];
  std::vector<bool> differs(peers.size());
  const int calls = peers.size() > 1 ? kCallsPerBatch : 1;
  for (int i = 0; i < calls; ++i) {
    (peers.size() > 1 ? peers[1] : peers[0]).once(want, i);
    for (std::size_t p = 0; p < peers.size(); ++p) {
      peers[p].once(theirs, i);
      const bool caseBlind = ignoreCase && std::strcmp(peers[p].name, "to_chars") == 0;
      if ((caseBlind ? strcasecmp(want, theirs) : std::strcmp(want, theirs)) == 0 || differs[p]) continue;
      differs[p] = true;
      std::fprintf(stderr, "%s: %s prints \"%s\", the C library \"%s\" (call %d)\n", name, peers[p].name, theirs, want,
                   i);
    }
  }
  benchmark::RegisterBenchmark(name,
                               [peers, differs](benchmark::State& s) {
                                 RunCase(s, peers);
                                 for (std::size_t p = 0; p < peers.size(); ++p) {
                                   if (differs[p]) s.counters[std::string(peers[p].name) + "_differs"] = 1;
                                 }
                               })
      ->Iterations(kRounds)
      ->Unit(benchmark::kMillisecond);
}

// The printf peers of one printf-style call, and {fmt}'s; STB_PEER and
// the others bring their own leading comma, so that they can be left out.
// The value expressions may use i, the call's slot in the batch.
#define PRINTF_PEERS(format, ...)                                                                                   \
  MakePeer("sprintf_s",                                                                                             \
           [](char* b, [[maybe_unused]] int i) { return sprintf_s(b, kBufferSize, Opaque(format), __VA_ARGS__); }), \
      MakePeer("snprintf", [](char* b, [[maybe_unused]] int i) {                                                    \
        return std::snprintf(b, kBufferSize, Opaque(format), __VA_ARGS__);                                          \
      }) STB_PEER(format, __VA_ARGS__)
#if defined(__cpp_lib_to_chars)
#define TO_CHARS_PEER(form, precision, value) \
  , MakePeer("to_chars",                      \
             [](char* b, [[maybe_unused]] int i) { return ToChars(b, std::chars_format::form, precision, value); })
#else
#define TO_CHARS_PEER(form, precision, value)
#endif
#define INT_TO_CHARS_PEER(value, base) \
  , MakePeer("to_chars", [](char* b, int) { return IntToChars(b, Opaque(value), base); })
#ifndef COMM_BENCH_LIBC_ONLY
#define STB_PEER_SIZED(size, format, ...) \
  , MakePeer("stb", [](char* b, int) { return stbsp_snprintf(b, int{size}, Opaque(format), __VA_ARGS__); })
#define STB_PEER(format, ...)                                                \
  , MakePeer("stb", [](char* b, [[maybe_unused]] int i) {                    \
    return stbsp_snprintf(b, int{kBufferSize}, Opaque(format), __VA_ARGS__); \
  })
#define FMT_PEER(...) , MakePeer("fmt", [](char* b, [[maybe_unused]] int i) { return FmtPrint(b, __VA_ARGS__); })
#define DC_PEER(form, precision, value) \
  , MakePeer("dconv", [](char* b, [[maybe_unused]] int i) { return DcPrint(b, DcForm::form, precision, value); })
#else
#define STB_PEER_SIZED(size, format, ...)
#define STB_PEER(format, ...)
#define FMT_PEER(...)
#define DC_PEER(form, precision, value)
#endif

// The pools of the double cases over many values: slot i holds call i's
// value. Filled before the cases are registered, from fixed seeds.
using Pool = std::vector<double>;
Pool gRandom1e30;    // sign, 17 random digits, a decimal exponent in [-30, 30]
Pool gRandomBits;    // random bit patterns, infinities and NaNs left out
Pool gExactDecimal;  // m * 10^k, m of 1 to 6 digits, 1 <= m * 10^k <= 1e22
Pool gBand23to100;   // 1e23 to 1e100, each exponent band as likely
Pool gBand101to307;
Pool gBandMinus307to101;  // 1e-307 to 1e-101
Pool gSubnormal;

double FromBits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Random doubles 10^lo <= |v| < 10^hi, the decimal exponent uniform.
Pool DecimalBand(std::mt19937_64& rng, int lo, int hi) {
  Pool pool;
  while (pool.size() < kCallsPerBatch) {
    char text[40];
    std::snprintf(text, sizeof text, "%s%llu.%llue%d", (rng() & 1) != 0 ? "-" : "",
                  static_cast<unsigned long long>(1 + rng() % 9),
                  static_cast<unsigned long long>(rng() % 10000000000000000),
                  lo + static_cast<int>(rng() % static_cast<std::uint64_t>(hi - lo)));
    pool.push_back(std::strtod(text, nullptr));
  }
  return pool;
}

void FillPools() {
  std::mt19937_64 rng(2027);
  gRandom1e30 = DecimalBand(rng, -30, 31);
  gBand23to100 = DecimalBand(rng, 23, 100);
  gBand101to307 = DecimalBand(rng, 101, 308);
  gBandMinus307to101 = DecimalBand(rng, -307, -100);
  while (gRandomBits.size() < kCallsPerBatch) {
    const double v = FromBits(rng());
    if (v - v == 0) gRandomBits.push_back(v);
  }
  while (gSubnormal.size() < kCallsPerBatch) {
    gSubnormal.push_back(FromBits((rng() & ((std::uint64_t{1} << 52) - 1)) | (rng() & (std::uint64_t{1} << 63))));
  }
  while (gExactDecimal.size() < kCallsPerBatch) {
    const int k = static_cast<int>(rng() % 23);
    const auto m = 1 + rng() % 999999;
    char text[40];
    std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(m), k);
    const double v = std::strtod(text, nullptr);
    if (v <= 1e22) gExactDecimal.push_back(v);
  }
}

const char kText60[] = "The quick brown fox jumps over the lazy dog, twice: quick!!!";
static_assert(sizeof kText60 == 61);

int object;

// The string cases' text: 10,000 letters, of which the last 1,000 and 12
// are the shorter cases.
std::string gLongString;
const char* StringOf(std::size_t n) { return gLongString.c_str() + gLongString.size() - n; }

int Register() {
  AddCase("d_9digits", {PRINTF_PEERS("%d", Opaque(123456789)) FMT_PEER("{}", Opaque(123456789))});
  AddCase("d_12345", {PRINTF_PEERS("%d", Opaque(12345)) FMT_PEER("{}", Opaque(12345)) INT_TO_CHARS_PEER(12345, 10)});
  AddCase("x_deadbeef", {PRINTF_PEERS("%x", Opaque(0xdeadbeefu)) FMT_PEER("{:x}", Opaque(0xdeadbeefu))
                             INT_TO_CHARS_PEER(0xdeadbeefu, 16)});
  // Seven more conversions than "%d" of the same value: the cost of each
  // further one, with the blank before it, is the difference over 7.
  AddCase("d_8", {PRINTF_PEERS("%d %d %d %d %d %d %d %d", Opaque(12345), Opaque(12345), Opaque(12345), Opaque(12345),
                               Opaque(12345), Opaque(12345), Opaque(12345), Opaque(12345))});
  AddCase("lld_min", {PRINTF_PEERS("%lld", Opaque(static_cast<long long>(INT64_MIN)))
                          FMT_PEER("{}", Opaque(static_cast<long long>(INT64_MIN)))});
  AddCase("mixed", {PRINTF_PEERS("%s=%d|%08x|%-10s", Opaque("key"), Opaque(-42), Opaque(0xBEEFu), Opaque("value"))
                        FMT_PEER("{}={}|{:08x}|{:<10}", Opaque("key"), Opaque(-42), Opaque(0xBEEFu), Opaque("value"))});
  // A format without conversions: the printf peers only copy it. The
  // unused 0 keeps a non-literal format clear of -Wformat-security (an
  // error under Android's flags), which flags one with no arguments.
  AddCase("text60", {MakePeer("sprintf_s", [](char* b, int) { return sprintf_s(b, kBufferSize, Opaque(kText60), 0); }),
                     MakePeer("snprintf", [](char* b, int) {
                       return std::snprintf(b, kBufferSize, Opaque(kText60), 0);
                     }) STB_PEER(kText60, 0) FMT_PEER("The quick brown fox jumps over the lazy dog, twice: quick!!!")});
  AddCase("f_3", {PRINTF_PEERS("%.3f", Opaque(3.14159)) FMT_PEER("{:.3f}", Opaque(3.14159))
                      TO_CHARS_PEER(fixed, 3, Opaque(3.14159)) DC_PEER(kFixed, 3, Opaque(3.14159))});
  AddCase("f", {PRINTF_PEERS("%f", Opaque(3.14159)) FMT_PEER("{:f}", Opaque(3.14159))
                    TO_CHARS_PEER(fixed, 6, Opaque(3.14159)) DC_PEER(kFixed, 6, Opaque(3.14159))});
  AddCase("e_2", {PRINTF_PEERS("%.2e", Opaque(12345.678)) FMT_PEER("{:.2e}", Opaque(12345.678))
                      TO_CHARS_PEER(scientific, 2, Opaque(12345.678)) DC_PEER(kExponential, 2, Opaque(12345.678))});
  AddCase("g", {PRINTF_PEERS("%g", Opaque(0.000123456)) FMT_PEER("{:g}", Opaque(0.000123456))
                    TO_CHARS_PEER(general, 6, Opaque(0.000123456)) DC_PEER(kPrecision, 6, Opaque(0.000123456))});
  FillPools();
#define POOL_CASE(name, pool, printfFormat, fmtFormat, form, dcForm, precision)                   \
  AddCase(name, {PRINTF_PEERS(printfFormat, Opaque(pool[i])) FMT_PEER(fmtFormat, Opaque(pool[i])) \
                     TO_CHARS_PEER(form, precision, Opaque(pool[i])) DC_PEER(dcForm, precision, Opaque(pool[i]))})
  POOL_CASE("g_17_1e30", gRandom1e30, "%.17g", "{:.17g}", general, kPrecision, 17);
  POOL_CASE("e_bits", gRandomBits, "%e", "{:e}", scientific, kExponential, 6);
  POOL_CASE("e_exact_1e0_1e22", gExactDecimal, "%e", "{:e}", scientific, kExponential, 6);
  POOL_CASE("e_1e23_1e100", gBand23to100, "%e", "{:e}", scientific, kExponential, 6);
  POOL_CASE("e_1e101_1e307", gBand101to307, "%e", "{:e}", scientific, kExponential, 6);
  POOL_CASE("e_1e-307_1e-101", gBandMinus307to101, "%e", "{:e}", scientific, kExponential, 6);
  POOL_CASE("e_subnormal", gSubnormal, "%e", "{:e}", scientific, kExponential, 6);
  POOL_CASE("g_17_bits", gRandomBits, "%.17g", "{:.17g}", general, kPrecision, 17);
  AddCase("f_1e300", {PRINTF_PEERS("%f", Opaque(1e300)) FMT_PEER("{:f}", Opaque(1e300))
                          TO_CHARS_PEER(fixed, 6, Opaque(1e300)) DC_PEER(kFixed, 6, Opaque(1e300))});
  // Upper case: std::to_chars prints it in lower case at its own cost.
  AddCase("E_bits",
          {PRINTF_PEERS("%E", Opaque(gRandomBits[i])) FMT_PEER("{:E}", Opaque(gRandomBits[i]))
               TO_CHARS_PEER(scientific, 6, Opaque(gRandomBits[i]))},
          true);
  AddCase("G_17_bits",
          {PRINTF_PEERS("%.17G", Opaque(gRandomBits[i])) FMT_PEER("{:.17G}", Opaque(gRandomBits[i]))
               TO_CHARS_PEER(general, 17, Opaque(gRandomBits[i]))},
          true);
  AddCase("F_1e300",
          {PRINTF_PEERS("%F", Opaque(1e300)) FMT_PEER("{:F}", Opaque(1e300)) TO_CHARS_PEER(fixed, 6, Opaque(1e300))},
          true);
  gLongString.assign(10000, 'x');
  for (std::size_t i = 0; i < gLongString.size(); ++i) gLongString[i] = static_cast<char>('a' + i % 26);
#define STRING_CASE(name, n, size)                                                                                    \
  AddCase(name, {MakePeer("sprintf_s", [](char* b, int) { return sprintf_s(b, size, Opaque("%s"), StringOf(n)); }),   \
                 MakePeer("snprintf", [](char* b, int) { return std::snprintf(b, size, Opaque("%s"), StringOf(n)); }) \
                     STB_PEER_SIZED(size, "%s", StringOf(n)),                                                         \
                 MakePeer("memcpy", [](char* b, int) { return CopyString(b, StringOf(n), Opaque(std::size_t{n})); })})
  STRING_CASE("s_12", 12, kBufferSize);
  STRING_CASE("s_1000", 1000, kStringBufferSize);
  STRING_CASE("s_10000", 10000, kStringBufferSize);
  // Cut by the destination: the engine's result, which keeps the cut text
  // as snprintf does.
  AddCase(
      "s_1000_cut",
      {MakePeer("sprintf_s", [](char* b, int) { return EnginePrint(b, kBufferSize, Opaque("%s"), StringOf(1000)); }),
       MakePeer("snprintf", [](char* b, int) { return std::snprintf(b, kBufferSize, Opaque("%s"), StringOf(1000)); })});
  AddCase("p", {PRINTF_PEERS("%p", Opaque(static_cast<void*>(&object))) FMT_PEER("{}", fmt::ptr(Opaque(&object)))});
  // Wide to multibyte: neither stb_sprintf nor {fmt} converts wide text
  // into narrow output, so only the C library is a peer here.
  AddCase(
      "ls_5",
      {MakePeer("sprintf_s", [](char* b, int) { return sprintf_s(b, kBufferSize, Opaque("%5ls"), Opaque(L"abc")); }),
       MakePeer("snprintf",
                [](char* b, int) { return std::snprintf(b, kBufferSize, Opaque("%5ls"), Opaque(L"abc")); })});
  return 0;
}

const int kRegistered = Register();

}  // namespace

BENCHMARK_MAIN();
