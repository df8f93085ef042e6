/* The library built against musl: one call of each subsystem's main entry
 * points, as a C program. Returns the number of failed checks. */
#include <stdio.h>
#include <string.h>

#include "communication.h"
#include "safe_format.h"
#include "safe_mem.h"

static int Check(int ok, const char *what) {
  if (!ok) fprintf(stderr, "smoke: %s failed\n", what);
  return !ok;
}

int main(void) {
  int failures = 0;

  char dst[16];
  failures += Check(memcpy_s(dst, sizeof dst, "musl", 5) == SEC_OK && strcmp(dst, "musl") == 0, "memcpy_s");
  failures += Check(memcpy_s(dst, 4, "musl", 5) == SEC_ERANGE_CLEARED && dst[0] == 0, "memcpy_s refusal");

  char line[64];
  failures +=
      Check(sprintf_s(line, sizeof line, "%d|%5.2f|%s", -42, 3.14159, "x") == 11 && strcmp(line, "-42| 3.14|x") == 0,
            "sprintf_s");
  failures += Check(sprintf_s(line, 4, "%d", 12345) == -1 && line[0] == 0, "sprintf_s refusal");

  static CommunicationMessage reply;
  reply.ret = COMM_RET_OK;
  reply.isSendData = DATA_SEND;
  reply.transmissionMode = TRANS_BY_BUFFER;
  reply.dataLen = 5;
  memcpy(reply.buffer, "hello", 5);
  char out[32];
  failures += Check(GetCommunicationMessage(&reply, out, sizeof out) == 5 && strcmp(out, "hello") == 0,
                    "GetCommunicationMessage");

  printf("smoke: %s\n", failures == 0 ? "all calls gave their documented results" : "FAILED");
  return failures;
}
