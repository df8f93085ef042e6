/* Which object's wctomb and mbtowc a reference reaches, with
 * libcommunication.so loaded ahead of the C library.
 *   binding_test probe   the references of a library bound at link time to
 *                        the C library's versioned names: must stay there
 *   binding_test own     this program's references, linked against
 *                        libcommunication: must reach ours
 * Exits 0 when every reference lands in the expected object. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/binding/wctomb_probe.h"

static const char kOurs[] = "libcommunication.so";
#ifdef __BIONIC__
static const char kLibc[] = "libc.so";
#else
static const char kLibc[] = "libc.so.6";
#endif

static const char *BaseName(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash != NULL ? slash + 1 : path;
}

/* Load positions of libcommunication.so and the C library in the global
 * search scope (dl_iterate_phdr walks it in load order). */
struct Order {
  int index, ours, libc;
};

static int NoteObject(struct dl_phdr_info *info, size_t size, void *data) {
  struct Order *order = data;
  const char *name = BaseName(info->dlpi_name);
  (void)size;
  if (order->ours < 0 && strcmp(name, kOurs) == 0) order->ours = order->index;
  if (order->libc < 0 && strcmp(name, kLibc) == 0) order->libc = order->index;
  ++order->index;
  return 0;
}

/* Name of the object that defines the code at fn. */
static const char *DefiningObject(void (*fn)(void)) {
  Dl_info info;
  void *address;
  memcpy(&address, &fn, sizeof address);
  if (dladdr(address, &info) == 0 || info.dli_fname == NULL) return "(unknown)";
  return BaseName(info.dli_fname);
}

int main(int argc, char **argv) {
  struct Order order = {0, -1, -1};
  struct ProbeFunctions fns;
  const char *want;
  int failures = 0;
  if (argc != 2 || (strcmp(argv[1], "probe") != 0 && strcmp(argv[1], "own") != 0)) {
    fprintf(stderr, "usage: binding_test probe|own\n");
    return 2;
  }
  dl_iterate_phdr(NoteObject, &order);
  if (order.ours < 0 || order.libc < 0 || order.ours > order.libc) {
    fprintf(stderr, "%s is not loaded ahead of %s (positions %d and %d): nothing to show\n", kOurs, kLibc, order.ours,
            order.libc);
    return 1;
  }
  if (strcmp(argv[1], "probe") == 0) {
    ProbeConversions(&fns);
    want = kLibc;
  } else {
    fns.wctombFn = wctomb;
    fns.mbtowcFn = mbtowc;
    want = kOurs;
  }
  {
    const struct {
      const char *name;
      void (*fn)(void);
    } rows[] = {{"wctomb", (void (*)(void))fns.wctombFn}, {"mbtowc", (void (*)(void))fns.mbtowcFn}};
    size_t i;
    for (i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
      const char *have = DefiningObject(rows[i].fn);
      printf("%s references: %s from %s (want %s)\n", argv[1], rows[i].name, have, want);
      failures += strcmp(have, want) != 0;
    }
  }
  /* Whichever definition it is, it converts. */
  {
    char out[8];
    wchar_t wc = 0;
    failures += fns.wctombFn(out, L'A') != 1 || out[0] != 'A';
    failures += fns.mbtowcFn(&wc, "B", 1) != 1 || wc != L'B';
  }
  return failures != 0;
}
