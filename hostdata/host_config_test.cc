// The host configuration loader over small host directories, run as whole program sequences.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "hostdata/host_data.h"
#include "platform/sim/forwarding_files.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/host_files.h"
#include "tests/support/runtime_error.h"

namespace hostdata {
namespace {

using hue_test_support::HostColors;
using hue_test_support::hostColors;
using hue_test_support::HostConfigFields;
using hue_test_support::ioErrorReport;
using hue_test_support::isRuntimeErrorLine;
using hue_test_support::numberedRecords;
using hue_test_support::otherBytesDiffer;
using platform::DosError;
using platform::Handle;
using platform::sim::SimFiles;
using platform::sim::SimPlatform;

constexpr int kFalse = 50;  // the exit code the test body gives for a false result

const std::string kMismatch = "Version mismatch -- Please run CONFIG program\n";
const std::string kOutOfRange = "Node count out of range -- Please run CONFIG program\n";

// The CONFIG.SL2 of these tests: the test support's, with the node records in /bbs/data/
// unless another directory is given.
std::vector<uint8_t> config(HostConfigFields fields = {}) {
  if (fields.nodes_dir.empty()) fields.nodes_dir = "/bbs/data/";
  return hue_test_support::hostConfigBytes(fields);
}

// The files as the loader sees them, with every create and write recorded.
class RecordingFiles : public platform::sim::ForwardingFiles {
 public:
  explicit RecordingFiles(SimFiles& base) : ForwardingFiles(base) {}
  struct Write {
    std::string name;
    int64_t position;
    size_t count;
  };
  std::vector<std::string> creates;
  std::vector<Write> writes;
  int closes = 0;
  // Off: the writes pass on unrecorded, so that the calls reach the files one for one (their
  // faults counted as a lone program's calls are).
  bool recording = true;
  // Runs before every positioning the loader makes.
  std::function<void()> on_seek;

  DosError create(std::string_view path, Handle& h) override {
    creates.emplace_back(path);
    return inner().create(path, h);
  }
  DosError write(Handle h, std::span<const uint8_t> data, size_t& put) override {
    if (recording) {
      int64_t at = -1;
      inner().seek(h, 0, platform::SeekFrom::kCurrent, at);
      writes.push_back({inner().nameOf(h), at, data.size()});
    }
    return inner().write(h, data, put);
  }
  DosError seek(Handle h, int64_t offset, platform::SeekFrom from, int64_t& position) override {
    if (on_seek) on_seek();
    return inner().seek(h, offset, from, position);
  }
  DosError close(Handle h) override {
    ++closes;
    return inner().close(h);
  }
};

// One simulated machine with a host on it.
struct HostMachine {
  SimPlatform sp;
  RecordingFiles files{sp.files};
  platform::Platform plat{sp.console, sp.display, sp.keyboard,    sp.clock,
                          files,      sp.machine, sp.multitasker, sp.end};
  // The host session of the last run (shared with its exit handler while the run is on).
  std::shared_ptr<HostData> session;
  HostData& d() { return *session; }

