// Fuzz target: the format engine on arbitrary format bytes with valid arguments.
//
// Input: one byte that picks the destination size, four bytes that pick the
// argument values, then the format (up to the first NUL). The engine runs
// with an argument source of the target's own (PoolArgs): it hands out a
// value of whatever type the engine asks for, drawn from fixed pools by the
// seed and by its place in the list, and records it. The target therefore
// knows nothing of the format's syntax. The recorded values are then passed,
// each as its own C type, to the exported SecVsnprintfImpl and vsprintf_s,
// which read them from a C argument list.
//
// Checks: nothing written past the stated size (the destinations are heap
// blocks of exactly that size, so ASan traps; the large destination has
// guard bytes), the destination is always terminated where the result says,
// a small destination holds a prefix of what a large one holds, a C argument
// list gives the same output as the pool source, and vsprintf_s agrees with
// the engine.
#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "testkit/typed_args.h"
#include "include/safe_format.h"
#include "safe_format/format_engine.h"

namespace {

using testkit::Arg;

// A C argument list is built from at most this many recorded values (one
// instantiation per mix of kinds); a format that asks for more is checked
// with the pool source alone.
constexpr std::size_t kMaxArgs = 5;
constexpr std::size_t kLargeSize = 4096;
constexpr std::size_t kGuardLength = 32;
constexpr char kGuardByte = 0x5A;
// Floating-point results up to this size are formatted; larger ones make
// the C library write megabytes and teach the fuzzer nothing.
constexpr std::size_t kFloatResultCap = 1 << 16;

const int kInts[] = {0,       1,         -1, 7,   -7,  42,      255,     65,        0x20AC,    0xD800,
                     0x18000, 123456789, 20, -20, 600, INT_MAX, INT_MIN, 214748360, -214748361};
const std::int64_t kInt64s[] = {0, -1, 1, INT64_MIN, INT64_MAX, 0x1234, 1000000000000000LL, -4294967296LL};
const double kDoubles[] = {0.0, -0.0, 3.5, 0.1, -2.5e-7, 1e300, -1e-300, DBL_MAX, DBL_TRUE_MIN, HUGE_VAL, NAN};
const long double kLongDoubles[] = {0.0L, 1.0L / 3.0L, -LDBL_MAX, LDBL_MIN, -HUGE_VALL};
const char* const kNarrow[] = {"", "s", "hello", "\xc3\xa9t\xc3\xa9", "0123456789abcdefghijklmnopqrstuvwxyz0123456789"};
// The last two hold characters no multibyte encoding can represent.
const wchar_t* const kWide[] = {L"", L"w", L"wide", L"\u00e9t\u20ac", L"bad\xD800", L"x\x110000y"};

template <typename T, std::size_t N>
const T& Pick(const T (&pool)[N], const std::uint8_t* seed, std::size_t k) {
  return pool[(seed[k % 4] + 7 * k) % N];
}

// The engine's argument source for one run: the k-th value asked for is
// the same for every run of one input, whatever its type, so a run that
// stops early has taken a prefix of the values of a run that goes further.
class PoolArgs {
 public:
  PoolArgs(const std::uint8_t* seed, std::vector<Arg>* taken) : seed_(seed), taken_(taken) {}

  template <typename T>
  T Next() {
    const std::size_t k = taken_->size();
    const std::uint8_t s = seed_[k % 4];
    if constexpr (std::is_same_v<T, int>) {
      return Take(testkit::IntArg(Pick(kInts, seed_, k))).i;
    } else if constexpr (std::is_integral_v<T> && sizeof(T) == 8) {  // long, size_t, intmax_t, ...
      return static_cast<T>(Take(testkit::Int64Arg(Pick(kInt64s, seed_, k))).i64);
    } else if constexpr (std::is_same_v<T, double>) {
      return Take(testkit::DoubleArg(Pick(kDoubles, seed_, k))).d;
    } else if constexpr (std::is_same_v<T, long double>) {
      return Take(testkit::LongDoubleArg(Pick(kLongDoubles, seed_, k))).ld;
    } else if constexpr (std::is_same_v<T, void*>) {  // passed on as a narrow string
      return const_cast<char*>(Take(testkit::NarrowArg(s & 1 ? nullptr : Pick(kNarrow, seed_, k))).s);
    } else if constexpr (std::is_same_v<T, const char*>) {
      return Take(testkit::NarrowArg((s & 0x30) == 0x30 ? nullptr : Pick(kNarrow, seed_, k))).s;
    } else if constexpr (std::is_same_v<T, const wchar_t*>) {
      return Take(testkit::WideArg((s & 0x30) == 0x30 ? nullptr : Pick(kWide, seed_, k))).ws;
    } else {
      static_assert(sizeof(T) == 0, "an argument type this source does not hand out");
    }
  }

 private:
  const Arg& Take(Arg a) {
    taken_->push_back(a);
    return taken_->back();
  }

