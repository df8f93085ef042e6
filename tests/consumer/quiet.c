/* quiet: quiets and redirects the library's log as docs/client.md shows,
 * calling liblog itself, so it links communication::log (or pkg-config's
 * communication-log) beside the library.
 *   quiet
 * First the log is silenced and the library made to log (a record dump):
 * nothing may reach stderr. Then a logger of its own takes the lines.
 * Exits 0 when the logger got the dump's lines and nothing else failed. */
#include <android/log.h>
#include <stdio.h>
#include <string.h>

#include <communication.h>

static int lines;

static void Count(const struct __android_log_message *m) {
  if (m->tag != NULL && strncmp(m->tag, "COMMUNICATION_", 14) == 0) ++lines;
}

int main(void) {
  CommunicationMessage msg;
  memset(&msg, 0, sizeof msg);
  strcpy(msg.target, "modem");
  strcpy(msg.command, "ATI");

  __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
  PrintCommunicationMessage("quiet:", &msg); /* stderr stays empty */

  __android_log_set_minimum_priority(ANDROID_LOG_INFO);
  __android_log_set_logger(Count);
  PrintCommunicationMessage("to the logger:", &msg);
  if (lines == 0) {
    printf("quiet: the logger got no line of the library\n");
    return 1;
  }
  printf("quiet: silent, then %d line(s) through the program's logger\n", lines);
  return 0;
}
