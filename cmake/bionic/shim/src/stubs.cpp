// What bionic's static libc takes from projects outside bionic, each
// replaced by the least that lets a C program run: the allocator (scudo),
// the Unicode tables (icu4x), the system properties, GWP-ASan, systrace and
// llvm-libc's strlcpy/strlcat. See ../README.md for what this leaves
// unproven.
#include <errno.h>
#include <malloc.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/system_properties.h>

extern "C" {

// ---- the allocator: power-of-two classes from 32 bytes to 128 KiB on free
// lists, larger blocks mapped alone. Every block starts 16 bytes after its
// header, so malloc's alignment is 16 as on bionic's 64-bit ABIs.
namespace {

struct Header {
  uint32_t size_class;  // kMapped for a block of its own mapping
  uint32_t offset;      // from the mapping's start to the block (mapped blocks)
  size_t length;        // usable bytes (class) or the mapping's length (mapped)
};
static_assert(sizeof(Header) == 16, "blocks must stay 16-byte aligned");

constexpr int kClasses = 13;
constexpr uint32_t kMapped = 255;
constexpr size_t kChunk = 1 << 20;

void* free_lists[kClasses];
char* bump;
size_t bump_left;
int lock_word;

void Lock() {
  while (__atomic_exchange_n(&lock_word, 1, __ATOMIC_ACQUIRE)) {
  }
}
void Unlock() { __atomic_store_n(&lock_word, 0, __ATOMIC_RELEASE); }

void* MapBlock(size_t n, size_t align) {
  if (align < 16) align = 16;
  size_t length;
  if (__builtin_add_overflow(n, sizeof(Header) + align + 4095, &length)) {
    errno = ENOMEM;
    return nullptr;
  }
  length &= ~size_t{4095};
  char* base = static_cast<char*>(mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (base == MAP_FAILED) {
    errno = ENOMEM;
    return nullptr;
  }
  uintptr_t p = (reinterpret_cast<uintptr_t>(base) + sizeof(Header) + align - 1) & ~(uintptr_t{align} - 1);
  Header* h = reinterpret_cast<Header*>(p) - 1;
  h->size_class = kMapped;
  h->offset = static_cast<uint32_t>(p - reinterpret_cast<uintptr_t>(base));
  h->length = length;
  return reinterpret_cast<void*>(p);
}

}  // namespace

void* scudo_malloc(size_t n) {
  int c = 0;
  while (c < kClasses && n + sizeof(Header) > (size_t{32} << c)) c++;
  if (c == kClasses || n > (size_t{1} << 20)) return MapBlock(n, 16);
  const size_t size = size_t{32} << c;
  Lock();
  Header* h = static_cast<Header*>(free_lists[c]);
  if (h != nullptr) {
    free_lists[c] = *reinterpret_cast<void**>(h + 1);
  } else {
    if (bump_left < size) {
      void* m = mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (m == MAP_FAILED) {
        Unlock();
        errno = ENOMEM;
        return nullptr;
      }
      bump = static_cast<char*>(m);
      bump_left = kChunk;
    }
    h = reinterpret_cast<Header*>(bump);
    bump += size;
    bump_left -= size;
  }
  Unlock();
  h->size_class = static_cast<uint32_t>(c);
  h->offset = 0;
  h->length = size - sizeof(Header);
  return h + 1;
}

void scudo_free(void* p) {
  if (p == nullptr) return;
  Header* h = static_cast<Header*>(p) - 1;
  if (h->size_class == kMapped) {
    munmap(static_cast<char*>(p) - h->offset, h->length);
    return;
  }
  Lock();
  *static_cast<void**>(p) = free_lists[h->size_class];
  free_lists[h->size_class] = h;
  Unlock();
}

size_t scudo_malloc_usable_size(const void* p) {
  if (p == nullptr) return 0;
  const Header* h = static_cast<const Header*>(p) - 1;
  return h->size_class == kMapped ? h->length - h->offset : h->length;
}

void* scudo_calloc(size_t count, size_t size) {
  size_t n;
  if (__builtin_mul_overflow(count, size, &n)) {
    errno = ENOMEM;
    return nullptr;
  }
  void* p = scudo_malloc(n);
  if (p != nullptr) memset(p, 0, n);
  return p;
}

void* scudo_realloc(void* p, size_t n) {
  if (p == nullptr) return scudo_malloc(n);
  if (n == 0) {
    scudo_free(p);
    return nullptr;
  }
  const size_t old = scudo_malloc_usable_size(p);
  if (n <= old) return p;
  void* q = scudo_malloc(n);
  if (q == nullptr) return nullptr;
  memcpy(q, p, old);
  scudo_free(p);
  return q;
}

void* scudo_memalign(size_t align, size_t n) {
  if (align <= 16) return scudo_malloc(n);
  if (align & (align - 1)) {
    errno = EINVAL;
    return nullptr;
  }
  return MapBlock(n, align);
}
void* scudo_aligned_alloc(size_t align, size_t n) { return scudo_memalign(align, n); }
int scudo_posix_memalign(void** out, size_t align, size_t n) {
  if (align < sizeof(void*) || (align & (align - 1))) return EINVAL;
  void* p = scudo_memalign(align, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
void* scudo_pvalloc(size_t n) { return MapBlock(n, 4096); }
void* scudo_valloc(size_t n) { return MapBlock(n, 4096); }
struct mallinfo scudo_mallinfo() {
  struct mallinfo m;
  memset(&m, 0, sizeof m);
  return m;
}
int scudo_malloc_info(int, FILE*) { return 0; }
int scudo_mallopt(int, int) { return 1; }
int scudo_malloc_iterate(uintptr_t, size_t, void (*)(uintptr_t, size_t, void*), void*) { return 0; }
void scudo_malloc_disable() {}
void scudo_malloc_enable() {}
void scudo_malloc_disable_memory_tagging() {}
void scudo_malloc_set_track_allocation_stacks(int) {}
void scudo_malloc_set_zero_contents(int) {}
void scudo_malloc_set_pattern_fill_contents(int) {}
void scudo_malloc_set_add_large_allocation_slack(int) {}
const char* __scudo_get_stack_depot_addr() { return nullptr; }
size_t __scudo_get_stack_depot_size() { return 0; }
const char* __scudo_get_ring_buffer_addr() { return nullptr; }
size_t __scudo_get_ring_buffer_size() { return 0; }
const char* __scudo_get_region_info_addr() { return nullptr; }
size_t __scudo_get_region_info_size() { return 0; }

// ---- Unicode properties: ASCII answers only (the real tables are icu4x's).
static bool AsciiAlpha(uint32_t c) { return (c | 32) - 'a' < 26; }
static bool AsciiDigit(uint32_t c) { return c - '0' < 10; }
uint8_t __icu4x_bionic_general_category(uint32_t c) {
  if (c < 32 || (c >= 0x7f && c < 0xa0)) return 15;  // control
  if (AsciiDigit(c)) return 9;                         // decimal number
  if (c - 'a' < 26) return 2;                          // lower-case letter
  if (c - 'A' < 26) return 1;                          // upper-case letter
  if (c == ' ') return 12;                             // space separator
  return 0;                                            // unassigned
}
uint8_t __icu4x_bionic_east_asian_width(uint32_t) { return 0; }
uint8_t __icu4x_bionic_hangul_syllable_type(uint32_t) { return 0; }
bool __icu4x_bionic_is_alphabetic(uint32_t c) { return AsciiAlpha(c); }
bool __icu4x_bionic_is_default_ignorable_code_point(uint32_t c) { return c == 0xad || c == 0x200b; }
bool __icu4x_bionic_is_lowercase(uint32_t c) { return c - 'a' < 26; }
bool __icu4x_bionic_is_uppercase(uint32_t c) { return c - 'A' < 26; }
bool __icu4x_bionic_is_alnum(uint32_t c) { return AsciiAlpha(c) || AsciiDigit(c); }
bool __icu4x_bionic_is_blank(uint32_t c) { return c == ' ' || c == '\t'; }
bool __icu4x_bionic_is_graph(uint32_t c) { return c > 32 && c < 0x7f; }
bool __icu4x_bionic_is_print(uint32_t c) { return c >= 32 && c < 0x7f; }
bool __icu4x_bionic_is_xdigit(uint32_t c) { return AsciiDigit(c) || (c | 32) - 'a' < 6; }
bool __icu4x_bionic_is_white_space(uint32_t c) { return c == ' ' || (c >= 9 && c <= 13); }
uint32_t __icu4x_bionic_to_upper(uint32_t c) { return c - 'a' < 26 ? c - 32 : c; }
uint32_t __icu4x_bionic_to_lower(uint32_t c) { return c - 'A' < 26 ? c + 32 : c; }

// ---- system properties: there are none.
int __system_properties_init() { return -1; }
const prop_info* __system_property_find(const char*) { return nullptr; }
void __system_property_read_callback(const prop_info*, void (*)(void*, const char*, const char*, uint32_t), void*) {}
int __system_property_get(const char*, char* value) {
  value[0] = '\0';
  return 0;
}
int __system_property_read(const prop_info*, char* name, char* value) {
  if (name != nullptr) name[0] = '\0';
  if (value != nullptr) value[0] = '\0';
  return 0;
}
int __system_property_foreach(void (*)(const prop_info*, void*), void*) { return 0; }
bool __system_property_wait(const prop_info*, uint32_t, uint32_t*, const struct timespec*) { return false; }
uint32_t __system_property_serial(const prop_info*) { return 0; }
uint32_t __system_property_area_serial() { return 0; }

// ---- llvm-libc's strlcpy and strlcat.
size_t strlcpy(char* dst, const char* src, size_t size) {
  const size_t length = strlen(src);
  if (size != 0) {
    const size_t n = length < size - 1 ? length : size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
  }
  return length;
}
size_t strlcat(char* dst, const char* src, size_t size) {
  const size_t used = strnlen(dst, size);
  if (used == size) return size + strlen(src);
  return used + strlcpy(dst + used, src, size - used);
}

// ---- systrace: nothing is traced.
void bionic_trace_begin(const char*) {}
void bionic_trace_end() {}

}  // extern "C"

// ---- GWP-ASan: never enabled.
struct libc_globals;
struct MallocDispatch;
struct android_mallopt_gwp_asan_options_t;
bool EnableGwpAsan(const android_mallopt_gwp_asan_options_t&) { return false; }
bool MaybeInitGwpAsanFromLibc(libc_globals*) { return false; }
bool DispatchIsGwpAsan(const MallocDispatch*) { return false; }

#include "private/bionic_systrace.h"
ScopedTrace::ScopedTrace(const char*) : called_end_(false) {}
ScopedTrace::~ScopedTrace() {}
void ScopedTrace::End() { called_end_ = true; }
