// Record I/O on shared files: retries on refused regions, the catch-up of a lengthened file,
// the error report and the exit handler, run as whole program sequences.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "hostdata/host_data.h"
#include "platform/sim/forwarding_files.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/host_files.h"

namespace hostdata {
namespace {

using hue_test_support::ioErrorAdvice;
using hue_test_support::ioErrorReport;
using hue_test_support::numberedRecords;
using platform::DosError;
using platform::Handle;
using platform::sim::SimFiles;
using platform::sim::SimPlatform;

const std::string kNodes = "/bbs/NODES.SL2";

// A view of the files in which one handle still sees the length the file had when it was
// opened, as a DOS handle does after another program has lengthened the file: reads stop and
// the end lies there until this handle itself writes further.
class StaleFiles : public platform::sim::ForwardingFiles {
 public:
  explicit StaleFiles(SimFiles& base) : ForwardingFiles(base) {}
  void makeStale(Handle h, int64_t known) { stale_ = h, known_ = known; }
  int opens = 0;
  std::function<void()> before_seek;  // runs before every positioning

  DosError open(std::string_view path, uint8_t mode, Handle& h) override {
    ++opens;
    return inner().open(path, mode, h);
  }
  DosError read(Handle h, std::span<uint8_t> buffer, size_t& got) override {
    if (h != stale_) return inner().read(h, buffer, got);
    int64_t at = 0;
    inner().seek(h, 0, platform::SeekFrom::kCurrent, at);
    size_t n = static_cast<size_t>(std::clamp<int64_t>(known_ - at, 0, int64_t(buffer.size())));
    DosError e = inner().read(h, buffer.first(n), got);
    if (platform::ok(e) && got < buffer.size()) return DosError::kReadPastEnd;
    return e;
  }
  DosError write(Handle h, std::span<const uint8_t> data, size_t& put) override {
    DosError e = inner().write(h, data, put);
    if (h == stale_) {
      int64_t at = 0;
      inner().seek(h, 0, platform::SeekFrom::kCurrent, at);
      known_ = std::max(known_, at);
    }
    return e;
  }
  DosError seek(Handle h, int64_t offset, platform::SeekFrom from, int64_t& pos) override {
    if (before_seek) before_seek();
    if (h == stale_ && from == platform::SeekFrom::kEnd) {
      return inner().seek(h, known_ + offset, platform::SeekFrom::kStart, pos);
    }
    return inner().seek(h, offset, from, pos);
  }

 private:
  Handle stale_ = -1;
  int64_t known_ = 0;
};

struct SharedIo : ::testing::Test {
  SimPlatform sp;
  StaleFiles stale{sp.files};
  platform::Platform plat{sp.console, sp.display, sp.keyboard,    sp.clock,
                          stale,      sp.machine, sp.multitasker, sp.end};
  // The host session of the last run (shared with its exit handler while the run is on).
  std::shared_ptr<HostData> session;
  uint8_t method = 3;  // no waiting unless a test asks for it

  void SetUp() override { sp.files.put(kNodes, numberedRecords(3)); }

