/* The database helper (RovlakDb) that a process's library started: no child of that process's, it is
 * found by its socket, whose other end the process holds (the kernel's socket diagnostics name each
 * Unix socket's peer). Its first process and its engine's process hold the same socket; the engine's
 * is the first process's child. C and C++ alike. */
#ifndef ROVLAK_TESTS_HELPER_OF_H
#define ROVLAK_TESTS_HELPER_OF_H

#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

/* The inode of the socket a descriptor link names ("socket:[N]"), else 0. */
static inline unsigned long RovlakSocketInode(const char* link) {
  char target[64];
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 8) return 0;
  target[n] = '\0';
  return strncmp(target, "socket:[", 8) == 0 ? strtoul(target + 8, NULL, 10) : 0;
}

/* The peers of the Unix sockets whose inodes `mine` lists (`count` of them), into `peers`. */
static inline void RovlakPeers(const unsigned long* mine, int count, unsigned long* peers) {
  for (int i = 0; i < count; ++i) peers[i] = 0;
  const int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return;
  struct {
    struct nlmsghdr nlh;
    struct unix_diag_req req;
  } ask;
  memset(&ask, 0, sizeof ask);
  ask.nlh.nlmsg_len = sizeof ask;
  ask.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.req.sdiag_family = AF_UNIX;
  ask.req.udiag_states = ~0U;
  ask.req.udiag_show = UDIAG_SHOW_PEER;
  if (send(nl, &ask, sizeof ask, 0) != (ssize_t)sizeof ask) {
    close(nl);
    return;
  }
  static char buffer[1 << 16];
  for (int done = 0; !done;) {
    int got = (int)recv(nl, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    for (struct nlmsghdr* h = (struct nlmsghdr*)buffer; NLMSG_OK(h, got); h = NLMSG_NEXT(h, got)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        done = 1;
        break;
      }
      const struct unix_diag_msg* m = (const struct unix_diag_msg*)NLMSG_DATA(h);
      int i = 0;
      while (i < count && mine[i] != m->udiag_ino) ++i;
      if (i == count) continue;
      int left = (int)(h->nlmsg_len - NLMSG_LENGTH(sizeof *m));
      for (struct rtattr* a = (struct rtattr*)(m + 1); RTA_OK(a, left); a = RTA_NEXT(a, left))
        if (a->rta_type == UNIX_DIAG_PEER) peers[i] = *(const unsigned int*)RTA_DATA(a);
    }
  }
  close(nl);
}

/* The parent of a process, from its stat; 0 when it is gone or a zombie. */
static inline pid_t RovlakParentOf(pid_t pid) {
  char path[64], line[512];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* f = fopen(path, "re");
  if (!f) return 0;
  const char* name_end = fgets(line, sizeof line, f) ? strrchr(line, ')') : NULL;
  fclose(f);
  char state;
  int parent = 0;
  if (!name_end || sscanf(name_end + 2, "%c %d", &state, &parent) != 2 || state == 'Z') return 0;
  return parent;
}

/* The running RovlakDb processes whose socket `host` holds the other end of: its first process in
 * *keeper and its engine's process in *engine (0 for either not found). */
static inline void RovlakHelperOf(pid_t host, pid_t* keeper, pid_t* engine) {
  *keeper = *engine = 0;
  unsigned long mine[256], peers[256];
  int count = 0;
  char path[300], self[32];
  /* "self" also where /proc belongs to another pid namespace */
  if (host == getpid()) snprintf(self, sizeof self, "self");
  else snprintf(self, sizeof self, "%d", (int)host);
  snprintf(path, sizeof path, "/proc/%s/fd", self);
  DIR* fds = opendir(path);
  for (struct dirent* e; fds && count < 256 && (e = readdir(fds)) != NULL;) {
    snprintf(path, sizeof path, "/proc/%s/fd/%s", self, e->d_name);
    const unsigned long inode = RovlakSocketInode(path);
    if (inode != 0) mine[count++] = inode;
  }
  if (fds) closedir(fds);
  if (count == 0) return;
  RovlakPeers(mine, count, peers);
  pid_t found[8];
  int helpers = 0;
  DIR* proc = opendir("/proc");
  for (struct dirent* e; proc && helpers < 8 && (e = readdir(proc)) != NULL;) {
    char name[64] = "";
    snprintf(path, sizeof path, "/proc/%s/comm", e->d_name);
    FILE* f = fopen(path, "re");
    if (!f) continue;
    if (!fgets(name, sizeof name, f)) name[0] = '\0';
    fclose(f);
    if (strcmp(name, "RovlakDb\n") != 0) continue;
    snprintf(path, sizeof path, "/proc/%s/fd/3", e->d_name);
    const unsigned long inode = RovlakSocketInode(path);
    for (int i = 0; inode != 0 && i < count; ++i)
      if (peers[i] == inode && RovlakParentOf(atoi(e->d_name)) != 0) found[helpers++] = atoi(e->d_name);
  }
  if (proc) closedir(proc);
  for (int i = 0; i < helpers; ++i) {
    const pid_t parent = RovlakParentOf(found[i]);
    int engine_of_other = 0;
    for (int j = 0; j < helpers; ++j) engine_of_other |= j != i && found[j] == parent;
    if (engine_of_other) *engine = found[i];
    else *keeper = found[i];
  }
}

/* This process's end of the socket that the RovlakDb process `helper` holds (its descriptor 3): the
 * descriptor, or -1. Polled (never read), it shows when every process of the helper has closed its
 * end: all the helper sent before has come. */
static inline int RovlakSocketTo(pid_t helper) {
  char path[300];
  snprintf(path, sizeof path, "/proc/%d/fd/3", (int)helper);
  const unsigned long theirs = RovlakSocketInode(path);
  if (theirs == 0) return -1;
  unsigned long mine[256], peers[256];
  int fds[256], count = 0;
  DIR* dir = opendir("/proc/self/fd");
  for (struct dirent* e; dir && count < 256 && (e = readdir(dir)) != NULL;) {
    snprintf(path, sizeof path, "/proc/self/fd/%s", e->d_name);
    const unsigned long inode = RovlakSocketInode(path);
    if (inode != 0) {
      fds[count] = atoi(e->d_name);
      mine[count++] = inode;
    }
  }
  if (dir) closedir(dir);
  RovlakPeers(mine, count, peers);
  for (int i = 0; i < count; ++i)
    if (peers[i] == theirs) return fds[i];
  return -1;
}

#endif
