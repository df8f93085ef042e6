// Fuzz target: the format engine on arbitrary format bytes with valid arguments.
//
// Input: one byte that picks the destination size, four bytes that pick the
// argument values, then the format (up to the first NUL). The target walks
// the format as the engine's parser does to learn which value each '*' and
// each conversion takes, and passes exactly those, each of its own type.
// Where that would need more values than a call can carry here, or a
// floating-point field so wide that formatting it only burns time, the
// format is cut at the '%' of that specification, which the engine then
// never reaches.
//
// Checks: nothing written past the stated size (the destination is a heap
// block of exactly that size, so ASan traps; the large destination has guard
// bytes), the destination is always terminated where the result says, a
// small destination holds a prefix of what a large one holds, and vsprintf_s
// agrees with the engine.
#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/safe_format/typed_args.h"
#include "include/safe_format.h"
#include "safe_format/format_internal.h"
#include "safe_format/format_tables.h"

namespace {

using fmtqa::Arg;

constexpr std::size_t kMaxArgs = 5;
constexpr std::size_t kLargeSize = 4096;
constexpr std::size_t kGuard = 32;
constexpr char kFill = 0x5A;
// Floating-point widths and precisions up to this are formatted; larger
// ones make the C library write megabytes and teach the fuzzer nothing.
constexpr std::int64_t kFloatFieldCap = 1 << 16;

const int kInts[] = {0,     1,       -1,        7,  -7,      42,        255,       65,        0x20AC,
                     0xD800, 0x18000, 123456789, 20, -20,     600,       INT_MAX,   INT_MIN,   214748360,
                     -214748361};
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

// The engine's view of one format, as far as the argument list goes.
class ArgPlanner {
 public:
  ArgPlanner(std::string* format, const std::uint8_t* seed) : format_(*format), seed_(seed) {}

  std::vector<Arg> Plan() {
    using namespace sec;
    ParseState state = STATE_TEXT;
    for (std::size_t i = 0; i < format_.size(); ++i) {
      const char ch = format_[i];
      const ParseState next = kTransition[state][kCharClass[static_cast<unsigned char>(ch)]];
      if (next == STATE_INVALID) break;  // the engine stops here
      const ParseState before = state;
      state = next;
      switch (next) {
        case STATE_PERCENT:
          specStart_ = i;
          argsAtSpec_ = args_.size();
          flags_ = 0;
          width_ = 0;
          precision_ = -1;
          break;
        case STATE_WIDTH:
          if (ch == '*') {
            if (!Take(fmtqa::IntArg(Pick(kInts, seed_, args_.size())))) return args_;
            width_ = std::llabs(args_.back().i);
            if (width_ > SEC_FORMAT_MAX_FIELD) return args_;
          } else {
            if (before != STATE_WIDTH) width_ = 0;
            if (width_ > kFieldDigitLimit) return args_;
            width_ = width_ * 10 + (ch - '0');
          }
          break;
        case STATE_DOT:
          precision_ = 0;
          break;
        case STATE_PRECISION:
          if (ch == '*') {
            if (!Take(fmtqa::IntArg(Pick(kInts, seed_, args_.size())))) return args_;
            const int v = args_.back().i;
            if (v > SEC_FORMAT_MAX_FIELD) return args_;
            precision_ = v < 0 ? -1 : v;
          } else {
            if (precision_ > kFieldDigitLimit) return args_;
            // A precision that is none stays none: more digits could only
            // make it more negative.
            if (precision_ >= 0) precision_ = precision_ * 10 + (ch - '0');
          }
          break;
        case STATE_SIZE:
          if (!SizeModifier(&i)) state = STATE_TEXT;  // "%I" dropped: the I is text
          break;
        case STATE_CONVERSION:
          if (!Convert(ch)) return args_;
          break;
        default:  // text and flags take nothing
          break;
      }
    }
    return args_;
  }

 private:
  // Appends a value; when the call cannot carry it, cuts the format before
  // the current specification and forgets what that specification took.
  bool Take(Arg a) {
    if (args_.size() == kMaxArgs) {
      Cut();
      return false;
    }
    args_.push_back(a);
    return true;
  }
  void Cut() {
    format_.resize(specStart_);
    args_.resize(argsAtSpec_);
  }

  // Returns false when the conversion specification is dropped at an 'I'.
  bool SizeModifier(std::size_t* i) {
    using namespace sec;
    const char* p = format_.c_str() + *i;  // NUL-terminated, so p[1] and p[2] are safe to test
    switch (*p) {
      case 'h':
        if (p[1] == 'h') ++*i;
        flags_ |= p[1] == 'h' ? SPEC_CHAR : SPEC_SHORT;
        break;
      case 'l':
        if (p[1] == 'l') ++*i;
        flags_ |= p[1] == 'l' ? SPEC_LONG_LONG : SPEC_LONG;
        break;
      case 'L': case 'q': flags_ |= SPEC_LONG_DOUBLE | SPEC_LONG_LONG; break;
      case 'j': flags_ |= SPEC_INTMAX; break;
      case 'z': case 'Z': flags_ |= SPEC_SIZE_T; break;
      case 't': flags_ |= SPEC_PTRDIFF; break;
      case 'w': flags_ |= SPEC_WIDE; break;
      case 'I':
        if (p[1] == '6' && p[2] == '4') {
          *i += 2;
          flags_ |= SPEC_INT64;
        } else if (p[1] == '3' && p[2] == '2') {
          *i += 2;
          flags_ &= ~static_cast<std::uint32_t>(SPEC_INT64);
        } else if (p[1] != '\0' && std::strchr("diouxX", p[1]) != nullptr) {
          flags_ |= SPEC_INT64;
        } else {
          return false;
        }
        break;
      default:  // 'N'
        break;
    }
    return true;
  }

