/* Runs a command in a mount namespace of its own whose /tmp is an empty tmpfs, so that the command
 * and its children meet no lock folder of the database engine that other processes of the machine
 * use: tests build the states of /tmp/firebird there. Each folder KEEP that lies under a folder
 * mounted over (the test's own folder, and the source and build trees when the project itself stands
 * under /tmp or /var/tmp) stays at its path; a KEEP elsewhere is seen anyway.
 *   private_tmp KEEP... -- PROGRAM [ARG...]
 * Exits 77 when the namespace cannot be had (no right to make one, even in a user namespace of its
 * own, or to mount). The command finds
 * ROVLAK_PRIVATE_TMP=1 in its environment. With ROVLAK_TMP_SIZE set (tmpfs's size=, "64k" say) the
 * new /tmp holds no more than that, as on a machine whose /tmp is full, and with ROVLAK_TMP_INODES
 * (tmpfs's nr_inodes=) no more files than that; ROVLAK_VAR_TMP_SIZE gives
 * /var/tmp a tmpfs of its own that small; with ROVLAK_NOEXEC_TMP=1 /tmp and /var/tmp are tmpfs of
 * their own from which no code may be loaded (noexec), as on a hardened server; with
 * ROVLAK_PRIVATE_SRV=1 /srv is an empty tmpfs of root's (0755), for folders of the system's that lie
 * outside /tmp. /dev/shm, where the engine's folder may go too, is always an empty tmpfs of its own. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

static int MakeFolders(const char* path) {
  char part[4096];
  if (snprintf(part, sizeof part, "%s", path) >= (int)sizeof part) return -1;
  for (char* p = part + 1; *p != '\0'; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    if (mkdir(part, 0755) != 0 && errno != EEXIST) return -1;
    *p = '/';
  }
  return mkdir(part, 0755) != 0 && errno != EEXIST ? -1 : 0;
}

static int Under(const char* path, const char* folder) {
  const size_t n = strlen(folder);
  return strncmp(path, folder, n) == 0 && path[n] == '/';
}

static int WriteFile(const char* path, const char* text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t n = write(fd, text, strlen(text));
  const int closed = close(fd);
  return n == (ssize_t)strlen(text) && closed == 0 ? 0 : -1;
}

/* A user namespace and a mount namespace in which this user and group are mapped to themselves
 * alone: the command runs as the user it was started by, owner of what it was. */
static int BeItselfInANamespace(void) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  char map[64];
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return -1;
  snprintf(map, sizeof map, "%u %u 1\n", (unsigned)uid, (unsigned)uid);
  if (WriteFile("/proc/self/uid_map", map) != 0) return -1;
  if (WriteFile("/proc/self/setgroups", "deny") != 0) return -1;
  snprintf(map, sizeof map, "%u %u 1\n", (unsigned)gid, (unsigned)gid);
  return WriteFile("/proc/self/gid_map", map);
}

int main(int argc, char** argv) {
  int program = 1;
  while (program < argc && strcmp(argv[program], "--") != 0) ++program;
  if (program < 2 || program + 1 >= argc) {
    fprintf(stderr, "usage: private_tmp KEEP... -- PROGRAM [ARG...]\n");
    return 2;
  }
  /* A folder is held through a mount of this namespace: a mount of another cannot be bound. A user
   * who is not root makes it in a user namespace of its own, where it stays itself. */
  const int ownNamespace = unshare(CLONE_NEWNS) == 0 || (errno == EPERM && BeItselfInANamespace() == 0);
  if (!ownNamespace || mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0) {
    perror("private_tmp: a namespace of its own");
    return 77;
  }
  const char* size = getenv("ROVLAK_TMP_SIZE");
  const char* varSize = getenv("ROVLAK_VAR_TMP_SIZE");
  const char* noexec = getenv("ROVLAK_NOEXEC_TMP");
  const unsigned long tmpFlags = noexec != NULL && strcmp(noexec, "1") == 0 ? MS_NOEXEC : 0;
  const int ownVarTmp = (varSize != NULL && *varSize != '\0') || tmpFlags != 0;
  int keep[64];
  if (program - 1 > (int)(sizeof keep / sizeof keep[0])) return 2;
  for (int i = 1; i < program; ++i) {
    keep[i - 1] = -1;
    if (!Under(argv[i], "/tmp") && !(ownVarTmp && Under(argv[i], "/var/tmp"))) continue;
    if (mount(argv[i], argv[i], NULL, MS_BIND, NULL) != 0) {
      perror("private_tmp: a namespace of its own");
      return 77;
    }
    keep[i - 1] = open(argv[i], O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (keep[i - 1] < 0) {
      perror(argv[i]);
      return 2;
    }
  }
  char options[128] = "mode=1777", varOptions[128];
  const char* inodes = getenv("ROVLAK_TMP_INODES");
  if (size != NULL && *size != '\0') snprintf(options, sizeof options, "mode=1777,size=%s", size);
  if (inodes != NULL && *inodes != '\0')
    snprintf(options + strlen(options), sizeof options - strlen(options), ",nr_inodes=%s", inodes);
  if (mount("tmpfs", "/tmp", "tmpfs", tmpFlags, options) != 0) {
    perror("private_tmp: a /tmp of its own");
    return 77;
  }
  if (ownVarTmp) {
    snprintf(varOptions, sizeof varOptions, "mode=1777%s%s", varSize != NULL && *varSize != '\0' ? ",size=" : "",
             varSize != NULL ? varSize : "");
    if (mount("tmpfs", "/var/tmp", "tmpfs", tmpFlags, varOptions) != 0) {
      perror("private_tmp: a /var/tmp of its own");
      return 77;
    }
  }
  if (mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
    perror("private_tmp: a /dev/shm of its own");
    return 77;
  }
  const char* srv = getenv("ROVLAK_PRIVATE_SRV");
  if (srv != NULL && strcmp(srv, "1") == 0 && mount("tmpfs", "/srv", "tmpfs", 0, "mode=0755") != 0) {
    perror("private_tmp: a /srv of its own");
    return 77;
  }
  for (int i = 1; i < program; ++i) {
    if (keep[i - 1] < 0) continue;
    char from[64];
    snprintf(from, sizeof from, "/proc/self/fd/%d", keep[i - 1]);
    if (MakeFolders(argv[i]) != 0 || mount(from, argv[i], NULL, MS_BIND, NULL) != 0) {
      perror("private_tmp: keeping the folder");
      return 77;
    }
    close(keep[i - 1]);
  }
  /* What runs here may build any state of /tmp: it can tell that this /tmp is its own. */
  setenv("ROVLAK_PRIVATE_TMP", "1", 1);
  execv(argv[program + 1], argv + program + 1);
  perror(argv[program + 1]);
  return 127;
}
