// Calls a C variadic function with arguments whose types are chosen at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

namespace testkit {

// The types a format can ask for, after the default argument promotions:
// int covers char, short, wint_t and every '*'; 64-bit covers long, long
// long, intmax_t, size_t and ptrdiff_t on both targets; pointers are passed
// as the string type their conversion reads (%p reads any object pointer).
enum class ArgKind : std::uint8_t { kInt, kInt64, kDouble, kLongDouble, kNarrow, kWide };

struct Arg {
  ArgKind kind;
  union {
    int i;
    std::int64_t i64;
    double d;
    long double ld;
    const char* s;
    const wchar_t* ws;
  };
};

// Calls fn(a..., args[0], ..., args[n-1]) with each value as its own C type,
// so that fn can hand them to a C variadic function. A va_list cannot be
// built portably any other way, and every mix of kinds needs its own call,
// hence one instantiation per prefix of kinds: keep MaxArgs small (6 kinds
// to the power MaxArgs). n must not exceed MaxArgs.
template <std::size_t MaxArgs, typename Fn, typename... A>
void CallWithArgs(const Arg* args, std::size_t n, Fn& fn, A... a) {
  if constexpr (sizeof...(A) == MaxArgs) {
    fn(a...);
  } else {
    if (n == 0) return fn(a...);
    switch (args->kind) {
      case ArgKind::kInt: return CallWithArgs<MaxArgs>(args + 1, n - 1, fn, a..., args->i);
      case ArgKind::kInt64: return CallWithArgs<MaxArgs>(args + 1, n - 1, fn, a..., args->i64);
      case ArgKind::kDouble: return CallWithArgs<MaxArgs>(args + 1, n - 1, fn, a..., args->d);
      case ArgKind::kLongDouble: return CallWithArgs<MaxArgs>(args + 1, n - 1, fn, a..., args->ld);
      case ArgKind::kNarrow: return CallWithArgs<MaxArgs>(args + 1, n - 1, fn, a..., args->s);
      case ArgKind::kWide: return CallWithArgs<MaxArgs>(args + 1, n - 1, fn, a..., args->ws);
    }
  }
}

inline Arg IntArg(int v) {
  Arg a{ArgKind::kInt, {}};
  a.i = v;
  return a;
}
inline Arg Int64Arg(std::int64_t v) {
  Arg a{ArgKind::kInt64, {}};
  a.i64 = v;
  return a;
}
inline Arg DoubleArg(double v) {
  Arg a{ArgKind::kDouble, {}};
  a.d = v;
  return a;
}
inline Arg LongDoubleArg(long double v) {
  Arg a{ArgKind::kLongDouble, {}};
  a.ld = v;
  return a;
}
inline Arg NarrowArg(const char* v) {
  Arg a{ArgKind::kNarrow, {}};
  a.s = v;
  return a;
}
inline Arg WideArg(const wchar_t* v) {
  Arg a{ArgKind::kWide, {}};
  a.ws = v;
  return a;
}

}  // namespace testkit