  HostFile open(const std::string& path) {
    HostFile f;
    f.name = path;
    EXPECT_TRUE(platform::ok(sp.files.open(path, platform::kOpenShared, f.handle)));
    f.open = true;
    return f;
  }
  // The tool's start-up (the host session), then body, inside runProgram: returns the exit
  // code.
  int run(const std::function<void(HostData&)>& body) {
    return platform::runProgram(sp.end, sp.machine, [&] {
      session = StartHostSession(plat);
      session->SetDelayMethod(method);
      body(*session);
      return 0;
    });
  }
  // Lets simulated time move while a delay waits: every reading 1 ms, every release 9 ms; the
  // releases counted, then runs at every release.
  int releases = 0;
  void moveTime(const std::function<void()>& then = nullptr) {
    sp.clock.setStepPerReadMs(1);
    sp.multitasker.on_release = [this, then] {
      sp.clock.advanceMs(9);
      ++releases;
      if (then) then();
    };
  }
};

TEST_F(SharedIo, CleanTransfersPrintNothingAndDoNotWait) {
  method = kDelayDosClock;
  std::vector<uint8_t> got(kNodeRecordSize);
  std::vector<uint8_t> mine(kNodeRecordSize, 0xAB);
  int code = run([&](HostData& d) {
    HostFile f = open(kNodes);
    d.ReadBlock(f, got, 2 * kNodeRecordSize);
    d.WriteBlock(f, mine, 3 * kNodeRecordSize);  // appends record 3
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sp.machine.output, "");
  EXPECT_EQ(sp.clock.reads(), 0);  // no 4-tick wait at the end
  EXPECT_EQ(session->LastIOError(), 0);
  EXPECT_EQ(got, std::vector<uint8_t>(kNodeRecordSize, 3));
  auto bytes = sp.files.get(kNodes);
  ASSERT_EQ(bytes->size(), 4u * kNodeRecordSize);
  EXPECT_EQ(std::vector<uint8_t>(bytes->begin() + 384, bytes->end()), mine);
}

TEST_F(SharedIo, RegionThatStaysLockedGivesUpAfter121Attempts) {
  struct Case {
    bool write;
    bool write_lock;
  };
  for (const Case& c : std::vector<Case>{
           {true, false},  // any lock stops a write
           {true, true},
           {false, true},  // a write lock stops a read
       }) {
    const char* operation = c.write ? "WRITE" : "READ";
    SCOPED_TRACE(std::string(operation) + (c.write_lock ? " write lock" : " read lock"));
    sp.files.clearForeignLocks();
    sp.machine.output.clear();
    sp.files.foreignLock(kNodes, 100, 200, c.write_lock);
    std::vector<uint8_t> buffer(kNodeRecordSize, 0x55);
    int calls = 0;
    int code = run([&](HostData& d) {
      HostFile f = open(kNodes);
      calls = sp.files.calls();
      if (c.write) {
        d.WriteBlock(f, buffer, kNodeRecordSize);
      } else {
        d.ReadBlock(f, buffer, kNodeRecordSize);
      }
    });
    EXPECT_EQ(code, 2);
    EXPECT_EQ(sp.files.calls() - calls, 2 * 121);  // position and transfer, 121 times
    EXPECT_EQ(sp.machine.output, ioErrorReport(operation, 33, kNodes));
    EXPECT_EQ(sp.clock.reads(), 0);  // DelayMethod 3: the retries follow without a pause
    EXPECT_EQ(*sp.files.get(kNodes), numberedRecords(3));
  }
}

TEST_F(SharedIo, ReadLockDoesNotStopARead) {
  sp.files.foreignLock(kNodes, 0, 384, false);
  std::vector<uint8_t> got(kNodeRecordSize);
  EXPECT_EQ(run([&](HostData& d) {
              HostFile f = open(kNodes);
              d.ReadBlock(f, got, 0);
            }),
            0);
  EXPECT_EQ(got, std::vector<uint8_t>(kNodeRecordSize, 1));
}

TEST_F(SharedIo, EachRefusalWaitsNineTicks) {
  method = kDelayDosClock;
  moveTime();
  std::vector<int> releases_at_attempt;
  stale.before_seek = [&] { releases_at_attempt.push_back(releases); };
  sp.files.foreignLock(kNodes, 0, 128, false);
  std::vector<uint8_t> rec(kNodeRecordSize);
  int64_t start = 0;
  int code = run([&](HostData& d) {
    HostFile f = open(kNodes);
    start = sp.clock.nowMs();
    d.WriteBlock(f, rec, 0);
  });
  EXPECT_EQ(code, 2);
  // 121 waits of 49 hundredths (plus the edges and the 22 hundredths at the end): a minute.
  int64_t waited = sp.clock.nowMs() - start;
  EXPECT_GE(waited, 121 * 490);
  EXPECT_LE(waited, 121 * 520 + 300);
  // A wait of 9 ticks is 49 hundredths of the DOS clock, one slice given up for each: one wait
  // after every attempt, the last one too, before the report; then the 22 of the end.
  ASSERT_EQ(releases_at_attempt.size(), 121u);
  for (size_t k = 1; k < releases_at_attempt.size(); ++k) {
    EXPECT_EQ(releases_at_attempt[k] - releases_at_attempt[k - 1], 49) << k;
  }
  EXPECT_EQ(releases - releases_at_attempt.back(), 49 + 22);
}

TEST_F(SharedIo, RefusalsUpToTheLimitStillSucceed) {
  for (int refusals : {1, 120, 121}) {
    SCOPED_TRACE(refusals);
    sp.machine.output.clear();
    std::vector<uint8_t> rec(kNodeRecordSize, 0x77);
    int code = run([&](HostData& d) {
      HostFile f = open(kNodes);
      for (int k = 1; k <= refusals; ++k) {
        sp.files.failCall(2 * k, k % 2 ? DosError::kAccessDenied : DosError::kLockViolation);
      }
      d.WriteBlock(f, rec, 0);
    });
    if (refusals <= 120) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(sp.machine.output, "");
      std::vector<uint8_t> bytes = *sp.files.get(kNodes);
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + kNodeRecordSize), rec);
    } else {
      EXPECT_EQ(code, 2);
      EXPECT_EQ(sp.machine.output, ioErrorReport("WRITE", 5, kNodes));  // the 121st: 5
    }
  }
}