  // The usual host: /bbs/CONFIG.SL2, node records in /bbs/data/.
  void standardHost(const HostConfigFields& c = {}, int node_records = 3) {
    sp.files.put("/bbs/CONFIG.SL2", config(c));
    sp.files.put("/bbs/data/NODES.SL2", numberedRecords(node_records));
  }
  // Lets simulated time move while a delay waits.
  void moveTime() {
    sp.clock.setStepPerReadMs(1);
    sp.multitasker.on_release = [this] { sp.clock.advanceMs(5); };
  }
  // A tool's start-up, HostDir from its command line, then OpenHostFiles and after; the exit
  // code is 0 for true, kFalse for false, else the code the program ended with.
  int open(const std::string& host_dir, uint8_t flags = OPEN_CONFIG | OPEN_NODES,
           const std::function<void()>& after = nullptr) {
    return platform::runProgram(sp.end, sp.machine, [&] {
      session = StartHostSession(plat);
      session->SetHostDir(host_dir);
      bool result = session->OpenHostFiles(flags);
      if (after) after();
      return result ? 0 : kFalse;
    });
  }
  std::vector<uint8_t> file(const std::string& path) {
    return sp.files.get(path).value_or(std::vector<uint8_t>{});
  }
};

struct Host : ::testing::Test, HostMachine {};

// ---- Finding and checking CONFIG.SL2 ---------------------------------------------------

struct FindCase {
  const char* name;
  std::function<void(SimPlatform&)> setup;
  std::string host_dir;
  int code;
  std::string host_dir_after;
  std::string output = "";
};

TEST(HostFind, FindsAndChecksConfig) {
  const std::string long_dir = "/" + std::string(59, 'x');  // 60 characters
  const std::vector<FindCase> cases{
      {"given directory", [](SimPlatform&) {}, "/bbs", 0, "/bbs/"},
      {"given directory ending in a slash", [](SimPlatform&) {}, "/bbs/", 0, "/bbs/"},
      {"given directory without it, SLBBS not consulted",
       [](SimPlatform& s) {
         s.files.mkdir("/empty");
         s.machine.env["SLBBS"] = "/bbs";
       },
       "/empty", kFalse, "/empty/"},
      {"current directory before SLBBS",
       [](SimPlatform& s) {
         s.files.put("CONFIG.SL2", config({.nodes_dir = "/nowhere/"}));
         s.files.put("NODES.SL2", numberedRecords(3));
         s.files.remove("/bbs/CONFIG.SL2");
         s.machine.env["SLBBS"] = "/bbs";
       },
       "", 0, ""},
      {"through SLBBS",
       [](SimPlatform& s) {
         s.files.put("/sl/CONFIG.SL2", config({}));
         s.files.remove("/bbs/CONFIG.SL2");
         s.machine.env["SLBBS"] = "/sl";
       },
       "", 0, "/sl/"},
      {"through SLBBS ending in a slash",
       [](SimPlatform& s) {
         s.files.put("/sl/CONFIG.SL2", config({}));
         s.machine.env["SLBBS"] = "/sl/";
       },
       "", 0, "/sl/"},
      {"SLBBS cut to 60 characters",
       [long_dir](SimPlatform& s) {
         s.files.put(long_dir + "/CONFIG.SL2", config({}));
         s.machine.env["SLBBS"] = long_dir + "/more";
       },
       "", 0, long_dir + "/"},
      {"nowhere and no SLBBS", [](SimPlatform&) {}, "", kFalse, ""},
      {"SLBBS without it",
       [](SimPlatform& s) {
         s.files.mkdir("/sl");
         s.machine.env["SLBBS"] = "/sl";
       },
       "", kFalse, "/sl/"},
      {"names in any case",
       [](SimPlatform& s) {
         s.files.remove("/bbs/CONFIG.SL2");
         s.files.remove("/bbs/data/NODES.SL2");
         s.files.put("/bbs/config.sl2", config({}));
         s.files.put("/bbs/data/Nodes.Sl2", numberedRecords(3));
       },
       "/bbs", 0, "/bbs/"},
      {"a directory named CONFIG.SL2 is not found",
       [](SimPlatform& s) {
         s.files.remove("/bbs/CONFIG.SL2");
         s.files.mkdir("/bbs/CONFIG.SL2");
       },
       "/bbs", kFalse, "/bbs/"},
      {"read-only", [](SimPlatform& s) { s.files.setReadOnly("/bbs/CONFIG.SL2", true); }, "/bbs",
       kFalse, "/bbs/"},
      {"6857 bytes", [](SimPlatform& s) { s.files.put("/bbs/CONFIG.SL2", config({.size = 6857})); },
       "/bbs", 1, "/bbs/", kMismatch},
      {"6859 bytes", [](SimPlatform& s) { s.files.put("/bbs/CONFIG.SL2", config({.size = 6859})); },
       "/bbs", 1, "/bbs/", kMismatch},
      {"version 199",
       [](SimPlatform& s) { s.files.put("/bbs/CONFIG.SL2", config({.version = 199})); }, "/bbs", 1,
       "/bbs/", kMismatch},
      {"version -1",
       [](SimPlatform& s) { s.files.put("/bbs/CONFIG.SL2", config({.version = -1})); }, "/bbs", 1,
       "/bbs/", kMismatch},
      {"version -32768",
       [](SimPlatform& s) { s.files.put("/bbs/CONFIG.SL2", config({.version = -32768})); }, "/bbs",
       1, "/bbs/", kMismatch},
      {"version 32767",
       [](SimPlatform& s) { s.files.put("/bbs/CONFIG.SL2", config({.version = 32767})); }, "/bbs",
       0, "/bbs/"},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostMachine m;
    m.standardHost();
    c.setup(m.sp);
    int code = m.open(c.host_dir);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(m.d().HostDir(), c.host_dir_after);
    EXPECT_EQ(m.sp.machine.output, c.output);
    EXPECT_TRUE(m.files.writes.empty());  // 3 node records for node count 2: nothing to add
    EXPECT_EQ(m.sp.files.openHandles(), code == 0 ? 2 : 0);
    if (code == 0) {
      EXPECT_TRUE(m.d().ConfigOpen() && m.d().NodesOpen());
      EXPECT_FALSE(m.d().ChatOpen());
    }
  }
}

TEST_F(Host, OpenStateHoldsTheRecordAndTheNodeRecord) {
  standardHost({.node_count = 2, .current_node = 2, .delay_method = 0});
  EXPECT_EQ(open("/bbs"), 0);
  EXPECT_EQ(d().ConfigVersion(), 200);
  EXPECT_EQ(d().NodeCount(), 2);
  EXPECT_EQ(d().CurrentNode(), 2);
  EXPECT_EQ(d().DelayMethod(), 0);
  EXPECT_EQ(d().OpenMode(), 66);
  EXPECT_EQ(std::vector<uint8_t>(d().CurrentNodeRecord().begin(), d().CurrentNodeRecord().end()),
            std::vector<uint8_t>(kNodeRecordSize, 3));
  std::vector<uint8_t> on_disk = file("/bbs/CONFIG.SL2");
  EXPECT_TRUE(std::equal(on_disk.begin(), on_disk.end(), d().HostConfig().bytes().begin()));
  EXPECT_EQ(d().ConfigFile().name, "/bbs/CONFIG.SL2");
  EXPECT_EQ(d().NodesFile().name, "/bbs/data/NODES.SL2");
}

// ---- NODES.SL2 -------------------------------------------------------------------------

TEST(HostNodes, NodesFileInNodesDirThenHostDir) {
  struct Case {
    const char* name;
    std::function<void(SimPlatform&)> setup;
    int code;
    std::string used;
  };
  const std::vector<Case> cases{
      {"in nodesDir", [](SimPlatform&) {}, 0, "/bbs/data/NODES.SL2"},
      {"only in HostDir",
       [](SimPlatform& s) {
         s.files.remove("/bbs/data/NODES.SL2");
         s.files.put("/bbs/NODES.SL2", numberedRecords(3));
       },
       0, "/bbs/NODES.SL2"},
      {"a directory in nodesDir, a file in HostDir",
       [](SimPlatform& s) {
         s.files.remove("/bbs/data/NODES.SL2");
         s.files.mkdir("/bbs/data/NODES.SL2");
         s.files.put("/bbs/NODES.SL2", numberedRecords(3));
       },
       0, "/bbs/NODES.SL2"},
      {"read-only in nodesDir",
       [](SimPlatform& s) {
         s.files.setReadOnly("/bbs/data/NODES.SL2", true);
         s.files.put("/bbs/NODES.SL2", numberedRecords(3));
       },
       0, "/bbs/NODES.SL2"},
      {"nowhere", [](SimPlatform& s) { s.files.remove("/bbs/data/NODES.SL2"); }, kFalse, ""},
      {"directories in both",
       [](SimPlatform& s) {
         s.files.remove("/bbs/data/NODES.SL2");
         s.files.mkdir("/bbs/data/NODES.SL2");
         s.files.mkdir("/bbs/NODES.SL2");
       },
       kFalse, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostMachine m;
    m.standardHost();
    c.setup(m.sp);
    int code = m.open("/bbs");
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(m.sp.machine.output, "");
    if (code == 0) {
      EXPECT_EQ(m.d().NodesFile().name, c.used);
      EXPECT_EQ(m.sp.files.openHandles(), 2);
    } else {
      EXPECT_EQ(m.sp.files.openHandles(), 0);  // CONFIG.SL2 closed again
    }
    EXPECT_TRUE(m.files.creates.empty());  // NODES.SL2 is never created
    EXPECT_TRUE(m.files.writes.empty());
  }
}

TEST(HostNodes, NodesFileIsExtendedUpToTheNodeCount) {
  struct Case {
    const char* name;
    std::vector<uint8_t> before;
    int16_t node_count;
    size_t kept;  // bytes at the start that stay as they were
    size_t size_after;
  };
  std::vector<uint8_t> three_hundred = numberedRecords(3);
  three_hundred.resize(300);
  const std::vector<Case> cases{
      {"3 records, node count 4", numberedRecords(3), 4, 384, 640},
      {"5 records, node count 4", numberedRecords(5), 4, 640, 640},
      {"6 records, node count 4", numberedRecords(6), 4, 768, 768},
      {"300 bytes, node count 2", three_hundred, 2, 256, 384},
      {"empty, node count 0", {}, 0, 0, 128},
      {"empty, node count 255", {}, 255, 0, 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostMachine m;
    m.sp.files.put("/bbs/CONFIG.SL2", config({.node_count = c.node_count, .current_node = 0}));
    m.sp.files.put("/bbs/data/NODES.SL2", c.before);
    EXPECT_EQ(m.open("/bbs"), 0);
    std::vector<uint8_t> after = m.file("/bbs/data/NODES.SL2");
    ASSERT_EQ(after.size(), c.size_after);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + c.kept, c.before.begin()));
    EXPECT_TRUE(std::all_of(after.begin() + c.kept, after.end(), [](uint8_t b) { return b == 0; }));
  }
}

TEST_F(Host, CurrentNodeBeyondTheFileIsTheReadReport) {
  standardHost({.node_count = 2, .current_node = 5});
  EXPECT_EQ(open("/bbs"), 2);
  EXPECT_EQ(sp.machine.output, ioErrorReport("READ", 100, "/bbs/data/NODES.SL2"));
  EXPECT_EQ(file("/bbs/data/NODES.SL2"), numberedRecords(3));
}

TEST(HostNodes, NodeNumbersOutOfRangeAreRefusedBeforeTheNodeFiles) {
  struct Case {
    int16_t node_count, current_node;
    uint8_t flags;
    bool refused;
  };
  for (Case c : std::vector<Case>{
           {256, 0, OPEN_CONFIG | OPEN_NODES, true},
           {-1, 0, OPEN_CONFIG | OPEN_NODES, true},
           {-32768, 0, OPEN_CONFIG | OPEN_NODES, true},
           {2, 256, OPEN_CONFIG | OPEN_NODES, true},
           {2, -1, OPEN_CONFIG | OPEN_NODES, true},
           {255, 255, OPEN_CONFIG | OPEN_NODES, false},
           {64, 0, OPEN_CONFIG | OPEN_NODES | OPEN_CHAT, true},
           {2, 64, OPEN_CONFIG | OPEN_NODES | OPEN_CHAT, true},
           {64, 0, OPEN_CONFIG | OPEN_CHAT, true},
           {63, 63, OPEN_CONFIG | OPEN_NODES | OPEN_CHAT, false},
           {1000, -5, OPEN_CONFIG, false},  // neither node file asked for: nothing to refuse
       }) {
    SCOPED_TRACE(std::to_string(c.node_count) + " " + std::to_string(c.current_node) + " " +
                 std::to_string(c.flags));
    HostMachine m;
    m.standardHost({.node_count = c.node_count, .current_node = c.current_node});
    int code = m.open("/bbs", c.flags);
    if (c.refused) {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(m.sp.machine.output, kOutOfRange);
      EXPECT_TRUE(m.files.writes.empty());
      EXPECT_TRUE(m.files.creates.empty());
      EXPECT_EQ(m.sp.files.openHandles(), 0);
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(m.sp.machine.output, "");
    }
    for (const auto& w : m.files.writes) EXPECT_LE(w.position + int64_t(w.count), 32768);
  }
}

// ---- CHAT.SL2 --------------------------------------------------------------------------

TEST(HostChat, ChatFileIsOpenedOrCreatedAndExtended) {
  struct Case {
    const char* name;
    std::string chat_dir;
    std::function<void(SimPlatform&)> setup;
    int code;
    std::string path;
    size_t kept;
  };
  const std::vector<Case> cases{
      {"created in chatDir", "/bbs/chat/", [](SimPlatform& s) { s.files.mkdir("/bbs/chat"); }, 0,
       "/bbs/chat/CHAT.SL2", 0},
      {"created in nodesDir when chatDir is empty", "", [](SimPlatform&) {}, 0,
       "/bbs/data/CHAT.SL2", 0},
      {"existing one record is kept", "",
       [](SimPlatform& s) {
         s.files.put("/bbs/data/chat.sl2", numberedRecords(1, kChatRecordSize));
       },
       0, "/bbs/data/chat.sl2", kChatRecordSize},
      {"chatDir missing: cannot be created", "/bbs/nochat/", [](SimPlatform&) {}, kFalse, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostMachine m;
    m.standardHost({.node_count = 2, .chat_dir = c.chat_dir});
    c.setup(m.sp);
    int code = m.open("/bbs", OPEN_CONFIG | OPEN_NODES | OPEN_CHAT);
    EXPECT_EQ(code, c.code);
    if (code == 0) {
      EXPECT_TRUE(m.d().ChatOpen());
      EXPECT_EQ(m.sp.files.openHandles(), 3);
      std::vector<uint8_t> chat = m.file(c.path);
      ASSERT_EQ(chat.size(), 3u * kChatRecordSize);
      EXPECT_TRUE(
          std::all_of(chat.begin(), chat.begin() + c.kept, [](uint8_t b) { return b == 1; }));
      EXPECT_TRUE(std::all_of(chat.begin() + c.kept, chat.end(), [](uint8_t b) { return b == 0; }));
    } else {
      EXPECT_EQ(m.sp.files.openHandles(), 0);  // the other files closed again
    }
  }
}

TEST_F(Host, LaterCallWorksOnTheOpenConfig) {
  standardHost();
  int code = open("/bbs", OPEN_CONFIG | OPEN_NODES, [&] {
    EXPECT_TRUE(d().OpenHostFiles(OPEN_CHAT));
    EXPECT_EQ(d().NodeCount(), 2);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(file("/bbs/data/CHAT.SL2").size(), 3u * kChatRecordSize);
  EXPECT_EQ(sp.files.openHandles(), 3);
}

// ---- The HostConfig record -------------------------------------------------------------

TEST_F(Host, RecordIsWrittenBackWithEveryOtherByteUnchanged) {
  standardHost();
  std::vector<uint8_t> before = file("/bbs/CONFIG.SL2");
  int code = open("/bbs", OPEN_CONFIG | OPEN_NODES, [&] {
    d().ReadHostConfig();
    for (int item = 0; item < kColorCount; ++item)
      d().HostConfig().setColor(item, uint8_t(item + 1));
    d().WriteHostConfig();
    d().CloseHostFiles();
    int closes = files.closes;
    d().CloseHostFiles();  // nothing is closed twice
    EXPECT_EQ(files.closes, closes);
  });
  EXPECT_EQ(code, 0);
  std::vector<uint8_t> after = file("/bbs/CONFIG.SL2");
  EXPECT_EQ(hostColors(after), (HostColors{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(otherBytesDiffer(before, after), "");
  EXPECT_EQ(sp.files.openHandles(), 0);
}

TEST(HostRecord, RecordTransferFailuresAreTheFatalEnd) {
  struct Case {
    const char* name;
    std::function<void(HostMachine&)> act;
    int code;
  };
  const std::vector<Case> cases{
      {"positioning for the read",
       [](HostMachine& h) {
         h.sp.files.failCall(1, DosError::kInvalidHandle);
         h.d().ReadHostConfig();
       },
       6},
      {"a short read",
       [](HostMachine& h) {
         h.sp.files.put("/bbs/CONFIG.SL2", config({.size = 6000}));
         h.d().ReadHostConfig();
       },
       100},
      {"the write",
       [](HostMachine& h) {
         h.sp.files.failCall(2, DosError::kWriteFault);
         h.d().WriteHostConfig();
       },
       29},
      {"a short write",
       [](HostMachine& h) {
         h.sp.files.failCall(2, DosError::kShortWrite, true);
         h.d().WriteHostConfig();
       },
       101},
      {"the record file closed",
       [](HostMachine& h) {
         h.d().CloseHostFiles();
         h.d().WriteHostConfig();
       },
       103},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostMachine m;
    m.standardHost();
    int code = m.open("/bbs", OPEN_CONFIG | OPEN_NODES, [&] {
      m.files.recording = false;
      c.act(m);
    });
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(isRuntimeErrorLine(m.sp.machine.output, c.code)) << m.sp.machine.output;
  }
}

// Another program holding the record (5 or 33) is waited for as the shared record I/O waits:
// up to 120 retries after the first refusal, each after a wait of 9 ticks; a refusal that
// outlasts them is the fatal end with its code, nothing transferred.
TEST(HostRecord, ARefusedTransferIsTriedAgainAsRecordIoIs) {
  struct Case {
    const char* name;
    int refusals;  // attempts refused before the region is free; -1: never free
    bool write;
    int code;
  };
  for (const Case& c :
       {Case{"a read refused once", 1, false, 0}, Case{"a write refused 120 times", 120, true, 0},
        Case{"a read refused for good", -1, false, 33},
        Case{"a write refused for good", -1, true, 33}}) {
    SCOPED_TRACE(c.name);
    HostMachine m;
    m.standardHost();
    int attempts = 0;
    int code = m.open("/bbs", OPEN_CONFIG | OPEN_NODES, [&] {
      std::vector<uint8_t> before = m.sp.files.get("/bbs/CONFIG.SL2").value();
      m.sp.files.foreignLock("/bbs/CONFIG.SL2", HostConfigRecord::kColorsOffset, kColorCount, true);
      // Each attempt is a positioning and a transfer; the region comes free after the given
      // number of refusals.
      m.files.on_seek = [&] {
        if (attempts++ == c.refusals) m.sp.files.clearForeignLocks();
      };
      if (c.write) {
        m.d().WriteHostConfig();
      } else {
        m.d().ReadHostConfig();
      }
      EXPECT_EQ(m.sp.files.get("/bbs/CONFIG.SL2").value(), before);
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(attempts, c.refusals < 0 ? 121 : c.refusals + 1);
    if (c.code != 0) {
      EXPECT_TRUE(isRuntimeErrorLine(m.sp.machine.output, 33)) << m.sp.machine.output;
    }
  }
}

TEST_F(Host, FailedWriteOfTheMismatchLineIsTheFatalEnd) {
  standardHost({.version = 100});
  sp.machine.fail_output_from = 1;
  EXPECT_EQ(open("/bbs"), 101);
}

// ---- Bad input -------------------------------------------------------------------------

TEST(HostBadInput, RandomConfigBytesEndInADocumentedWay) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    HostMachine m;
    m.moveTime();
    HostConfigRecord record;
    for (auto& b : record.bytes()) b = static_cast<uint8_t>(rng());
    if (round % 2) {  // plausible numbers, so that the node files are reached
      record.setVersion(200);
      record.setCurrentNode(static_cast<int16_t>(rng() % 5));
      record.setNodeCount(static_cast<int16_t>(rng() % 5));
    }
    std::vector<uint8_t> bytes(record.bytes().begin(), record.bytes().end());
    uint8_t flags =
        round % 3 == 0 ? (OPEN_CONFIG | OPEN_NODES | OPEN_CHAT) : (OPEN_CONFIG | OPEN_NODES);
    m.sp.files.put("/bbs/CONFIG.SL2", bytes);
    m.sp.files.put("/bbs/NODES.SL2", numberedRecords(3));
    int code = m.open("/bbs", flags);
    EXPECT_TRUE(code == 0 || code == kFalse || code == 1 || code == 2) << code;
    EXPECT_EQ(m.file("/bbs/CONFIG.SL2"), bytes);
    std::vector<uint8_t> nodes = m.file("/bbs/NODES.SL2");
    EXPECT_TRUE(std::equal(nodes.begin(), nodes.begin() + 384, numberedRecords(3).begin()));
    for (const auto& w : m.files.writes) {
      bool node_file = w.name == "/bbs/NODES.SL2";
      bool chat_file = w.name.size() >= 8 && w.name.substr(w.name.size() - 8) == "CHAT.SL2";
      EXPECT_TRUE(node_file || chat_file) << w.name;
      EXPECT_LE(w.position + int64_t(w.count), node_file ? 5 * 128 : 5 * 512);
    }
    for (const auto& c : m.files.creates) EXPECT_EQ(c.substr(c.size() - 8), "CHAT.SL2");
  }
}

TEST(HostBadInput, FullLengthDirectoryTextsStayInsideTheRecord) {
  // Length bytes of 255: the texts take the 255 bytes that follow, zero bytes among them, which
  // name no file. NODES.SL2 comes from HostDir; CHAT.SL2 can be neither opened nor created.
  std::vector<uint8_t> bytes = config({.pattern = false});
  bytes[HostConfigRecord::kNodesDirOffset] = 255;
  bytes[HostConfigRecord::kChatDirOffset] = 255;
  for (uint8_t flags : {OPEN_CONFIG | OPEN_NODES, OPEN_CONFIG | OPEN_NODES | OPEN_CHAT}) {
    SCOPED_TRACE(int(flags));
    HostMachine m;
    m.sp.files.put("/bbs/CONFIG.SL2", bytes);
    m.sp.files.put("/bbs/NODES.SL2", numberedRecords(3));
    int code = m.open("/bbs", flags);
    EXPECT_EQ(m.d().HostConfig().nodesDir().size(), 255u);
    EXPECT_EQ(m.d().HostConfig().chatDir().size(), 255u);
    EXPECT_EQ(m.d().NodesFile().name, "/bbs/NODES.SL2");
    EXPECT_TRUE(m.files.creates.empty());
    EXPECT_TRUE(m.files.writes.empty());
    if (flags & OPEN_CHAT) {
      EXPECT_EQ(code, kFalse);
      EXPECT_EQ(m.sp.files.openHandles(), 0);
    } else {
      EXPECT_EQ(code, 0);
    }
  }
}

TEST(HostBadInput, EveryDelayMethodByteIsTakenAndEveryWaitEnds) {
  for (int method = 0; method < 256; ++method) {
    SCOPED_TRACE(method);
    HostMachine m;
    m.moveTime();
    // currentNode beyond the file: the read report, then the hook's wait with this method.
    m.standardHost({.node_count = 2, .current_node = 4, .delay_method = uint8_t(method)});
    EXPECT_EQ(m.open("/bbs"), 2);
    EXPECT_EQ(m.d().DelayMethod(), method);
    EXPECT_EQ(m.sp.machine.output, ioErrorReport("READ", 100, "/bbs/data/NODES.SL2"));
    if (method > 2) {
      EXPECT_EQ(m.sp.clock.reads(), 0);
    } else {
      EXPECT_GE(m.sp.clock.nowMs(), 200);  // the 4 ticks at the end were waited
    }
  }
}

}  // namespace
}  // namespace hostdata
