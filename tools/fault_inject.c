/* Makes one system call on the record file fail, for tools/fault_campaign.py.
 * TARVO_FAIL=OP:ERRNO:N fails the Nth OP (open, write, fsync, ftruncate,
 * close, rename, unlink) on a path with "tarvo1" in it, or on a descriptor
 * opened for one, with ERRNO (a number); ERRNO 0 with write makes that write
 * short (half of it). TARVO_SLOW_US=N makes each write and rename of the
 * record file take N microseconds longer (a slow disk, for racing copies).
 * Build: gcc -shared -fPIC -o fault_inject.so fault_inject.c -ldl */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static char watched[4096];

static int Watched(const char* path) { return path && strstr(path, "tarvo1") != NULL; }

/* True when this call is the one to fail; *error gets the errno. */
static int Hit(const char* op, int* error) {
  static int count = 0;
  const char* fail = getenv("TARVO_FAIL");
  char name[32];
  int number = 0, nth = 0;
  if (!fail || sscanf(fail, "%31[^:]:%d:%d", name, &number, &nth) != 3) return 0;
  if (strcmp(name, op) != 0 || ++count != nth) return 0;
  *error = number;
  return 1;
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static void Slow(void) {
  const char* slow = getenv("TARVO_SLOW_US");
  if (slow) usleep((useconds_t)atoi(slow));
}

static int Opened(int fd, const char* path) {
  if (fd >= 0 && fd < (int)sizeof watched) watched[fd] = (char)Watched(path);
  return fd;
}

static int OpenCall(const char* path, int flags, mode_t mode, int at, int dirfd) {
  int error;
  if (Watched(path) && Hit("open", &error)) {
    errno = error;
    return -1;
  }
  if (at) return Opened(REAL(openat)(dirfd, path, flags, mode), path);
  return Opened(REAL(open)(path, flags, mode), path);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & O_CREAT) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return OpenCall(path, flags, mode, 0, 0);
}
int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & O_CREAT) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return OpenCall(path, flags, mode, 0, 0);
}
int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & O_CREAT) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return OpenCall(path, flags, mode, 1, dirfd);
}

static int IsWatched(int fd) { return fd >= 0 && fd < (int)sizeof watched && watched[fd]; }

ssize_t write(int fd, const void* buffer, size_t n) {
  int error;
  if (IsWatched(fd)) Slow();
  if (IsWatched(fd) && Hit("write", &error)) {
    if (error == 0) return REAL(write)(fd, buffer, n / 2);
    errno = error;
    return -1;
  }
  return REAL(write)(fd, buffer, n);
}

ssize_t pwrite(int fd, const void* buffer, size_t n, off_t at) {
  int error;
  if (IsWatched(fd)) Slow();
  if (IsWatched(fd) && Hit("write", &error)) {
    if (error == 0) return REAL(pwrite)(fd, buffer, n / 2, at);
    errno = error;
    return -1;
  }
  return REAL(pwrite)(fd, buffer, n, at);
}
ssize_t pwrite64(int fd, const void* buffer, size_t n, off_t at) { return pwrite(fd, buffer, n, at); }

int fsync(int fd) {
  int error;
  if (IsWatched(fd) && Hit("fsync", &error)) {
    errno = error;
    return -1;
  }
  return REAL(fsync)(fd);
}

int ftruncate(int fd, off_t length) {
  int error;
  if (IsWatched(fd) && Hit("ftruncate", &error)) {
    errno = error;
    return -1;
  }
  return REAL(ftruncate)(fd, length);
}

int close(int fd) {
  int error;
  const int hit = IsWatched(fd) && Hit("close", &error);
  if (fd >= 0 && fd < (int)sizeof watched) watched[fd] = 0;
  const int result = REAL(close)(fd); /* the descriptor is gone either way, as on Linux */
  if (hit) {
    errno = error;
    return -1;
  }
  return result;
}

int rename(const char* from, const char* to) {
  int error;
  if (Watched(from) || Watched(to)) Slow();
  if ((Watched(from) || Watched(to)) && Hit("rename", &error)) {
    errno = error;
    return -1;
  }
  return REAL(rename)(from, to);
}

int unlink(const char* path) {
  int error;
  if (Watched(path) && Hit("unlink", &error)) {
    errno = error;
    return -1;
  }
  return REAL(unlink)(path);
}
