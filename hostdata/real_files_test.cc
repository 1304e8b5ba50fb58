// Record I/O and the loader on real files, with a second process holding fcntl record locks
// as another node of the BBS would. The clock and the multitasker stay simulated, so no test
// waits for real time; the child process is told when to let go over a pipe.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "hostdata/host_data.h"
#include "platform/posix/posix_files.h"
#include "platform/sim/forwarding_files.h"
#include "platform/sim/sim_platform.h"

namespace hostdata {
namespace {

namespace fs = std::filesystem;
using platform::DosError;
using platform::Handle;

const std::string kAdvice100 =
    "This error usually indicates that a data file is corrupt. If the error occured\n"
    "on a message subboard or file area, use the CONFIG program to repair the area.\n"
    "If it occured on the User or Alias file, run User/Balance. If you cannot\n"
    "resolve the problem, try restoring the affected files from your last backup.\n"
    "\n";

// Another process that holds a record lock on a region of a file until it is released.
class LockHolder {
 public:
  enum Kind { kClassic, kOpenFileDescription };

  LockHolder(const std::string& path, off_t start, off_t length, bool write_lock, Kind kind) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // The child: only async-signal-safe calls from here on.
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(path.c_str(), O_RDWR);
      struct flock l {};
      l.l_type = static_cast<short>(write_lock ? F_WRLCK : F_RDLCK);
      l.l_whence = SEEK_SET;
      l.l_start = start;
      l.l_len = length;
      int locked = fd >= 0 && ::fcntl(fd, kind == kClassic ? F_SETLK : F_OFD_SETLK, &l) == 0;
      char c = locked ? 'y' : 'n';
      if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      // Until the parent says so, or is gone.
      ::_exit(::read(release[0], &c, 1) >= 0 ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_fd_ = release[1];
    char c = 'n';
    locked_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() { release(); }
  bool locked() const { return locked_; }
  // Lets go of the lock: the child ends, and with it its lock.
  void release() {
    if (pid_ <= 0) return;
    char c = 'x';
    ssize_t ignored = ::write(release_fd_, &c, 1);
    (void)ignored;
    ::close(release_fd_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool locked_ = false;
};

// The real files, with the calls that matter counted.
class CountingFiles : public platform::sim::ForwardingFiles {
 public:
  explicit CountingFiles(platform::Files& base) : ForwardingFiles(base) {}
  int opens = 0, reads = 0, writes = 0;

  DosError open(std::string_view path, uint8_t mode, Handle& h) override {
    ++opens;
    return inner().open(path, mode, h);
  }
  DosError read(Handle h, std::span<uint8_t> buffer, size_t& got) override {
    ++reads;
    return inner().read(h, buffer, got);
  }
  DosError write(Handle h, std::span<const uint8_t> data, size_t& put) override {
    ++writes;
    return inner().write(h, data, put);
  }
};

std::vector<uint8_t> records(int n) {
  std::vector<uint8_t> bytes;
  for (int k = 0; k < n; ++k) bytes.insert(bytes.end(), kNodeRecordSize, uint8_t(k + 1));
  return bytes;
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct RealFiles : ::testing::Test {
  fs::path dir;
  platform::sim::SimPlatform sp;
  platform::posix::PosixFiles posix_files;
  CountingFiles files{posix_files};
  platform::Platform plat{sp.console, sp.display, sp.keyboard,    sp.clock,
                          files,      sp.machine, sp.multitasker, sp.end};
  // The host session of the runs: shared with its exit handler while a run is on.
  std::shared_ptr<HostData> session = std::make_shared<HostData>();
  HostData& d = *session;
  std::string nodes;

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir =
        fs::temp_directory_path() / ("hostdata-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    nodes = (dir / "NODES.SL2").string();
    writeFile(nodes, records(3));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  HostFile openShared(const std::string& path) {
    HostFile f;
    f.name = path;
    EXPECT_TRUE(platform::ok(posix_files.open(path, platform::kOpenShared, f.handle)));
    f.open = true;
    return f;
  }
  int run(uint8_t method, const std::function<void()>& body) {
    return platform::runProgram(sp.end, sp.machine, [&] {
      DetectMultitasker(d, plat);
      ResetHostData(d, plat);
      InitSharedFileIO(session, plat);
      d.DelayMethod = method;
      body();
      return 0;
    });
  }
  // Simulated time moves while a delay waits; then runs at every release.
  void moveTime(const std::function<void()>& then = nullptr) {
    sp.clock.setStepPerReadMs(1);
    sp.multitasker.on_release = [this, then] {
      sp.clock.advanceMs(9);
      if (then) then();
    };
  }
};

TEST_F(RealFiles, RegionLockedByAnotherProcessGivesUpAfter121Attempts) {
  struct Case {
    const char* name;
    LockHolder::Kind kind;
    bool write_lock;
    bool write;
  };
  for (const Case& c : std::vector<Case>{
           {"classic read lock stops a write", LockHolder::kClassic, false, true},
           {"classic write lock stops a read", LockHolder::kClassic, true, false},
           {"open-file-description write lock stops a write", LockHolder::kOpenFileDescription,
            true, true},
       }) {
    SCOPED_TRACE(c.name);
    sp.machine.output.clear();
    files.reads = files.writes = 0;
    d = HostData{};
    LockHolder holder(nodes, kNodeRecordSize, kNodeRecordSize, c.write_lock, c.kind);
    ASSERT_TRUE(holder.locked());
    std::vector<uint8_t> rec(kNodeRecordSize, 0xEE);
    int code = run(3, [&] {
      HostFile f = openShared(nodes);
      if (c.write) {
        WriteBlock(d, plat, f, rec, kNodeRecordSize);
      } else {
        ReadBlock(d, plat, f, rec, kNodeRecordSize);
      }
    });
    EXPECT_EQ(code, 2);
    EXPECT_EQ(c.write ? files.writes : files.reads, 121);
    EXPECT_EQ(sp.machine.output, std::string(c.write ? "WRITE" : "READ") + " Error 33 on file " +
                                     nodes + "\nI/O Error Code = 33\n");
    EXPECT_EQ(sp.clock.reads(), 0);  // DelayMethod 3: no pause between the attempts
    EXPECT_EQ(readFile(nodes), records(3));
  }
}

TEST_F(RealFiles, ReadLockOfAnotherProcessLetsAReadThrough) {
  LockHolder holder(nodes, 0, 3 * kNodeRecordSize, false, LockHolder::kClassic);
  ASSERT_TRUE(holder.locked());
  std::vector<uint8_t> got(kNodeRecordSize);
  EXPECT_EQ(run(3,
                [&] {
                  HostFile f = openShared(nodes);
                  ReadBlock(d, plat, f, got, 2 * kNodeRecordSize);
                }),
            0);
  EXPECT_EQ(got, std::vector<uint8_t>(kNodeRecordSize, 3));
  EXPECT_EQ(sp.machine.output, "");
}

TEST_F(RealFiles, LockReleasedInTimeLetsTheWriteSucceed) {
  LockHolder holder(nodes, 0, 0, true, LockHolder::kOpenFileDescription);  // the whole file
  ASSERT_TRUE(holder.locked());
  int releases = 0;
  moveTime([&] {
    if (++releases == 100) holder.release();  // during the third wait (49 passes each)
  });
  std::vector<uint8_t> rec(kNodeRecordSize, 0xEE);
  int code = run(kDelayDosClock, [&] {
    HostFile f = openShared(nodes);
    WriteBlock(d, plat, f, rec, 2 * kNodeRecordSize);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sp.machine.output, "");
  EXPECT_EQ(files.writes, 4);  // refused three times, then written
  std::vector<uint8_t> expected = records(2);
  expected.insert(expected.end(), rec.begin(), rec.end());
  EXPECT_EQ(readFile(nodes), expected);
}

TEST_F(RealFiles, ReadBeyondTheEndIsReportedWithAdvice) {
  std::vector<uint8_t> got(kNodeRecordSize);
  int code = run(3, [&] {
    HostFile f = openShared(nodes);
    files.opens = 0;
    ReadBlock(d, plat, f, got, 4 * kNodeRecordSize);
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(files.opens, 1);  // the catch-up, once
  EXPECT_EQ(files.reads, 2);
  EXPECT_EQ(sp.machine.output,
            "READ Error 100 on file " + nodes + "\nI/O Error Code = 100\n" + kAdvice100);
  EXPECT_EQ(readFile(nodes), records(3));
}

TEST_F(RealFiles, EndAfterARefusalIsNotCaughtUp) {
  LockHolder holder(nodes, 0, 0, true, LockHolder::kClassic);
  ASSERT_TRUE(holder.locked());
  moveTime([&] { holder.release(); });  // gone during the first wait
  std::vector<uint8_t> got(kNodeRecordSize);
  int code = run(kDelayTickCounter, [&] {
    HostFile f = openShared(nodes);
    files.opens = 0;
    ReadBlock(d, plat, f, got, 4 * kNodeRecordSize);
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(files.opens, 0);
  EXPECT_EQ(files.reads, 2);
  EXPECT_EQ(sp.machine.output,
            "READ Error 100 on file " + nodes + "\nI/O Error Code = 100\n" + kAdvice100);
}

TEST_F(RealFiles, CleanRunPrintsNothing) {
  std::vector<uint8_t> got(kNodeRecordSize);
  int code = run(kDelayDosClock, [&] {
    HostFile f = openShared(nodes);
    ReadBlock(d, plat, f, got, 0);
    WriteBlock(d, plat, f, got, 3 * kNodeRecordSize);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sp.machine.output, "");
  EXPECT_EQ(sp.clock.reads(), 0);
  EXPECT_EQ(readFile(nodes).size(), 4u * kNodeRecordSize);
}

TEST_F(RealFiles, LoaderOnARealHostDirectory) {
  // Names in lower case, NODES.SL2 under nodesDir; another node holds record 3, which the
  // loader has to append for node count 3.
  HostConfigRecord r;
  r.setVersion(200);
  r.setNodeCount(3);
  r.setCurrentNode(1);
  r.setNodesDir((dir / "data").string() + "/");
  r.setDelayMethod(3);
  writeFile(dir / "config.sl2", std::vector<uint8_t>(r.bytes().begin(), r.bytes().end()));
  std::string data_nodes = (dir / "data" / "nodes.sl2").string();
  writeFile(data_nodes, records(3));

  auto openHost = [&] {
    return platform::runProgram(sp.end, sp.machine, [&] {
      DetectMultitasker(d, plat);
      ResetHostData(d, plat);
      d.HostDir = dir.string();
      InitSharedFileIO(session, plat);
      bool opened = OpenHostFiles(d, plat, OPEN_CONFIG | OPEN_NODES);
      if (opened) CloseHostFiles(d, plat);
      return opened ? 0 : 50;
    });
  };
  {
    LockHolder holder(data_nodes, 3 * kNodeRecordSize, kNodeRecordSize, false,
                      LockHolder::kClassic);
    ASSERT_TRUE(holder.locked());
    EXPECT_EQ(openHost(), 2);
    EXPECT_EQ(sp.machine.output, "WRITE Error 33 on file " + (dir / "data").string() +
                                     "/NODES.SL2\nI/O Error Code = 33\n");
  }
  sp.machine.output.clear();
  d = HostData{};
  EXPECT_EQ(openHost(), 0);
  EXPECT_EQ(sp.machine.output, "");
  EXPECT_EQ(d.HostDir, dir.string() + "/");
  EXPECT_EQ(readFile(data_nodes).size(), 4u * kNodeRecordSize);
  EXPECT_EQ(std::vector<uint8_t>(d.CurrentNodeRecord.begin(), d.CurrentNodeRecord.end()),
            std::vector<uint8_t>(kNodeRecordSize, 2));

  // Without any write permission CONFIG.SL2 is read-only: found, but not opened.
  fs::permissions(dir / "config.sl2", fs::perms::owner_read | fs::perms::group_read);
  sp.machine.output.clear();
  d = HostData{};
  EXPECT_EQ(openHost(), 50);
  EXPECT_EQ(sp.machine.output, "");
}

}  // namespace
}  // namespace hostdata
