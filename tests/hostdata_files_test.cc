// The host files' record I/O and loader on real files (the POSIX files of the platform), with
// another process holding fcntl record locks as another node of the BBS would. The clock and
// the multitasker stay simulated, so no test waits for real time.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostdata/host_data.h"
#include "platform/posix/posix_files.h"
#include "platform/sim/forwarding_files.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/foreign_lock.h"
#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"

namespace hostdata {
namespace {

namespace fs = std::filesystem;
using hue_test_support::ForeignLock;
using hue_test_support::ioErrorReport;
using hue_test_support::LockKind;
using hue_test_support::LockMode;
using hue_test_support::numberedRecords;
using hue_test_support::readFile;
using hue_test_support::TempDir;
using platform::DosError;
using platform::Handle;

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

struct RealFiles : ::testing::Test {
  TempDir dir{"hostdata"};
  platform::sim::SimPlatform sp;
  platform::posix::PosixFiles posix_files;
  CountingFiles files{posix_files};
  platform::Platform plat{sp.console, sp.display, sp.keyboard,    sp.clock,
                          files,      sp.machine, sp.multitasker, sp.end};
  // The host session of the last run (shared with its exit handler while the run is on).
  std::shared_ptr<HostData> session;
  const std::string nodes = dir / "NODES.SL2";