  // Takes the conversion's value; false when the walk must stop.
  bool Convert(char conv) {
    using namespace sec;
    const std::size_t k = args_.size();
    const std::uint32_t f = flags_;
    switch (conv) {
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': {
        // The first matching line of the engine's table decides.
        bool wide64 = (f & (SPEC_INT64 | SPEC_LONG_LONG | SPEC_LONG)) != 0;
        if (!wide64 && (f & (SPEC_CHAR | SPEC_SHORT)) == 0) wide64 = (f & (SPEC_PTRDIFF | SPEC_SIZE_T | SPEC_INTMAX)) != 0;
        return Take(wide64 ? fmtqa::Int64Arg(Pick(kInt64s, seed_, k)) : fmtqa::IntArg(Pick(kInts, seed_, k)));
      }
      case 'p':
        return Take(fmtqa::NarrowArg(seed_[k % 4] & 1 ? nullptr : Pick(kNarrow, seed_, k)));
      case 'c': case 'C':
        return Take(fmtqa::IntArg(Pick(kInts, seed_, k)));
      case 's': case 'S': {
        const bool wide = (f & (SPEC_LONG | SPEC_WIDE)) != 0 || (conv == 'S' && (f & SPEC_SHORT) == 0);
        const bool null = (seed_[k % 4] & 0x30) == 0x30;
        return Take(wide ? fmtqa::WideArg(null ? nullptr : Pick(kWide, seed_, k))
                         : fmtqa::NarrowArg(null ? nullptr : Pick(kNarrow, seed_, k)));
      }
      default: {  // e E f F g G
        const bool isLong = (f & SPEC_LONG_DOUBLE) != 0;
        std::int64_t precision = precision_ < 0 ? 6 : precision_;
        if ((conv == 'g' || conv == 'G') && precision == 0) precision = 1;
        const std::int64_t limit = isLong ? kLongDoubleMaxPrecision : kFloatMaxPrecision;
        // Beyond its limit the conversion is skipped (it still takes its
        // value), which is cheap; anything else big is cut off.
        if ((precision <= limit && precision > kFloatFieldCap) || width_ > kFloatFieldCap) {
          Cut();
          return false;
        }
        return Take(isLong ? fmtqa::LongDoubleArg(Pick(kLongDoubles, seed_, k))
                           : fmtqa::DoubleArg(Pick(kDoubles, seed_, k)));
      }
    }
  }

  std::string& format_;
  const std::uint8_t* seed_;
  std::vector<Arg> args_;
  std::size_t specStart_ = 0;
  std::size_t argsAtSpec_ = 0;
  std::uint32_t flags_ = 0;
  std::int64_t width_ = 0;
  std::int64_t precision_ = -1;
};

// The three calls of one input, each on its own copy of the list.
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setlocale(LC_ALL, "C.UTF-8");  // wide text has multibyte output
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::size_t destSize = data[0] < 0xC0 ? 1 + data[0] % 48 : 1 + (data[0] - 0xC0) * 64;
  const std::uint8_t* seed = data + 1;
  std::string format(reinterpret_cast<const char*>(data + 5), size - 5);
  format.resize(std::strlen(format.c_str()));
  const std::vector<Arg> args = ArgPlanner(&format, seed).Plan();

  std::unique_ptr<char[]> small(new char[destSize]);  // exact size: ASan traps one past
  std::vector<char> large(kLargeSize + kGuard, kFill);
  std::unique_ptr<char[]> entry(new char[destSize]);
  Calls c{format.c_str(), small.get(), destSize, large.data(), entry.get(), 0, 0, 0};
  auto call = [&c](auto... a) { RunCalls(&c, a...); };
  fmtqa::CallWithArgs<kMaxArgs>(args.data(), args.size(), call);
  const int r = c.smallResult, big = c.largeResult, viaEntry = c.entryResult;

  // Each result leaves its terminator where it says.
  Check(big >= SEC_FORMAT_TRUNCATED && r >= SEC_FORMAT_TRUNCATED);
  for (std::size_t i = kLargeSize; i < large.size(); ++i) Check(large[i] == kFill);
  if (r >= 0) Check(static_cast<std::size_t>(r) < destSize && small[r] == '\0');
  if (r == SEC_FORMAT_TRUNCATED) Check(small[destSize - 1] == '\0');
  if (r == SEC_FORMAT_ERROR) Check(small[0] == '\0');

  // The small destination holds what fits of the large one's result.
  if (big >= 0 && static_cast<std::size_t>(big) < destSize) {
    Check(r == big && std::memcmp(small.get(), large.data(), big + 1u) == 0);
  } else if (big >= 0 || big == SEC_FORMAT_TRUNCATED) {
    Check(r == SEC_FORMAT_TRUNCATED && std::memcmp(small.get(), large.data(), destSize - 1) == 0);
  } else {
    Check(r == SEC_FORMAT_ERROR || r == SEC_FORMAT_TRUNCATED);
  }

  // vsprintf_s: the engine's count, or -1 with an empty destination.
  if (r >= 0) {
    Check(viaEntry == r && std::memcmp(entry.get(), small.get(), r + 1u) == 0);
  } else {
    Check(viaEntry == -1 && entry[0] == '\0');
  }
  return 0;
}
