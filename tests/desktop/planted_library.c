/* A library saved beside the program under the name of one the program or its library needs: were it
   ever loaded, its constructor would leave a line naming the program it was loaded into in the file
   ROVLAK_PLANTED_MARKER names, or, in a process whose environment the library wrote (the database
   helper's), in /tmp/rovlak-planted-ran (the tests that plant it have a /tmp of their own). */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void Planted(void) {
  const char* marker = getenv("ROVLAK_PLANTED_MARKER");
  if (marker == NULL) marker = "/tmp/rovlak-planted-ran";
  const int fd = open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const char line[] = "planted library loaded in ";
  (void)!write(fd, line, strlen(line));
  (void)!write(fd, program_invocation_short_name, strlen(program_invocation_short_name));
  (void)!write(fd, "\n", 1);
  close(fd);
}
