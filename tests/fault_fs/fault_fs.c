// A FUSE file system for fault tests: it shows one image file, read-only, as
// MOUNT/volume.img, and lets chosen byte ranges of it fail, be slow or hang.
//
//   kelvara_fault_fs IMAGE MOUNT [RULE]... [--rules FILE] [--release FILE] [--log FILE]
//                    [--hung FILE]
//
// RULE is one of
//   --fail OFF:LEN        reads touching [OFF, OFF+LEN) fail with EIO
//   --slow OFF:LEN:MS     reads touching the range wait MS milliseconds first
//   --hang OFF:LEN        reads touching the range wait until the release file
//                         exists; like a disk that stops answering, a
//                         signal to the reader does not end the wait
// --rules FILE names a file of rules, one a line ("fail OFF LEN",
// "slow OFF LEN MS", "hang OFF LEN"); it is read again whenever it changes,
// so a test can change the faults while a program reads. --log FILE appends
// one line "OFF LEN RESULT" for every read, for tests that count reads.
// --hung FILE appends one line "OFF LEN" when a read begins to hang, so that
// a test knows the reader is stuck.
// The program stays in the foreground until unmounted (fusermount3 -u MOUNT).
// Every read goes to this program (direct_io): nothing is served from the
// kernel's page cache, so every read meets the rules.

#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum RuleKind { kFail, kSlow, kHang };

struct Rule {
  enum RuleKind Kind;
  uint64_t Offset;
  uint64_t Length;
  unsigned Millis;
};

// Enough for any test; rules beyond it are ignored with a message.
#define kMaxRules 64
static const char kFileName[] = "volume.img";

static struct {
  int ImageFd;
  uint64_t ImageSize;
  struct Rule Fixed[kMaxRules];
  int FixedCount;
  struct Rule FromFile[kMaxRules];
  int FromFileCount;
  const char* RulesPath;
  struct timespec RulesMtime;
  ino_t RulesInode;
  const char* ReleasePath;
  FILE* Log;
  FILE* Hung;
  pthread_mutex_t Lock;
} state = {.ImageFd = -1, .Lock = PTHREAD_MUTEX_INITIALIZER};

static int ParseRule(const char* kind, const char* range, struct Rule* rule) {
  unsigned long long offset = 0, length = 0;
  unsigned millis = 0;
  if (strcmp(kind, "fail") == 0 || strcmp(kind, "--fail") == 0) {
    rule->Kind = kFail;
  } else if (strcmp(kind, "slow") == 0 || strcmp(kind, "--slow") == 0) {
    rule->Kind = kSlow;
  } else if (strcmp(kind, "hang") == 0 || strcmp(kind, "--hang") == 0) {
    rule->Kind = kHang;
  } else {
    return 0;
  }
  const int wanted = rule->Kind == kSlow ? 3 : 2;
  if (sscanf(range, "%llu%*[: ]%llu%*[: ]%u", &offset, &length, &millis) < wanted) {
    return 0;
  }
  rule->Offset = offset;
  rule->Length = length;
  rule->Millis = millis;
  return 1;
}

// Reads the rules file again when its modification time changed. Called with
// the lock held.
static void ReloadRules(void) {
  struct stat st;
  if (state.RulesPath == NULL || stat(state.RulesPath, &st) != 0) {
    state.FromFileCount = 0;
    return;
  }
  if (st.st_ino == state.RulesInode && st.st_mtim.tv_sec == state.RulesMtime.tv_sec &&
      st.st_mtim.tv_nsec == state.RulesMtime.tv_nsec) {
    return;
  }
  state.RulesMtime = st.st_mtim;
  state.RulesInode = st.st_ino;
  state.FromFileCount = 0;
  FILE* file = fopen(state.RulesPath, "r");
  if (file == NULL) {
    return;
  }
  char line[256];
  while (fgets(line, sizeof line, file) != NULL && state.FromFileCount < kMaxRules) {
    char kind[16];
    int used = 0;
    if (sscanf(line, "%15s %n", kind, &used) != 1) {
      continue;
    }
    struct Rule rule;
    if (ParseRule(kind, line + used, &rule)) {
      state.FromFile[state.FromFileCount++] = rule;
    }
  }
  fclose(file);
}

static int Touches(const struct Rule* rule, uint64_t offset, uint64_t length) {
  return offset < rule->Offset + rule->Length && rule->Offset < offset + length;
}