TEST_F(SharedIo, LockReleasedInTimeLetsTheCallSucceed) {
  method = kDelayTickCounter;
  moveTime([&] {
    if (releases == 50) sp.files.clearForeignLocks();  // the other node is done
  });
  sp.files.foreignLock(kNodes, 0, 384, true);
  std::vector<uint8_t> got(kNodeRecordSize);
  int code = run([&](HostData& d) {
    HostFile f = open(kNodes);
    d.ReadBlock(f, got, kNodeRecordSize);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sp.machine.output, "");
  EXPECT_EQ(session->LastIOError(), 0);
  EXPECT_EQ(got, std::vector<uint8_t>(kNodeRecordSize, 2));
}

TEST_F(SharedIo, ReadBeyondTheEndIsCaughtUpOnceThenReported) {
  std::vector<uint8_t> got(kNodeRecordSize);
  int code = run([&](HostData& d) {
    HostFile f = open(kNodes);
    stale.opens = 0;
    d.ReadBlock(f, got, 5 * kNodeRecordSize);
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(stale.opens, 1);  // one catch-up, at the first attempt only
  EXPECT_EQ(sp.machine.output, ioErrorReport("READ", 100, kNodes));
  EXPECT_EQ(*sp.files.get(kNodes), numberedRecords(3));
  EXPECT_EQ(sp.files.openHandles(), 1);  // the second file was closed again
}

// The second open of a catch-up that fails for want of handles or memory is no damaged file:
// the fatal end with that code, the exit handler's code and advice before its line.
TEST_F(SharedIo, ACatchUpOutOfHandlesIsTheFatalEnd) {
  for (DosError code : {DosError::kTooManyOpenFiles, DosError::kOutOfMemory}) {
    SCOPED_TRACE(platform::code(code));
    sp.machine.output.clear();
    std::vector<uint8_t> got(kNodeRecordSize);
    int exit_code = run([&](HostData& d) {
      HostFile f = open(kNodes);
      sp.files.failCall(6, code);  // position, read, the three seeks of the size, the open
      d.ReadBlock(f, got, 5 * kNodeRecordSize);
    });
    int n = platform::code(code);
    EXPECT_EQ(exit_code, n);
    EXPECT_EQ(sp.machine.output.rfind("I/O Error Code = " + std::to_string(n) + "\n" +
                                          ioErrorAdvice(n) + "Runtime error ",
                                      0),
              0u)
        << sp.machine.output;
    EXPECT_EQ(*sp.files.get(kNodes), numberedRecords(3));
  }
}

// A catch-up whose second open is refused (5) counts as a refused attempt: its 9-tick wait,
// then the next attempt, which is not caught up again.
TEST_F(SharedIo, ACatchUpWhoseOpenIsRefusedWaitsAsARefusal) {
  method = kDelayDosClock;
  moveTime();
  std::vector<uint8_t> got(kNodeRecordSize);
  int code = run([&](HostData& d) {
    HostFile f = open(kNodes);
    stale.opens = 0;
    sp.files.failCall(6, DosError::kAccessDenied);  // position, read, the size's seeks, the open
    d.ReadBlock(f, got, 5 * kNodeRecordSize);
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(stale.opens, 1);
  EXPECT_EQ(sp.machine.output, ioErrorReport("READ", 100, kNodes));
  EXPECT_EQ(releases, 49 + 22);  // the refusal's wait, then the wait at the end
}

TEST_F(SharedIo, RefusalThenEndIsNotCaughtUp) {
  std::vector<uint8_t> got(kNodeRecordSize);
  int calls = 0;
  int code = run([&](HostData& d) {
    HostFile f = open(kNodes);
    stale.opens = 0;
    calls = sp.files.calls();
    sp.files.failCall(2, DosError::kAccessDenied);
    d.ReadBlock(f, got, 5 * kNodeRecordSize);
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(stale.opens, 0);
  EXPECT_EQ(sp.files.calls() - calls, 4);  // two attempts of position and read
  EXPECT_EQ(sp.machine.output, ioErrorReport("READ", 100, kNodes));
}

TEST_F(SharedIo, CatchUpCopiesWhatAnotherNodeAppended) {
  std::vector<uint8_t> got(kNodeRecordSize);
  int code = run([&](HostData& d) {
    HostFile f = open(kNodes);
    stale.makeStale(f.handle, 3 * kNodeRecordSize);
    sp.files.put(kNodes, numberedRecords(5));  // another node appends records 3 and 4
    stale.opens = 0;
    d.ReadBlock(f, got, 4 * kNodeRecordSize);
    EXPECT_EQ(stale.opens, 1);
    d.ReadBlock(f, got, 4 * kNodeRecordSize);  // now known: no second catch-up
    EXPECT_EQ(stale.opens, 1);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sp.machine.output, "");
  EXPECT_EQ(got, std::vector<uint8_t>(kNodeRecordSize, 5));
  EXPECT_EQ(*sp.files.get(kNodes), numberedRecords(5));  // written back where it was read
  EXPECT_EQ(sp.files.openHandles(), 1);
}

TEST_F(SharedIo, CatchUpOfMoreThan64KiBIsCopiedInPieces) {
  std::vector<uint8_t> grown(3 * kNodeRecordSize + 70000);
  for (size_t i = 0; i < grown.size(); ++i) grown[i] = static_cast<uint8_t>(i * 7 + i / 251);
  std::vector<uint8_t> got(kNodeRecordSize);
  int code = run([&](HostData& d) {
    HostFile f = open(kNodes);
    stale.makeStale(f.handle, 3 * kNodeRecordSize);
    sp.files.put(kNodes, grown);
    d.ReadBlock(f, got, static_cast<int32_t>(grown.size()) - kNodeRecordSize);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(got, std::vector<uint8_t>(grown.end() - kNodeRecordSize, grown.end()));
  EXPECT_EQ(*sp.files.get(kNodes), grown);
}

TEST_F(SharedIo, OtherCodesAreReportedAtOnceWithTheirAdvice) {
  struct Case {
    const char* name;
    std::function<void(HostData&, HostFile&)> act;
    std::string output;
  };
  std::vector<uint8_t> rec(kNodeRecordSize);
  const std::vector<Case> cases{
      {"too many files",
       [&](HostData& d, HostFile& f) {
         sp.files.failCall(2, DosError::kTooManyOpenFiles);
         d.ReadBlock(f, rec, 0);
       },
       ioErrorReport("READ", 4, kNodes)},
      {"short write",
       [&](HostData& d, HostFile& f) {
         sp.files.failCall(2, DosError::kShortWrite, true);
         d.WriteBlock(f, rec, 0);
       },
       ioErrorReport("WRITE", 101, kNodes)},
      {"positioning fails",
       [&](HostData& d, HostFile& f) {
         sp.files.failCall(1, DosError::kSeekError);
         d.WriteBlock(f, rec, 0);
       },
       ioErrorReport("WRITE", 25, kNodes)},
      {"file not open",
       [&](HostData& d, HostFile&) {
         HostFile closed;
         closed.name = "/bbs/CHAT.SL2";
         d.ReadBlock(closed, rec, 0);
       },
       ioErrorReport("READ", 103, "/bbs/CHAT.SL2")},
      {"negative position", [&](HostData& d, HostFile& f) { d.ReadBlock(f, rec, -128); },
       ioErrorReport("READ", 1, kNodes)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sp.machine.output.clear();
    int calls_before = sp.files.calls();
    int code = run([&](HostData& d) {
      HostFile f = open(kNodes);
      c.act(d, f);
    });
    EXPECT_EQ(code, 2);
    EXPECT_EQ(sp.machine.output, c.output);
    EXPECT_LE(sp.files.calls() - calls_before, 3);  // open and one attempt: no retry
  }
}

TEST_F(SharedIo, HookRunsBeforeTheEarlierHandlerAndTheFatalLine) {
  sp.end.addExitHandler(
      [this](const platform::RunEnd&) { sp.machine.writeOutput("earlier handler\n"); });
  std::vector<uint8_t> got(kNodeRecordSize);
  int code = run([&](HostData& d) {
    HostFile f = open(kNodes);
    // The catch-up's size query fails: the fatal I/O error end, with LastIOError 100.
    sp.files.failCall(3, DosError::kInvalidHandle);
    d.ReadBlock(f, got, 5 * kNodeRecordSize);
  });
  EXPECT_EQ(code, 6);
  EXPECT_TRUE(sp.machine.standard_files_closed);
  const std::string before_line =
      "I/O Error Code = 100\n" + ioErrorAdvice(100) + "earlier handler\nRuntime error 006 at ";
  ASSERT_EQ(sp.machine.output.substr(0, before_line.size()), before_line);
  EXPECT_TRUE(std::regex_match(sp.machine.output.substr(before_line.size()),
                               std::regex("[0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
      << sp.machine.output;
}

TEST_F(SharedIo, FailedWriteOfTheReportIsTheFatalEnd) {
  std::vector<uint8_t> rec(kNodeRecordSize);
  sp.machine.fail_output_from = 1;
  sp.machine.fail_output_code = DosError::kWriteFault;
  int code = run([&](HostData& d) {
    HostFile f = open(kNodes);
    d.ReadBlock(f, rec, 9 * kNodeRecordSize);
  });
  EXPECT_EQ(code, 29);
  EXPECT_TRUE(sp.machine.standard_files_closed);
}

}  // namespace
}  // namespace hostdata

namespace hostdata {
namespace {

// A tool makes its host session inside the run, and platform::runProgram runs the exit
// handlers after the run function has unwound: the session lives on in its handler until that
// has run, and is released then; the handler it replaced runs after it.
TEST(SharedIoLifetime, SessionLivesUntilItsHookHasRun) {
  for (bool fail : {true, false}) {
    SCOPED_TRACE(fail);
    SimPlatform sp;
    sp.clock.setStepPerReadMs(1);
    sp.files.put(kNodes, numberedRecords(3));
    std::weak_ptr<HostData> session_seen;
    int earlier_runs = 0;
    bool released_before_earlier = false;
    sp.end.addExitHandler([&](const platform::RunEnd&) {
      ++earlier_runs;
      released_before_earlier = session_seen.expired();
    });
    int code = platform::runProgram(sp.end, sp.machine, [&] {
      // Nothing but the session and its handler holds the state: the sanitizer sees a hook
      // that works on a state already gone.
      std::shared_ptr<HostData> session = StartHostSession(sp.platform);
      session_seen = session;
      HostFile f;
      f.name = kNodes;
      f.open = platform::ok(sp.files.open(kNodes, platform::kOpenShared, f.handle));
      std::vector<uint8_t> got(kNodeRecordSize);
      session->ReadBlock(f, got, (fail ? 7 : 1) * kNodeRecordSize);
      return 0;
    });
    if (fail) {
      EXPECT_EQ(code, 2);
      EXPECT_EQ(sp.machine.output, ioErrorReport("READ", 100, kNodes));
      EXPECT_GT(sp.clock.reads(), 0);  // the 4 ticks were waited
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(sp.machine.output, "");
    }
    EXPECT_EQ(earlier_runs, 1);
    EXPECT_TRUE(released_before_earlier);      // the session's handler was done with it
    EXPECT_EQ(sp.end.exitHandlerCount(), 0u);  // no handler is left
  }
}

}  // namespace
}  // namespace hostdata
