/* System calls on the record file made to fail, or the process killed at one,
 * for tools/fault_campaign.py. Watched: files whose name starts with "tarvo1"
 * and the descriptors opened on them.
 *
 * TARVO_FAIL=OP:WHAT:N[,OP:WHAT:N...] acts at the Nth watched OP (open, read,
 * write, fsync, ftruncate, close, rename, unlink): WHAT is the errno the call
 * fails with (0 with read or write: it moves half), "kill" (SIGKILL instead of
 * the call) or "killafter" (SIGKILL once it returned).
 * TARVO_FAULT_REPORT=FILE gets "fired OP WHAT N" for each that happened.
 * TARVO_FAULT_LOG=FILE gets "call OP N" for each watched call, and
 * "state synced|unsynced HEX" with the record file's bytes each time a rename
 * or the close of a descriptor written on it has put them in its place.
 * TARVO_BREAK=merge|fsync breaks the save, to show that the campaign sees it:
 * each open of tarvo1.hgh for reading after the first (the load at the start)
 * finds no file, or fsync does nothing.
 * TARVO_SLOW_US=N makes each write and rename of a watched file N µs longer.
 * Build: gcc -shared -fPIC -o fault_inject.so fault_inject.c -ldl */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

enum { kOpen, kRead, kWrite, kFsync, kFtruncate, kClose, kRename, kUnlink, kOps };
static const char* const kOpNames[kOps] = {"open",      "read",  "write",  "fsync",
                                           "ftruncate", "close", "rename", "unlink"};
enum { kFail, kKill, kKillAfter };

typedef struct {
  int op, action, error, nth;
} Fault;

static Fault faults[16];
static int fault_count = -1;
static int calls[kOps];

enum { kFds = 1024, kPath = 512 };
static char watched[kFds], changed[kFds], dirty[kFds];
static char paths[kFds][kPath];

/* What was closed last: a rename must find its file synced. */
static struct {
  char path[kPath];
  char dirty;
} closed[16];
static int closed_next;

static const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

static int Watched(const char* path) { return path && strncmp(BaseName(path), "tarvo1", 6) == 0; }
static int IsRecord(const char* path) { return path && strcmp(BaseName(path), "tarvo1.hgh") == 0; }
static int IsWatched(int fd) { return fd >= 0 && fd < kFds && watched[fd]; }

static void Append(const char* variable, const char* format, ...) {
  const char* file = getenv(variable);
  if (!file) return;
  char line[8192];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n <= 0) return;
  const int saved = errno;
  const int fd = REAL(open)(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) {
    REAL(write)(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    REAL(close)(fd);
  }
  errno = saved;
}

static int Breaking(const char* how) {
  const char* broken = getenv("TARVO_BREAK");
  return broken && strcmp(broken, how) == 0;
}

static void LoadFaults(void) {
  if (fault_count >= 0) return;
  fault_count = 0;
  const char* wanted = getenv("TARVO_FAIL");
  while (wanted && *wanted && fault_count < (int)(sizeof faults / sizeof faults[0])) {
    char name[32], what[32];
    int nth = 0, used = 0;
    if (sscanf(wanted, "%31[^:]:%31[^:]:%d%n", name, what, &nth, &used) != 3) break;
    Fault f = {-1, kFail, 0, nth};
    for (int op = 0; op < kOps; ++op) {
      if (strcmp(name, kOpNames[op]) == 0) f.op = op;
    }
    if (strcmp(what, "kill") == 0) {
      f.action = kKill;
    } else if (strcmp(what, "killafter") == 0) {
      f.action = kKillAfter;
    } else {
      f.error = atoi(what);
    }
    if (f.op >= 0) faults[fault_count++] = f;
    wanted += used;
    if (*wanted != ',') break;
    ++wanted;
  }
}

static void Fired(const Fault* f) {
  if (f->action == kFail) {
    Append("TARVO_FAULT_REPORT", "fired %s %d %d\n", kOpNames[f->op], f->error, f->nth);
  } else {
    Append("TARVO_FAULT_REPORT", "fired %s %s %d\n", kOpNames[f->op],
           f->action == kKill ? "kill" : "killafter", f->nth);
  }
}

