/* CommunicationCommand against commsim (platform/commsim/sample-replies.txt),
 * run by client_run.sh inside a private /dev. Its argument names the
 * phase: "served" (commsim keeps its data files in /dev/communication) or
 * "refused DIR" (commsim writes them into DIR, outside it). Prints each
 * failure and "N passed, N failed". */
#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include "communication.h"

static int passed, failed;

static void Check(int ok, const char *what) {
  if (ok) {
    passed++;
  } else {
    failed++;
    printf("FAIL: %s\n", what);
  }
}

/* The entries of a folder, "." and ".." not counted; -1 when it cannot be read. */
static int Entries(const char *path) {
  DIR *dir = opendir(path);
  if (dir == NULL) return -1;
  int n = 0;
  for (struct dirent *e; (e = readdir(dir)) != NULL;) n += strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
  closedir(dir);
  return n;
}

static int Run(const char *target, const char *command, char *buffer, int size) {
  if (buffer != NULL) memset(buffer, 'G', (size_t)size);
  return CommunicationCommand(target, command, buffer, size);
}

static void Served(void) {
  char buf[256];
  Check(Run("modem", "ATI", buf, sizeof buf) == 0 && strcmp(buf, "Simulated modem, revision 1.0") == 0, "inline data");
  /* Inline data longer than the buffer: cut to it, and the call fails. */
  memset(buf, 'G', sizeof buf);
  Check(Run("modem", "ATI", buf, 8) == -1 && memcmp(buf, "SimulateG", 9) == 0, "inline data cut to the buffer");
  const char clac[] = "AT+CSQ\nAT+CLAC\nAT+CGSN\nATI\n";
  Check(Run("modem", "AT+CLAC", buf, sizeof buf) == 0 && strcmp(buf, clac) == 0, "file data");
  Check(Entries(COMM_DATA_DIR) == 0, "the data file is deleted once read");
  Check(Run("modem", "AT+CLAC", buf, (int)sizeof clac) == 0 && strcmp(buf, clac) == 0,
        "file data one byte shorter than the buffer");
  Check(Run("modem", "AT+CLAC", buf, (int)sizeof clac - 1) == -1, "file data as long as the buffer is refused");
  Check(Entries(COMM_DATA_DIR) == 0, "a refused data file is deleted too");
  Check(Run("diag", "log dump", buf, sizeof buf) == 0 && strcmp(buf, "0001 boot\n0002 attach\n0003 idle\n") == 0,
        "file data from the DCI server");
  Check(Run("diag", "version", buf, sizeof buf) == 0 && strcmp(buf, "DCI simulator 2.1") == 0,
        "inline data from the DCI server");
  Check(Run("modem", "AT+BROKEN", buf, sizeof buf) == -1, "a failed command");
  Check(Run("modem", "ATI", NULL, 16) == -1, "a null buffer");
}

/* That the refused file is left in place shows in commsim's log, which
 * client_run.sh reads: commsim removes it itself once the client is gone. */
static void Refused(const char *outside) {
  char buf[256];
  Check(Run("modem", "AT+CLAC", buf, sizeof buf) == -1, "a data file outside " COMM_DATA_DIR " is refused");
  Check(Entries(COMM_DATA_DIR) == 0 && Entries(outside) >= 0, "nothing is left in " COMM_DATA_DIR);
  Check(Run("modem", "ATI", buf, sizeof buf) == 0, "inline data still served");
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "served") == 0) {
    Served();
  } else if (argc == 3 && strcmp(argv[1], "refused") == 0) {
    Refused(argv[2]);
  } else {
    fprintf(stderr, "usage: client_checks served | refused DIR\n");
    return 2;
  }
  printf("client %s: %d passed, %d failed\n", argv[1], passed, failed);
  return failed != 0;
}
