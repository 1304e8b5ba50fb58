#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/foreign_lock.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace platform::posix {
namespace {

using hue_test_support::ForeignLock;
using hue_test_support::foreignLockWouldBeGranted;
using hue_test_support::LockKind;
using hue_test_support::LockMode;
using hue_test_support::TempDir;

std::vector<uint8_t> bytes(std::string_view s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

class PosixFilesTest : public ::testing::Test {
 protected:
  Handle openOk(std::string_view name, uint8_t mode = kOpenShared) {
    Handle h = -1;
    EXPECT_EQ(files.open(dir / name, mode, h), DosError::kNone) << name;
    return h;
  }
  std::string readAll(Handle h, size_t count) {
    std::vector<uint8_t> buffer(count);
    size_t got = 0;
    files.read(h, buffer, got);
    return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }

  TempDir dir;
  PosixFiles files;
};

// Reads and writes against locks that a second process holds, as SHARE would refuse them.
TEST_F(PosixFilesTest, ForeignRecordLocksRefuseReadsAndWritesOfTheirRegion) {
  const std::string original(300, 'x');
  struct Case {
    bool writing;
    int64_t at;
    size_t count;
    DosError expect;
  };
  struct Holder {
    LockKind kind;
    LockMode mode;
    std::vector<Case> cases;
  };
  // Every holder locks bytes 100..149.
  const std::vector<Holder> holders = {
      {LockKind::kOpenFileDescription,
       LockMode::kWrite,
       {{false, 100, 10, DosError::kLockViolation},
        {false, 140, 20, DosError::kLockViolation},
        {false, 90, 11, DosError::kLockViolation},
        {true, 120, 5, DosError::kLockViolation},
        {false, 90, 10, DosError::kNone},
        {false, 150, 10, DosError::kNone},
        {true, 150, 10, DosError::kNone}}},
      {LockKind::kOpenFileDescription,
       LockMode::kRead,
       {{false, 100, 50, DosError::kNone},
        {true, 100, 1, DosError::kLockViolation},
        {true, 149, 10, DosError::kLockViolation},
        {true, 0, 100, DosError::kNone}}},
      {LockKind::kClassic,
       LockMode::kWrite,
       {{false, 100, 10, DosError::kLockViolation},
        {true, 100, 10, DosError::kLockViolation},
        {false, 0, 100, DosError::kNone}}},
      {LockKind::kClassic,
       LockMode::kRead,
       {{false, 120, 10, DosError::kNone},
        {true, 120, 10, DosError::kLockViolation},
        {true, 200, 10, DosError::kNone}}},
  };
  for (const Holder& holder : holders) {
    dir.write("NODES.SL2", original);
    const std::string what = std::string(holder.kind == LockKind::kClassic ? "classic" : "ofd") +
                             (holder.mode == LockMode::kWrite ? " write" : " read");
    ForeignLock lock(dir / "NODES.SL2", holder.kind, holder.mode, 100, 50);
    ASSERT_TRUE(lock.held()) << what;
    for (const Case& c : holder.cases) {
      SCOPED_TRACE(what + (c.writing ? " write" : " read") + " at " + std::to_string(c.at) + "+" +
                   std::to_string(c.count));
      Handle h = openOk("NODES.SL2");
      int64_t position = 0;
      ASSERT_EQ(files.seek(h, c.at, SeekFrom::kStart, position), DosError::kNone);
      size_t moved = 99;
      if (c.writing) {
        std::vector<uint8_t> data(c.count, 'w');
        EXPECT_EQ(files.write(h, data, moved), c.expect);
      } else {
        std::vector<uint8_t> buffer(c.count);
        EXPECT_EQ(files.read(h, buffer, moved), c.expect);
      }
      EXPECT_EQ(moved, c.expect == DosError::kNone ? c.count : 0u);
      ASSERT_EQ(files.seek(h, 0, SeekFrom::kCurrent, position), DosError::kNone);
      EXPECT_EQ(position, c.at + (c.expect == DosError::kNone ? static_cast<int64_t>(c.count) : 0));
      EXPECT_EQ(files.close(h), DosError::kNone);
      if (c.writing && c.expect != DosError::kNone) {
        EXPECT_EQ(dir.read("NODES.SL2"), original);
      }
      dir.write("NODES.SL2", original);
    }
  }
}

// A lock of this program's own is one attempt: another process's conflicting lock, classic or
// open-file-description, refuses it with 33 at once; a free region is granted.
TEST_F(PosixFilesTest, OwnLocksNeverWait) {
  dir.write("HUEWARD.DAT", std::string(200, 'a'));
  for (LockKind kind : {LockKind::kClassic, LockKind::kOpenFileDescription}) {
    SCOPED_TRACE(kind == LockKind::kClassic ? "classic" : "ofd");
    ForeignLock lock(dir / "HUEWARD.DAT", kind, LockMode::kRead, 0, 100);
    ASSERT_TRUE(lock.held());
    Handle h = openOk("HUEWARD.DAT");
    EXPECT_EQ(files.lock(h, 0, 200, LockType::kExclusive), DosError::kLockViolation);
    EXPECT_EQ(files.lock(h, 50, 10, LockType::kShared), DosError::kNone);
    EXPECT_EQ(files.lock(h, 100, 100, LockType::kExclusive), DosError::kNone);
    EXPECT_EQ(files.lock(h, 0, 200, LockType::kUnlock), DosError::kNone);
    EXPECT_EQ(files.close(h), DosError::kNone);
  }
}

TEST_F(PosixFilesTest, TruncateCutsTheFileAtThePosition) {
  dir.write("HUEWARD.DAT", std::string(200, 'a'));
  Handle h = openOk("HUEWARD.DAT");
  int64_t position = 0;
  ASSERT_EQ(files.seek(h, 54, SeekFrom::kStart, position), DosError::kNone);
  EXPECT_EQ(files.truncate(h), DosError::kNone);
  EXPECT_EQ(dir.read("HUEWARD.DAT"), std::string(54, 'a'));
  EXPECT_EQ(files.close(h), DosError::kNone);
  h = openOk("HUEWARD.DAT", kOpenRead);
  EXPECT_EQ(files.truncate(h), DosError::kAccessDenied);
  EXPECT_EQ(files.close(h), DosError::kNone);
}

TEST_F(PosixFilesTest, OwnLocksThroughTheHandleAreNoObstacleAndAreSeenByOthers) {
  dir.write("HUEWARD.DAT", std::string(200, 'a'));
  Handle h = openOk("HUEWARD.DAT");
  ASSERT_EQ(files.lock(h, 52, 52, LockType::kExclusive), DosError::kNone);
  int64_t position = 0;
  size_t moved = 0;
  ASSERT_EQ(files.seek(h, 52, SeekFrom::kStart, position), DosError::kNone);
  std::vector<uint8_t> buffer(52);
  EXPECT_EQ(files.read(h, buffer, moved), DosError::kNone);
  ASSERT_EQ(files.seek(h, 52, SeekFrom::kStart, position), DosError::kNone);
  EXPECT_EQ(files.write(h, std::vector<uint8_t>(52, 'b'), moved), DosError::kNone);

  // Another process sees the exclusive lock, and nothing of it after the unlock.
  const std::string dat = dir / "HUEWARD.DAT";
  EXPECT_FALSE(foreignLockWouldBeGranted(dat, LockMode::kRead, 60, 1));
  EXPECT_TRUE(foreignLockWouldBeGranted(dat, LockMode::kRead, 104, 10));
  ASSERT_EQ(files.lock(h, 52, 52, LockType::kUnlock), DosError::kNone);
  EXPECT_TRUE(foreignLockWouldBeGranted(dat, LockMode::kWrite, 52, 52));

  // A shared lock lets others read-lock but not write-lock.
  ASSERT_EQ(files.lock(h, 0, 52, LockType::kShared), DosError::kNone);
  EXPECT_TRUE(foreignLockWouldBeGranted(dat, LockMode::kRead, 0, 52));
  EXPECT_FALSE(foreignLockWouldBeGranted(dat, LockMode::kWrite, 0, 52));

  // The lock belongs to the handle: closing another descriptor of the file keeps it.
  Handle other = openOk("HUEWARD.DAT");
  EXPECT_EQ(files.close(other), DosError::kNone);
  EXPECT_FALSE(foreignLockWouldBeGranted(dat, LockMode::kWrite, 0, 52));
  EXPECT_EQ(files.close(h), DosError::kNone);
}

// The DOS read-only attribute is a file without any write bit, refused for writing also to
// root (who could open it otherwise).
TEST_F(PosixFilesTest, FileWithoutWriteBitsIsReadOnlyForEveryone) {
  dir.write("CONFIG.SL2", "host", 0444);
  Handle h = -1;
  EXPECT_EQ(files.open(dir / "CONFIG.SL2", kOpenShared, h), DosError::kAccessDenied);
  EXPECT_EQ(files.open(dir / "CONFIG.SL2", kOpenWrite, h), DosError::kAccessDenied);
  EXPECT_EQ(files.create(dir / "CONFIG.SL2", h), DosError::kAccessDenied);
  EXPECT_EQ(dir.read("CONFIG.SL2"), "host");
  // Through a case variant of the name too.
  EXPECT_EQ(files.open(dir / "config.sl2", kOpenReadWrite, h), DosError::kAccessDenied);
  EXPECT_EQ(files.create(dir / "Config.Sl2", h), DosError::kAccessDenied);

  h = openOk("CONFIG.SL2", kOpenRead | kShareDenyNone);
  EXPECT_EQ(readAll(h, 10), "host");
  EXPECT_EQ(files.close(h), DosError::kNone);

  FoundFile found;
  ASSERT_EQ(files.findFirst(dir / "CONFIG.SL2", kAttrReadOnly | kAttrArchive, found),
            DosError::kNone);
  EXPECT_EQ(found.attr, kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(found.size, 4);

  if (::geteuid() == 0) {
    // The rule is the layer's own: the system would have let root write.
    int fd = ::open((dir / "CONFIG.SL2").c_str(), O_RDWR);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
  }
}

TEST_F(PosixFilesTest, LastComponentMatchesWithoutRegardToCaseExactNamePreferred) {
  dir.write("config.sl2", "lower");
  Handle h = openOk("CONFIG.SL2");
  EXPECT_EQ(readAll(h, 10), "lower");
  EXPECT_EQ(files.nameOf(h), dir / "CONFIG.SL2");  // the name as given
  EXPECT_EQ(files.close(h), DosError::kNone);

  FoundFile found;
  ASSERT_EQ(files.findFirst(dir / "CONFIG.SL2", 0x21, found), DosError::kNone);
  EXPECT_EQ(found.name, "config.sl2");
  EXPECT_EQ(found.size, 5);

  // Creating over an existing file of another case truncates it rather than adding one.
  ASSERT_EQ(files.create(dir / "CONFIG.SL2", h), DosError::kNone);
  EXPECT_EQ(files.close(h), DosError::kNone);
  EXPECT_EQ(dir.read("config.sl2"), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "CONFIG.SL2"));

  // With both spellings present, each exact name opens its own file.
  dir.write("config.sl2", "lower");
  dir.write("CONFIG.SL2", "upper");
  h = openOk("CONFIG.SL2");
  EXPECT_EQ(readAll(h, 10), "upper");
  EXPECT_EQ(files.close(h), DosError::kNone);
  h = openOk("config.sl2");
  EXPECT_EQ(readAll(h, 10), "lower");
  EXPECT_EQ(files.close(h), DosError::kNone);
  ASSERT_EQ(files.findFirst(dir / "config.sl2", 0x21, found), DosError::kNone);
  EXPECT_EQ(found.name, "config.sl2");

  // Only the last component is matched that way.
  std::filesystem::create_directory(dir / "Sub");
  dir.write("Sub/NODES.SL2", "n");
  EXPECT_EQ(files.open(dir / "sub/NODES.SL2", kOpenShared, h), DosError::kFileNotFound);
  h = openOk("Sub/nodes.sl2");
  EXPECT_EQ(files.close(h), DosError::kNone);

  // A relative name without a directory is looked up in the current directory.
  EXPECT_EQ(PosixFiles::resolve("NO-SUCH-NAME.X"), "NO-SUCH-NAME.X");
}

TEST_F(PosixFilesTest, DirectoryIsRefusedAndFoundOnlyWithTheDirectoryBit) {
  std::filesystem::create_directory(dir / "CONFIG.SL2");
  Handle h = -1;
  EXPECT_EQ(files.open(dir / "CONFIG.SL2", kOpenRead, h), DosError::kAccessDenied);
  EXPECT_EQ(files.open(dir / "config.sl2", kOpenShared, h), DosError::kAccessDenied);
  EXPECT_EQ(files.create(dir / "CONFIG.SL2", h), DosError::kAccessDenied);
  FoundFile found;
  EXPECT_EQ(files.findFirst(dir / "CONFIG.SL2", 0x21, found), DosError::kNoMoreFiles);
  ASSERT_EQ(files.findFirst(dir / "config.sl2", kAttrDirectory, found), DosError::kNone);
  EXPECT_EQ(found.attr & kAttrDirectory, kAttrDirectory);
  EXPECT_EQ(found.name, "CONFIG.SL2");
  EXPECT_EQ(files.findFirst(dir / "MISSING.SL2", 0x21, found), DosError::kNoMoreFiles);
}

TEST_F(PosixFilesTest, FailuresGiveTheirDosCodes) {
  dir.write("FILE", "12345");
  Handle h = -1;
  EXPECT_EQ(files.open(dir / "MISSING", kOpenShared, h), DosError::kFileNotFound);
  EXPECT_EQ(files.open(dir / "FILE/NODES.SL2", kOpenShared, h), DosError::kPathNotFound);
  EXPECT_EQ(files.create(dir / "FILE/NEW", h), DosError::kPathNotFound);
  EXPECT_EQ(files.open(dir / "FILE", 0x03, h), static_cast<DosError>(12));  // invalid access

  // A read past the end delivers what is there.
  h = openOk("FILE");
  std::vector<uint8_t> buffer(8);
  size_t got = 0;
  EXPECT_EQ(files.read(h, buffer, got), DosError::kReadPastEnd);
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(files.read(h, buffer, got), DosError::kReadPastEnd);
  EXPECT_EQ(got, 0u);
  int64_t position = 0;
  EXPECT_EQ(files.seek(h, -1, SeekFrom::kStart, position), DosError::kInvalidFunction);
  EXPECT_EQ(files.close(h), DosError::kNone);

  // Access that the open mode does not give.
  h = openOk("FILE", kOpenRead);
  size_t put = 0;
  EXPECT_EQ(files.write(h, bytes("x"), put), DosError::kAccessDenied);
  EXPECT_EQ(files.close(h), DosError::kNone);
  h = openOk("FILE", kOpenWrite);
  EXPECT_EQ(files.read(h, buffer, got), DosError::kAccessDenied);
  EXPECT_EQ(files.close(h), DosError::kNone);

  // A device, a FIFO or a socket is no file: refused with 5 and never waited on (a FIFO
  // without a writer would hold the open forever), for opening and for creating alike.
  ASSERT_EQ(::mkfifo((dir / "FIFO").c_str(), 0666), 0);
  for (const std::string& path :
       {std::string("/dev/full"), std::string("/dev/null"), dir / "FIFO", dir / "fifo"}) {
    for (uint8_t mode : {kOpenRead, kOpenReadWrite}) {
      EXPECT_EQ(files.open(path, mode, h), DosError::kAccessDenied) << path;
    }
  }
  EXPECT_EQ(files.create(dir / "FIFO", h), DosError::kAccessDenied);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "FIFO").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // A handle that is not open.
  EXPECT_EQ(files.read(h, buffer, got), DosError::kInvalidHandle);
  EXPECT_EQ(files.write(h, bytes("x"), put), DosError::kInvalidHandle);
  EXPECT_EQ(files.seek(h, 0, SeekFrom::kStart, position), DosError::kInvalidHandle);
  EXPECT_EQ(files.lock(h, 0, 1, LockType::kExclusive), DosError::kInvalidHandle);
  EXPECT_EQ(files.close(h), DosError::kInvalidHandle);
  EXPECT_EQ(files.close(0), DosError::kInvalidHandle);  // not one of this layer's handles
  EXPECT_EQ(files.nameOf(h), "");
}

TEST(DosErrorFromErrno, FollowsTheTable) {
  struct Case {
    int error_number;
    IoDirection direction;
    DosError expect;
  };
  const Case cases[] = {
      {ENOENT, IoDirection::kOther, DosError::kFileNotFound},
      {ENOTDIR, IoDirection::kOther, DosError::kPathNotFound},
      {EMFILE, IoDirection::kOther, DosError::kTooManyOpenFiles},
      {ENFILE, IoDirection::kOther, DosError::kTooManyOpenFiles},
      {EACCES, IoDirection::kOther, DosError::kAccessDenied},
      {EPERM, IoDirection::kOther, DosError::kAccessDenied},
      {EROFS, IoDirection::kWrite, DosError::kAccessDenied},
      {EISDIR, IoDirection::kOther, DosError::kAccessDenied},
      {EBADF, IoDirection::kRead, DosError::kInvalidHandle},
      {ENOMEM, IoDirection::kOther, DosError::kOutOfMemory},
      {EINVAL, IoDirection::kOther, DosError::kInvalidFunction},
      {ESPIPE, IoDirection::kOther, DosError::kSeekError},
      {EIO, IoDirection::kWrite, DosError::kWriteFault},
      {EIO, IoDirection::kRead, DosError::kReadFault},
      {ENOSPC, IoDirection::kWrite, DosError::kShortWrite},
      {EPIPE, IoDirection::kWrite, DosError::kShortWrite},
      {EFBIG, IoDirection::kWrite, DosError::kShortWrite},
      {EAGAIN, IoDirection::kRead, DosError::kGeneralFailure},
      {ELOOP, IoDirection::kOther, DosError::kGeneralFailure},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dosErrorFromErrno(c.error_number, c.direction), c.expect) << c.error_number;
  }
}