static void Die(const Fault* f) {
  Fired(f);
  raise(SIGKILL);
}

/* Counts a watched call of op; the fault for it, if any. A kill before the
 * call happens here. */
static const Fault* Hit(int op) {
  LoadFaults();
  const int n = ++calls[op];
  Append("TARVO_FAULT_LOG", "call %s %d\n", kOpNames[op], n);
  for (int i = 0; i < fault_count; ++i) {
    const Fault* f = &faults[i];
    if (f->op != op || f->nth != n) continue;
    if (f->action == kKill) Die(f);
    if (f->action == kFail) Fired(f);
    return f;
  }
  return NULL;
}

/* errno set and -1 for a failing fault; 0 when the call is to be made. */
static int Failing(const Fault* f) {
  if (!f || f->action != kFail) return 0;
  errno = f->error;
  return 1;
}

/* A read or write: errno 0 halves it, any other fails it (true). */
static int Short(const Fault* f, size_t* n) {
  if (!f || f->action != kFail) return 0;
  if (f->error == 0) {
    *n /= 2;
    return 0;
  }
  errno = f->error;
  return 1;
}

static void After(const Fault* f) {
  if (f && f->action == kKillAfter) Die(f);
}

static void Slow(void) {
  const char* slow = getenv("TARVO_SLOW_US");
  if (slow) usleep((useconds_t)atoi(slow));
}

/* The record file's bytes as they now stand in its place. */
static void LogState(const char* path, int synced) {
  if (!getenv("TARVO_FAULT_LOG")) return;
  unsigned char bytes[1024];
  char hex[2 * sizeof bytes + 1];
  ssize_t got = 0;
  const int fd = REAL(open)(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    got = REAL(read)(fd, bytes, sizeof bytes);
    REAL(close)(fd);
  }
  if (got < 0) got = 0;
  for (ssize_t i = 0; i < got; ++i) sprintf(hex + 2 * i, "%02x", bytes[i]);
  hex[2 * got] = '\0';
  Append("TARVO_FAULT_LOG", "state %s %s\n", synced ? "synced" : "unsynced", got ? hex : "-");
}

static int Opened(int fd, const char* path) {
  if (fd >= 0 && fd < kFds) {
    watched[fd] = (char)Watched(path);
    changed[fd] = dirty[fd] = 0;
    snprintf(paths[fd], kPath, "%s", path);
  }
  return fd;
}

static int OpenCall(const char* path, int flags, mode_t mode, int at, int dirfd) {
  static int record_reads;
  const Fault* f = NULL;
  if (Watched(path)) {
    f = Hit(kOpen);
    if (Failing(f)) return -1;
    if (Breaking("merge") && IsRecord(path) && (flags & O_ACCMODE) == O_RDONLY &&
        ++record_reads > 1) {
      After(f);
      errno = ENOENT;
      return -1;
    }
  }
  const int fd = at ? REAL(openat)(dirfd, path, flags, mode) : REAL(open)(path, flags, mode);
  Opened(fd, path);
  After(f);
  return fd;
}

static int NeedsMode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = NeedsMode(flags) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return OpenCall(path, flags, mode, 0, 0);
}
int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = NeedsMode(flags) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return OpenCall(path, flags, mode, 0, 0);
}
int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = NeedsMode(flags) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return OpenCall(path, flags, mode, 1, dirfd);
}
int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = NeedsMode(flags) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return OpenCall(path, flags, mode, 1, dirfd);
}

/* What a fortified build calls for an open without a mode. */
int __open_2(const char* path, int flags) { return OpenCall(path, flags, 0, 0, 0); }
int __open64_2(const char* path, int flags) { return OpenCall(path, flags, 0, 0, 0); }
int __openat_2(int dirfd, const char* path, int flags) {
  return OpenCall(path, flags, 0, 1, dirfd);
}
int __openat64_2(int dirfd, const char* path, int flags) {
  return OpenCall(path, flags, 0, 1, dirfd);
}

ssize_t read(int fd, void* buffer, size_t n) {
  if (!IsWatched(fd)) return REAL(read)(fd, buffer, n);
  const Fault* f = Hit(kRead);
  if (Short(f, &n)) return -1;
  const ssize_t got = REAL(read)(fd, buffer, n);
  After(f);
  return got;
}