  void SetUp() override { dir.write("NODES.SL2", numberedRecords(3)); }
  HostFile openShared(const std::string& path) {
    HostFile f;
    f.name = path;
    EXPECT_TRUE(platform::ok(posix_files.open(path, platform::kOpenShared, f.handle)));
    f.open = true;
    return f;
  }
  // The tool's start-up (the host session), then body, inside runProgram: returns the exit
  // code.
  int run(uint8_t method, const std::function<void(HostData&)>& body) {
    return platform::runProgram(sp.end, sp.machine, [&] {
      session = StartHostSession(plat);
      session->SetDelayMethod(method);
      body(*session);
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
    LockKind kind;
    LockMode mode;
    bool write;
  };
  for (const Case& c : std::vector<Case>{
           {"classic read lock stops a write", LockKind::kClassic, LockMode::kRead, true},
           {"classic write lock stops a read", LockKind::kClassic, LockMode::kWrite, false},
           {"open-file-description write lock stops a write", LockKind::kOpenFileDescription,
            LockMode::kWrite, true},
       }) {
    SCOPED_TRACE(c.name);
    sp.machine.output.clear();
    files.reads = files.writes = 0;
    ForeignLock holder(nodes, c.kind, c.mode, kNodeRecordSize, kNodeRecordSize);
    ASSERT_TRUE(holder.held());
    std::vector<uint8_t> rec(kNodeRecordSize, 0xEE);
    int code = run(3, [&](HostData& d) {
      HostFile f = openShared(nodes);
      if (c.write) {
        d.WriteBlock(f, rec, kNodeRecordSize);
      } else {
        d.ReadBlock(f, rec, kNodeRecordSize);
      }
    });
    EXPECT_EQ(code, 2);
    EXPECT_EQ(c.write ? files.writes : files.reads, 121);
    EXPECT_EQ(sp.machine.output, ioErrorReport(c.write ? "WRITE" : "READ", 33, nodes));
    EXPECT_EQ(sp.clock.reads(), 0);  // DelayMethod 3: no pause between the attempts
    EXPECT_EQ(readFile(nodes), numberedRecords(3));
  }
}

TEST_F(RealFiles, ReadLockOfAnotherProcessLetsAReadThrough) {
  ForeignLock holder(nodes, LockKind::kClassic, LockMode::kRead, 0, 3 * kNodeRecordSize);
  ASSERT_TRUE(holder.held());
  std::vector<uint8_t> got(kNodeRecordSize);
  EXPECT_EQ(run(3,
                [&](HostData& d) {
                  HostFile f = openShared(nodes);
                  d.ReadBlock(f, got, 2 * kNodeRecordSize);
                }),
            0);
  EXPECT_EQ(got, std::vector<uint8_t>(kNodeRecordSize, 3));
  EXPECT_EQ(sp.machine.output, "");
}

TEST_F(RealFiles, LockReleasedInTimeLetsTheWriteSucceed) {
  // The whole file.
  ForeignLock holder(nodes, LockKind::kOpenFileDescription, LockMode::kWrite, 0, 0);
  ASSERT_TRUE(holder.held());
  int releases = 0;
  moveTime([&] {
    if (++releases == 100) holder.release();  // during the third wait (49 passes each)
  });
  std::vector<uint8_t> rec(kNodeRecordSize, 0xEE);
  int code = run(kDelayDosClock, [&](HostData& d) {
    HostFile f = openShared(nodes);
    d.WriteBlock(f, rec, 2 * kNodeRecordSize);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sp.machine.output, "");
  EXPECT_EQ(files.writes, 4);  // refused three times, then written
  std::vector<uint8_t> expected = numberedRecords(2);
  expected.insert(expected.end(), rec.begin(), rec.end());
  EXPECT_EQ(readFile(nodes), expected);
}

TEST_F(RealFiles, ReadBeyondTheEndIsReportedWithAdvice) {
  std::vector<uint8_t> got(kNodeRecordSize);
  int code = run(3, [&](HostData& d) {
    HostFile f = openShared(nodes);
    files.opens = 0;
    d.ReadBlock(f, got, 4 * kNodeRecordSize);
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(files.opens, 1);  // the catch-up, once
  EXPECT_EQ(files.reads, 2);
  EXPECT_EQ(sp.machine.output, ioErrorReport("READ", 100, nodes));
  EXPECT_EQ(readFile(nodes), numberedRecords(3));
}

TEST_F(RealFiles, EndAfterARefusalIsNotCaughtUp) {
  ForeignLock holder(nodes, LockKind::kClassic, LockMode::kWrite, 0, 0);
  ASSERT_TRUE(holder.held());
  moveTime([&] { holder.release(); });  // gone during the first wait
  std::vector<uint8_t> got(kNodeRecordSize);
  int code = run(kDelayTickCounter, [&](HostData& d) {
    HostFile f = openShared(nodes);
    files.opens = 0;
    d.ReadBlock(f, got, 4 * kNodeRecordSize);
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(files.opens, 0);
  EXPECT_EQ(files.reads, 2);
  EXPECT_EQ(sp.machine.output, ioErrorReport("READ", 100, nodes));
}

TEST_F(RealFiles, CleanRunPrintsNothing) {
  std::vector<uint8_t> got(kNodeRecordSize);
  int code = run(kDelayDosClock, [&](HostData& d) {
    HostFile f = openShared(nodes);
    d.ReadBlock(f, got, 0);
    d.WriteBlock(f, got, 3 * kNodeRecordSize);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sp.machine.output, "");
  EXPECT_EQ(sp.clock.reads(), 0);
  EXPECT_EQ(readFile(nodes).size(), 4u * kNodeRecordSize);
}

TEST_F(RealFiles, LoaderOnARealHostDirectory) {
  // Names in lower case, NODES.SL2 under nodesDir; another node holds record 3, which the
  // loader has to append for node count 3.
  dir.write("config.sl2", hue_test_support::hostConfigBytes({.version = 200,
                                                             .node_count = 3,
                                                             .current_node = 1,
                                                             .nodes_dir = dir / "data/",
                                                             .delay_method = 3}));
  dir.write("data/nodes.sl2", numberedRecords(3));
  const std::string data_nodes = dir / "data/nodes.sl2";

  auto openHost = [&] {
    return platform::runProgram(sp.end, sp.machine, [&] {
      session = StartHostSession(plat);
      session->SetHostDir(dir.path());
      bool opened = session->OpenHostFiles(OPEN_CONFIG | OPEN_NODES);
      if (opened) session->CloseHostFiles();
      return opened ? 0 : 50;
    });
  };
  {
    ForeignLock holder(data_nodes, LockKind::kClassic, LockMode::kRead, 3 * kNodeRecordSize,
                       kNodeRecordSize);
    ASSERT_TRUE(holder.held());
    EXPECT_EQ(openHost(), 2);
    EXPECT_EQ(sp.machine.output, ioErrorReport("WRITE", 33, dir / "data/NODES.SL2"));
  }
  sp.machine.output.clear();
  EXPECT_EQ(openHost(), 0);
  EXPECT_EQ(sp.machine.output, "");
  EXPECT_EQ(session->HostDir(), dir.path() + "/");
  EXPECT_EQ(readFile(data_nodes).size(), 4u * kNodeRecordSize);
  EXPECT_EQ(std::vector<uint8_t>(session->CurrentNodeRecord().begin(),
                                 session->CurrentNodeRecord().end()),
            std::vector<uint8_t>(kNodeRecordSize, 2));

  // Without any write permission CONFIG.SL2 is read-only: found, but not opened.
  fs::permissions(dir / "config.sl2", fs::perms::owner_read | fs::perms::group_read);
  sp.machine.output.clear();
  EXPECT_EQ(openHost(), 50);
  EXPECT_EQ(sp.machine.output, "");
}

}  // namespace
}  // namespace hostdata
