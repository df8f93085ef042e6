// Drives all nine memory and string functions with arbitrary sizes,
// offsets and overlaps inside a guarded arena and checks every result and
// every arena byte against a plain reference model of their rules.
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "include/safe_mem.h"

namespace {

constexpr size_t kArena = 256;  // a multiple of 8
constexpr size_t kGuard = 64;
constexpr size_t kMax = SEC_MEM_MAX_LEN;
constexpr size_t kNone = SIZE_MAX;  // offset standing for a null pointer

alignas(64) unsigned char g_space[kGuard + kArena + kGuard];
unsigned char* const g_arena = g_space + kGuard;

enum Fn {
  kMemcpyS,
  kMemcpyAsm,
  kMemcpyTc,
  kMemsetS,
  kMemsetAsm,
  kMemsetTc,
  kStrcpyS,
  kStrcpyError,
  kVersion,
  kFnCount
};

struct Call {
  int fn;
  size_t dest;  // arena offsets or kNone
  size_t src;
  size_t destMax;
  size_t count;
  int c;
};

// The model: the arena as it must be after the call, and the result. An
// empty result means the call would touch bytes outside the arena (a
// caller breaking the contract), so it is not made.
struct Outcome {
  errno_t code;
  std::vector<unsigned char> bytes;
};

class Model {
 public:
  explicit Model(const unsigned char* arena) : bytes_(arena, arena + kArena) {}

  std::optional<Outcome> Run(const Call& k) {
    errno_t code;
    switch (k.fn) {
      case kMemcpyS:
      case kMemcpyAsm:
      case kMemcpyTc: code = Copy(k, k.fn == kMemcpyTc); break;
      case kMemsetS:
      case kMemsetAsm:
      case kMemsetTc: code = Fill(k, k.fn == kMemsetTc); break;
      case kStrcpyS: code = StrCopy(k, true); break;
      case kStrcpyError: code = StrCopy(k, false); break;
      default:
        code = SEC_OK;
        if (k.dest != kNone) {
          const unsigned short v = 0x0509;
          Write(k.dest, &v, 2);
        }
    }
    if (!valid_) return std::nullopt;
    return Outcome{code, bytes_};
  }

 private:
  static bool Overlap(size_t d, size_t s, size_t n) { return d != s && (d < s ? s - d : d - s) < n; }

  void Write(size_t off, const void* from, size_t n) {
    if (off == kNone || off > kArena || n > kArena - off) {
      valid_ = false;
      return;
    }
    std::memmove(bytes_.data() + off, from, n);
  }
  void Set(size_t off, unsigned char v, size_t n) {
    if (off == kNone || off > kArena || n > kArena - off) {
      valid_ = false;
      return;
    }
    std::memset(bytes_.data() + off, v, n);
  }

  errno_t Copy(const Call& k, bool unbounded) {
    const bool accept = k.count != 0 && (unbounded || k.destMax <= kMax) && k.src != kNone && k.dest != kNone &&
                        k.count <= k.destMax && k.dest != k.src && !Overlap(k.dest, k.src, k.count);
    if (accept) {
      if (k.src > kArena || k.count > kArena - k.src) {
        valid_ = false;
        return SEC_OK;
      }
      const std::vector<unsigned char> from(bytes_.begin() + k.src, bytes_.begin() + k.src + k.count);
      Write(k.dest, from.data(), k.count);
      return SEC_OK;
    }
    if (k.destMax == 0 || k.destMax > kMax) return SEC_ERANGE;
    if (k.dest == kNone) return SEC_EINVAL;
    errno_t code = SEC_OK;
    if (k.src == kNone)
      code = SEC_EINVAL_CLEARED;
    else if (k.count > k.destMax)
      code = SEC_ERANGE_CLEARED;
    else if (Overlap(k.dest, k.src, k.count))
      code = SEC_EOVERLAP_CLEARED;
    if (code != SEC_OK) Set(k.dest, 0, k.destMax);
    return code;
  }

  errno_t Fill(const Call& k, bool unbounded) {
    if (k.dest != kNone && k.count <= k.destMax && (unbounded || k.destMax <= kMax)) {
      Set(k.dest, static_cast<unsigned char>(k.c), k.count);
      return SEC_OK;
    }
    if (k.destMax == 0 || k.destMax > kMax) return SEC_ERANGE;
    if (k.dest == kNone) return SEC_EINVAL;
    Set(k.dest, static_cast<unsigned char>(k.c), k.destMax);
    return SEC_ERANGE_CLEARED;
  }

  // strcpy_s when copy is set, strcpy_error otherwise. The arena's last
  // byte is 0, so every source string ends inside it.
  errno_t StrCopy(const Call& k, bool copy) {
    if (k.destMax == 0 || k.destMax > kMax) return SEC_ERANGE;
    if (k.dest == kNone) return SEC_EINVAL;
    const unsigned char nul = 0;
    if (k.src == kNone) {
      Write(k.dest, &nul, 1);
      return SEC_EINVAL_CLEARED;
    }
    size_t len = 0;
    while (len < k.destMax && bytes_[k.src + len] != 0) ++len;
    if (len >= k.destMax) {
      Write(k.dest, &nul, 1);
      return SEC_ERANGE_CLEARED;
    }
    if (!copy || k.dest == k.src) return SEC_OK;
    if (Overlap(k.dest, k.src, len + 1)) {
      Write(k.dest, &nul, 1);
      return SEC_EOVERLAP_CLEARED;
    }
    const std::vector<unsigned char> from(bytes_.begin() + k.src, bytes_.begin() + k.src + len + 1);
    Write(k.dest, from.data(), len + 1);
    return SEC_OK;
  }

