// Runs a program with system calls refused as container profiles and older kernels refuse them:
//   refuse_calls RULE[,RULE...] PROGRAM ARGS...
// A rule is CALL=ERRNO (clone3=38: every clone3 fails with ENOSYS) or CALL&FLAG=ERRNO (a call whose
// third argument holds the flag: close_range&4=22, a kernel without CLOSE_RANGE_CLOEXEC). Calls:
// clone, clone3, close_range, unshare, openat2. The filter holds for the program and every process it starts.
#define _GNU_SOURCE
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_clone3
#define SYS_clone3 435
#endif
#ifndef SYS_close_range
#define SYS_close_range 436
#endif
#ifndef SYS_openat2
#define SYS_openat2 437
#endif

static int CallNumber(const char* name, size_t length) {
  static const struct {
    const char* name;
    int nr;
  } calls[] = {{"clone", SYS_clone}, {"clone3", SYS_clone3}, {"close_range", SYS_close_range}, {"unshare", SYS_unshare},
                 {"openat2", SYS_openat2}};
  for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i)
    if (strlen(calls[i].name) == length && strncmp(calls[i].name, name, length) == 0) return calls[i].nr;
  return -1;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: refuse_calls CALL[&FLAG]=ERRNO[,...] PROGRAM ARGS...\n");
    return 2;
  }
  struct sock_filter program[64];
  int n = 0;
  program[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch));
  program[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0);
  program[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  for (char* rule = strtok(argv[1], ","); rule != NULL; rule = strtok(NULL, ",")) {
    const char* equals = strchr(rule, '=');
    const char* amp = strchr(rule, '&');
    if (equals == NULL) return 2;
    const int nr = CallNumber(rule, (size_t)((amp != NULL && amp < equals ? amp : equals) - rule));
    const unsigned err = (unsigned)atoi(equals + 1);
    if (nr < 0 || n > 56) return 2;
    program[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
    if (amp != NULL && amp < equals) {
      program[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)nr, 0, 3);
      program[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2]));
      program[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, (unsigned)atoi(amp + 1), 0, 1);
    } else {
      program[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)nr, 0, 1);
    }
    program[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (err & SECCOMP_RET_DATA));
  }
  program[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  const struct sock_fprog filter = {.len = (unsigned short)n, .filter = program};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    perror("refuse_calls: seccomp");
    return 2;
  }
  execv(argv[2], argv + 2);
  perror("refuse_calls: exec");
  return 2;
}
