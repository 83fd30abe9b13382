/* A library saved beside the program under the name of one the program or its library needs: were it
   ever loaded, its constructor would leave a line in the file ROVLAK_PLANTED_MARKER names. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void Planted(void) {
  const char* marker = getenv("ROVLAK_PLANTED_MARKER");
  if (marker == NULL) return;
  const int fd = open(marker, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  const char line[] = "planted library loaded\n";
  (void)!write(fd, line, strlen(line));
  close(fd);
}