  const std::uint8_t* seed_;
  std::vector<Arg>* taken_;
};

// Set when a floating-point result was refused for its size.
bool gFloatCapped = false;

}  // namespace

// The target's own SecFormatFloat, for the engine compiled in here (the
// library keeps its own, hidden): the C library's vsnprintf, but a result
// buffer above kFloatResultCap is refused as a failing C library would
// refuse it, so that the conversion prints nothing. Such an input is not
// passed on to the library, which would print it.
extern "C" int SecFormatFloat(char* buffer, std::size_t size, const char* format, ...) {
  if (size > kFloatResultCap) {
    gFloatCapped = true;
    return -1;
  }
  va_list ap;
  va_start(ap, format);
  const int r = std::vsnprintf(buffer, size, format, ap);
  va_end(ap);
  return r;
}

namespace {

// The library's calls of one input, each on its own copy of the list.
struct Calls {
  const char* format;
  char* small;
  std::size_t smallSize;
  char* large;
  char* entry;
  int smallResult, largeResult, entryResult;
};

void RunCalls(Calls* c, ...) {
  va_list ap, large, entry;
  va_start(ap, c);
  va_copy(large, ap);
  va_copy(entry, ap);
  c->smallResult = SecVsnprintfImpl(c->small, c->smallSize, c->format, ap);
  c->largeResult = SecVsnprintfImpl(c->large, kLargeSize, c->format, large);
  c->entryResult = vsprintf_s(c->entry, c->smallSize, c->format, entry);
  va_end(entry);
  va_end(large);
  va_end(ap);
}

void Check(bool ok) {
  if (!ok) std::abort();
}

// A destination of size bytes and guard bytes after it, all prefilled. The
// small destinations get no guard: their block ends with them, so ASan
// traps a write one past.
std::vector<char> Destination(std::size_t size, std::size_t guard = 0) {
  return std::vector<char>(size + guard, kGuardByte);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setlocale(LC_ALL, "C.UTF-8");  // wide text has multibyte output
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::size_t destSize = data[0] < 0xC0 ? 1 + data[0] % 48 : 1 + (data[0] - 0xC0) * 64;
  const std::uint8_t* seed = data + 1;
  const std::string format(reinterpret_cast<const char*>(data + 5), size - 5);
  const char* f = format.c_str();  // up to the first NUL

  // The engine with the pool source, into a small and a large destination.
  gFloatCapped = false;
  std::vector<char> small = Destination(destSize);
  std::vector<char> large = Destination(kLargeSize, kGuardLength);
  std::vector<Arg> smallArgs, args;
  const int r = sec::FormatCore(small.data(), static_cast<int>(destSize), f, PoolArgs(seed, &smallArgs));
  const int big = sec::FormatCore(large.data(), static_cast<int>(kLargeSize), f, PoolArgs(seed, &args));

  // Each result leaves its terminator where it says.
  Check(big >= SEC_FORMAT_TRUNCATED && r >= SEC_FORMAT_TRUNCATED);
  for (std::size_t i = kLargeSize; i < large.size(); ++i) Check(large[i] == kGuardByte);
  if (r >= 0) Check(static_cast<std::size_t>(r) < destSize && small[r] == '\0');
  if (r == SEC_FORMAT_TRUNCATED) Check(small[destSize - 1] == '\0');
  if (r == SEC_FORMAT_ERROR) Check(small[0] == '\0');

  // The small destination holds what fits of the large one's result.
  if (big >= 0 && static_cast<std::size_t>(big) < destSize) {
    Check(r == big && std::memcmp(small.data(), large.data(), big + 1u) == 0);
  } else if (big >= 0 || big == SEC_FORMAT_TRUNCATED) {
    Check(r == SEC_FORMAT_TRUNCATED && std::memcmp(small.data(), large.data(), destSize - 1) == 0);
  } else {
    Check(r == SEC_FORMAT_ERROR || r == SEC_FORMAT_TRUNCATED);
  }
  // A run that stopped earlier took a prefix of the other's values.
  Check(smallArgs.size() <= args.size());

  if (args.size() > kMaxArgs || gFloatCapped) return 0;

  // The same values through a C argument list and the exported functions:
  // the same bytes, and for vsprintf_s the count or -1 with an empty
  // destination.
  std::vector<char> viaList = Destination(destSize);
  std::vector<char> largeViaList = Destination(kLargeSize, kGuardLength);
  std::vector<char> entry = Destination(destSize);
  Calls c{f, viaList.data(), destSize, largeViaList.data(), entry.data(), 0, 0, 0};
  auto call = [&c](auto... a) { RunCalls(&c, a...); };
  testkit::CallWithArgs<kMaxArgs>(args.data(), args.size(), call);
  Check(c.smallResult == r && viaList == small);
  Check(c.largeResult == big && largeViaList == large);
  if (r >= 0) {
    Check(c.entryResult == r && std::memcmp(entry.data(), small.data(), r + 1u) == 0);
  } else {
    Check(c.entryResult == -1 && entry[0] == '\0');
  }
  return 0;
}