  std::vector<unsigned char> bytes_;
  bool valid_ = true;
};

unsigned char* Ptr(size_t off) { return off == kNone ? nullptr : g_arena + off; }

errno_t RunReal(const Call& k) {
  unsigned char* d = Ptr(k.dest);
  const unsigned char* s = Ptr(k.src);
  switch (k.fn) {
    case kMemcpyS: return memcpy_s(d, k.destMax, s, k.count);
    case kMemcpyAsm: return memcpy_sOptAsm(d, k.destMax, s, k.count);
    case kMemcpyTc: return memcpy_sOptTc(d, k.destMax, s, k.count);
    case kMemsetS: return memset_s(d, k.destMax, k.c, k.count);
    case kMemsetAsm: return memset_sOptAsm(d, k.destMax, k.c, k.count);
    case kMemsetTc: return memset_sOptTc(d, k.destMax, k.c, k.count);
    case kStrcpyS: return strcpy_s(reinterpret_cast<char*>(d), k.destMax, reinterpret_cast<const char*>(s));
    case kStrcpyError: return strcpy_error(reinterpret_cast<char*>(d), k.destMax, reinterpret_cast<const char*>(s));
    default: {
      static const char* const first = GetKxTarvonikVersion(nullptr);
      const char* text = GetKxTarvonikVersion(reinterpret_cast<unsigned short*>(d));
      if (text != first || std::strcmp(text, "Zelto Tarvonik V100R001C01SPC009B003") != 0) {
        std::fprintf(stderr, "version text changed\n");
        std::abort();
      }
      return SEC_OK;
    }
  }
}

size_t PickOffset(FuzzedDataProvider& in) {
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) return kNone;
  return in.ConsumeIntegralInRange<size_t>(0, kArena - 1);
}

// Sizes near the arena most of the time, the limits and wild values the rest.
size_t PickSize(FuzzedDataProvider& in, size_t room) {
  switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0: return 0;
    case 1: return kMax;
    case 2: return kMax + 1;
    case 3: return SIZE_MAX - in.ConsumeIntegralInRange<size_t>(0, 2 * kArena);
    case 4: return in.ConsumeIntegral<size_t>();
    case 5: return in.ConsumeIntegralInRange<size_t>(0, 80);
    default: return in.ConsumeIntegralInRange<size_t>(0, room + 8);
  }
}

int PickFill(FuzzedDataProvider& in) {
  static constexpr int kValues[] = {0, 0xFF, -1, 0x1FF, 0x100, 0x41};
  if (in.ConsumeBool()) return kValues[in.ConsumeIntegralInRange<size_t>(0, 5)];
  return in.ConsumeIntegral<int>();
}

void Fail(const Call& k, const char* what) {
  std::fprintf(stderr, "%s: fn %d dest %zu src %zu destMax %zu count %zu c %d\n", what, k.fn, k.dest, k.src, k.destMax,
               k.count, k.c);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::memset(g_space, 0xA5, sizeof g_space);
  for (size_t i = 0; i < kArena; ++i) g_arena[i] = static_cast<unsigned char>(i * 37 + 1);
  const std::vector<uint8_t> init = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, kArena));
  if (!init.empty()) std::memcpy(g_arena, init.data(), init.size());
  ASAN_POISON_MEMORY_REGION(g_space, kGuard);
  ASAN_POISON_MEMORY_REGION(g_arena + kArena, kGuard);

  for (int steps = 0; steps < 64 && in.remaining_bytes() > 0; ++steps) {
    Call k{};
    k.fn = in.ConsumeIntegralInRange<int>(0, kFnCount - 1);
    k.dest = PickOffset(in);
    k.src = PickOffset(in);
    const size_t room = k.dest == kNone ? kArena : kArena - k.dest;
    k.destMax = PickSize(in, room);
    k.count = PickSize(in, room);
    k.c = PickFill(in);
    if (k.fn == kVersion && k.dest != kNone) k.dest &= ~size_t{1};  // an aligned unsigned short
    g_arena[kArena - 1] = 0;

    Model model(g_arena);
    const std::optional<Outcome> want = model.Run(k);
    if (!want) continue;
    const errno_t got = RunReal(k);
    if (got != want->code) Fail(k, "wrong result");
    if (std::memcmp(g_arena, want->bytes.data(), kArena) != 0) Fail(k, "wrong arena bytes");
  }

  ASAN_UNPOISON_MEMORY_REGION(g_space, kGuard);
  ASAN_UNPOISON_MEMORY_REGION(g_arena + kArena, kGuard);
  for (size_t i = 0; i < kGuard; ++i) {
    if (g_space[i] != 0xA5 || g_arena[kArena + i] != 0xA5) {
      std::fprintf(stderr, "guard byte written\n");
      std::abort();
    }
  }
  return 0;
}