/* write and pwrite alike; at < 0 for write. */
static ssize_t WriteCall(int fd, const void* buffer, size_t n, off_t at) {
  if (!IsWatched(fd)) return at < 0 ? REAL(write)(fd, buffer, n) : REAL(pwrite)(fd, buffer, n, at);
  Slow();
  const Fault* f = Hit(kWrite);
  if (Short(f, &n)) return -1;
  const ssize_t put = at < 0 ? REAL(write)(fd, buffer, n) : REAL(pwrite)(fd, buffer, n, at);
  if (put > 0) changed[fd] = dirty[fd] = 1;
  After(f);
  return put;
}

ssize_t write(int fd, const void* buffer, size_t n) { return WriteCall(fd, buffer, n, -1); }
ssize_t pwrite(int fd, const void* buffer, size_t n, off_t at) {
  return WriteCall(fd, buffer, n, at);
}
ssize_t pwrite64(int fd, const void* buffer, size_t n, off_t at) {
  return WriteCall(fd, buffer, n, at);
}

static int SyncCall(int fd, int data_only) {
  if (!IsWatched(fd)) return data_only ? REAL(fdatasync)(fd) : REAL(fsync)(fd);
  if (Breaking("fsync")) return 0;
  const Fault* f = Hit(kFsync);
  if (Failing(f)) return -1;
  const int result = data_only ? REAL(fdatasync)(fd) : REAL(fsync)(fd);
  if (result == 0) dirty[fd] = 0;
  After(f);
  return result;
}

int fsync(int fd) { return SyncCall(fd, 0); }
int fdatasync(int fd) { return SyncCall(fd, 1); }

int ftruncate(int fd, off_t length) {
  if (!IsWatched(fd)) return REAL(ftruncate)(fd, length);
  const Fault* f = Hit(kFtruncate);
  if (Failing(f)) return -1;
  const int result = REAL(ftruncate)(fd, length);
  /* Cutting a file changes its bytes as a write does. */
  if (result == 0) changed[fd] = dirty[fd] = 1;
  After(f);
  return result;
}
int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

int close(int fd) {
  if (!IsWatched(fd)) {
    if (fd >= 0 && fd < kFds) watched[fd] = 0;
    return REAL(close)(fd);
  }
  const Fault* f = Hit(kClose);
  char path[kPath];
  snprintf(path, sizeof path, "%s", paths[fd]);
  const int was_dirty = dirty[fd], was_changed = changed[fd];
  watched[fd] = changed[fd] = dirty[fd] = 0;
  const int result = REAL(close)(fd); /* the descriptor is gone either way, as on Linux */
  snprintf(closed[closed_next].path, kPath, "%s", path);
  closed[closed_next].dirty = (char)was_dirty;
  closed_next = (closed_next + 1) % (int)(sizeof closed / sizeof closed[0]);
  /* Written where it stands: in place. */
  if (was_changed && IsRecord(path)) LogState(path, !was_dirty);
  if (Failing(f)) return -1;
  After(f);
  return result;
}

/* Whether the file last closed under this name had all it was given on the disk. */
static int SyncedWhenClosed(const char* path) {
  const int n = (int)(sizeof closed / sizeof closed[0]);
  for (int k = 1; k <= n; ++k) {
    const int i = (closed_next - k + n) % n;
    if (strcmp(closed[i].path, path) == 0) return !closed[i].dirty;
  }
  return 0;
}

int rename(const char* from, const char* to) {
  if (!Watched(from) && !Watched(to)) return REAL(rename)(from, to);
  Slow();
  const Fault* f = Hit(kRename);
  if (Failing(f)) return -1;
  const int result = REAL(rename)(from, to);
  if (result == 0 && IsRecord(to)) LogState(to, SyncedWhenClosed(from));
  After(f);
  return result;
}

int unlink(const char* path) {
  if (!Watched(path)) return REAL(unlink)(path);
  const Fault* f = Hit(kUnlink);
  if (Failing(f)) return -1;
  const int result = REAL(unlink)(path);
  After(f);
  return result;
}