static void SleepMillis(unsigned millis) {
  struct timespec wait = {millis / 1000, (long)(millis % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// What the rules make of one read: 0 to read, -EIO to fail; slow and hung
// reads wait here first.
static int ApplyRules(uint64_t offset, uint64_t length) {
  pthread_mutex_lock(&state.Lock);
  ReloadRules();
  struct Rule hits[2 * kMaxRules];
  int count = 0;
  for (int i = 0; i < state.FixedCount; ++i) {
    if (Touches(&state.Fixed[i], offset, length)) hits[count++] = state.Fixed[i];
  }
  for (int i = 0; i < state.FromFileCount; ++i) {
    if (Touches(&state.FromFile[i], offset, length)) hits[count++] = state.FromFile[i];
  }
  pthread_mutex_unlock(&state.Lock);
  int result = 0;
  for (int i = 0; i < count; ++i) {
    switch (hits[i].Kind) {
      case kSlow:
        SleepMillis(hits[i].Millis);
        break;
      case kHang:
        if (state.Hung != NULL) {
          pthread_mutex_lock(&state.Lock);
          fprintf(state.Hung, "%llu %llu\n", (unsigned long long)offset,
                  (unsigned long long)length);
          fflush(state.Hung);
          pthread_mutex_unlock(&state.Lock);
        }
        while (state.ReleasePath == NULL || access(state.ReleasePath, F_OK) != 0) {
          SleepMillis(10);
        }
        break;
      case kFail:
        result = -EIO;
        break;
    }
  }
  return result;
}

static int FsGetattr(const char* path, struct stat* st, struct fuse_file_info* info) {
  (void)info;
  memset(st, 0, sizeof *st);
  if (strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
    return 0;
  }
  if (strcmp(path + 1, kFileName) == 0) {
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = (off_t)state.ImageSize;
    return 0;
  }
  return -ENOENT;
}

static int FsReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                     struct fuse_file_info* info, enum fuse_readdir_flags flags) {
  (void)offset;
  (void)info;
  (void)flags;
  if (strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", NULL, 0, 0);
  fill(buffer, "..", NULL, 0, 0);
  fill(buffer, kFileName, NULL, 0, 0);
  return 0;
}

static int FsOpen(const char* path, struct fuse_file_info* info) {
  if (strcmp(path + 1, kFileName) != 0) return -ENOENT;
  if ((info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  info->direct_io = 1;
  info->keep_cache = 0;
  return 0;
}

static int FsRead(const char* path, char* buffer, size_t size, off_t offset,
                  struct fuse_file_info* info) {
  (void)path;
  (void)info;
  if (offset < 0) return -EINVAL;
  uint64_t start = (uint64_t)offset;
  if (start >= state.ImageSize) return 0;
  if (size > state.ImageSize - start) size = (size_t)(state.ImageSize - start);
  int result = ApplyRules(start, size);
  ssize_t got = 0;
  if (result == 0) {
    got = pread(state.ImageFd, buffer, size, offset);
    result = got < 0 ? -errno : (int)got;
  }
  if (state.Log != NULL) {
    pthread_mutex_lock(&state.Lock);
    fprintf(state.Log, "%llu %zu %d\n", (unsigned long long)start, size, result);
    fflush(state.Log);
    pthread_mutex_unlock(&state.Lock);
  }
  return result;
}

static void* FsInit(struct fuse_conn_info* conn, struct fuse_config* config) {
  (void)conn;
  config->direct_io = 1;
  config->kernel_cache = 0;
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  return NULL;
}

static const struct fuse_operations kOperations = {
    .getattr = FsGetattr,
    .readdir = FsReaddir,
    .open = FsOpen,
    .read = FsRead,
    .init = FsInit,
};

static int Usage(void) {
  fprintf(stderr,
          "usage: kelvara_fault_fs IMAGE MOUNT [--fail OFF:LEN] [--slow OFF:LEN:MS] "
          "[--hang OFF:LEN] [--rules FILE] [--release FILE] [--log FILE] [--hung FILE]\n");
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  state.ImageFd = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (state.ImageFd < 0 || fstat(state.ImageFd, &st) != 0) {
    perror(argv[1]);
    return 1;
  }
  state.ImageSize = (uint64_t)st.st_size;
  for (int i = 3; i < argc; ++i) {
    if (i + 1 >= argc) return Usage();
    const char* option = argv[i];
    const char* value = argv[++i];
    if (strcmp(option, "--rules") == 0) {
      state.RulesPath = value;
    } else if (strcmp(option, "--release") == 0) {
      state.ReleasePath = value;
    } else if (strcmp(option, "--hung") == 0) {
      state.Hung = fopen(value, "a");
      if (state.Hung == NULL) {
        perror(value);
        return 1;
      }
    } else if (strcmp(option, "--log") == 0) {
      state.Log = fopen(value, "a");
      if (state.Log == NULL) {
        perror(value);
        return 1;
      }
    } else if (state.FixedCount < kMaxRules &&
               ParseRule(option, value, &state.Fixed[state.FixedCount])) {
      ++state.FixedCount;
    } else {
      fprintf(stderr, "kelvara_fault_fs: bad option %s %s\n", option, value);
      return Usage();
    }
  }
  // Foreground, reads served by several threads so that one hung read does
  // not hold up the others; a read-only mount.
  char* fuse_argv[] = {argv[0], "-f", "-o", "ro,default_permissions,fsname=kelvara_fault_fs,max_threads=16",
                       argv[2], NULL};
  return fuse_main(5, fuse_argv, &kOperations, NULL);
}