// The limits a process runs under, in a child of its own: past a file-size limit (SIGXFSZ
// ignored, as the programs have it) a write puts what fits and gives 101; out of descriptors an
// open, a create and a find give 4, also for a name that only another case of letters matches
// (the directory cannot be read then, which is no "not found").
TEST_F(PosixFilesTest, ALimitOfTheProcessIsTheErrorOfTheCall) {
  dir.write("FILE", "12345");
  const std::string file = dir / "FILE", other_case = dir / "file", fresh = dir / "NEW";
  hue_test_support::Launch l;
  l.body = [&]() -> int {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit size_limit = {8, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &size_limit) != 0) return 10;
    Handle h = -1;
    if (files.open(file, kOpenShared, h) != DosError::kNone) return 11;
    int64_t at = 0;
    files.seek(h, 5, SeekFrom::kStart, at);
    size_t put = 0;
    const uint8_t data[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    if (files.write(h, data, put) != DosError::kShortWrite || put != 3) return 12;
    files.close(h);

    struct rlimit no_more = {3, 3};  // descriptors 0, 1 and 2 only
    if (::setrlimit(RLIMIT_NOFILE, &no_more) != 0) return 20;
    FoundFile found;
    if (files.open(file, kOpenShared, h) != DosError::kTooManyOpenFiles) return 21;
    if (files.open(other_case, kOpenRead, h) != DosError::kTooManyOpenFiles) return 22;
    if (files.create(fresh, h) != DosError::kTooManyOpenFiles) return 23;
    if (files.findFirst(other_case, kAttrArchive, found) != DosError::kTooManyOpenFiles) return 24;
    if (files.findFirst(file, kAttrArchive, found) != DosError::kNone) return 25;  // no handle
    return 0;
  };
  hue_test_support::Process child(l);
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(dir.read("FILE"), "12345abc");
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST_F(PosixFilesTest, CreatedFileIsReadWriteWithModeLessUmask) {
  mode_t old_mask = ::umask(027);
  Handle h = -1;
  ASSERT_EQ(files.create(dir / "HUEWARD.DAT", h), DosError::kNone);
  ::umask(old_mask);
  size_t put = 0, got = 0;
  ASSERT_EQ(files.write(h, bytes("record"), put), DosError::kNone);
  EXPECT_EQ(put, 6u);
  int64_t size = 0, position = 0;
  ASSERT_EQ(files.size(h, size), DosError::kNone);
  EXPECT_EQ(size, 6);
  ASSERT_EQ(files.seek(h, 2, SeekFrom::kStart, position), DosError::kNone);
  std::vector<uint8_t> buffer(4);
  ASSERT_EQ(files.read(h, buffer, got), DosError::kNone);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "cord");
  EXPECT_EQ(files.close(h), DosError::kNone);
  struct stat st;
  ASSERT_EQ(::stat((dir / "HUEWARD.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace platform::posix

namespace platform::posix {
namespace {

// The append of a log line: to the end of a regular file that is there and may be written,
// in any case of its name; never a file made, never a wait on a FIFO.
TEST_F(PosixFilesTest, AppendAddsToTheEndOfAnExistingWritableRegularFileOnly) {
  dir.write("HUEWARD.LOG", "one\n");
  EXPECT_EQ(files.appendToFile(dir / "hueward.log", bytes("two\n")), DosError::kNone);
  EXPECT_EQ(files.appendToFile(dir / "HUEWARD.LOG", bytes("three\n")), DosError::kNone);
  EXPECT_EQ(dir.read("HUEWARD.LOG"), "one\ntwo\nthree\n");

  EXPECT_EQ(files.appendToFile(dir / "MISSING.LOG", bytes("x\n")), DosError::kFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(dir / "MISSING.LOG"));
  EXPECT_EQ(files.appendToFile(dir / "HUEWARD.LOG/X.LOG", bytes("x\n")), DosError::kPathNotFound);

  std::filesystem::create_directory(dir / "DIR.LOG");
  dir.write("RO.LOG", "kept\n");
  ASSERT_EQ(::chmod((dir / "RO.LOG").c_str(), 0444), 0);
  ASSERT_EQ(::mkfifo((dir / "FIFO.LOG").c_str(), 0666), 0);
  for (const std::string& path : {dir / "DIR.LOG", dir / "RO.LOG", dir / "FIFO.LOG",
                                  dir / "fifo.log", std::string("/dev/full")}) {
    EXPECT_EQ(files.appendToFile(path, bytes("x\n")), DosError::kAccessDenied) << path;
  }
  EXPECT_EQ(dir.read("RO.LOG"), "kept\n");

  // A FIFO that has a reader is refused all the same, and the reader gets nothing.
  int reader = ::open((dir / "FIFO.LOG").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(files.appendToFile(dir / "FIFO.LOG", bytes("x\n")), DosError::kAccessDenied);
  char c;
  EXPECT_LE(::read(reader, &c, 1), 0);
  ::close(reader);
}

// The log's append puts whole lines into the file itself and nowhere else: a symbolic link under
// the name is refused and what it names stays as it was; a line the file-size limit would cut
// is not written at all; a file whose last line has no end gets one before the next line.
TEST_F(PosixFilesTest, AppendPutsWholeLinesIntoTheFileItselfOnly) {
  TempDir outside;
  outside.write("OTHER", "not the log\n");
  ASSERT_EQ(::symlink((outside / "OTHER").c_str(), (dir / "HUEWARD.LOG").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "GONE").c_str(), (dir / "DANGLING.LOG").c_str()), 0);
  EXPECT_EQ(files.appendToFile(dir / "HUEWARD.LOG", bytes("x\n")), DosError::kAccessDenied);
  EXPECT_EQ(files.appendToFile(dir / "hueward.log", bytes("x\n")), DosError::kAccessDenied);
  EXPECT_EQ(files.appendToFile(dir / "DANGLING.LOG", bytes("x\n")), DosError::kAccessDenied);
  EXPECT_EQ(outside.read("OTHER"), "not the log\n");
  EXPECT_FALSE(std::filesystem::exists(outside / "GONE"));

  dir.write("CUT.LOG", "2027-01-0");
  EXPECT_EQ(files.appendToFile(dir / "CUT.LOG", bytes("2027-01-04 two\n")), DosError::kNone);
  EXPECT_EQ(dir.read("CUT.LOG"), "2027-01-0\n2027-01-04 two\n");

  // Under a file-size limit 3 bytes past the end, in a child of its own.
  dir.write("FULL.LOG", "one\n");
  hue_test_support::Launch l;
  l.body = [&]() -> int {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit size_limit = {7, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &size_limit) != 0) return 10;
    if (files.appendToFile(dir / "FULL.LOG", bytes("three\n")) != DosError::kShortWrite) return 11;
    if (files.appendToFile(dir / "FULL.LOG", bytes("ab\n")) != DosError::kNone) return 12;
    return 0;
  };
  hue_test_support::Process child(l);
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(dir.read("FULL.LOG"), "one\nab\n");
  EXPECT_EQ(files.appendToFile(dir / "FULL.LOG", bytes("three\n")), DosError::kNone);
  EXPECT_EQ(dir.read("FULL.LOG"), "one\nab\nthree\n");
}

}  // namespace
}  // namespace platform::posix
