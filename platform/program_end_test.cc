#include "platform/program_end.h"

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/sim/sim_machine.h"

namespace platform {
namespace {

// Notes what standard output held when the standard files were closed.
class WatchedMachine : public sim::SimMachine {
 public:
  void closeStandardFiles() override {
    SimMachine::closeStandardFiles();
    output_at_close = output;
    ++closes;
  }
  std::string output_at_close;
  int closes = 0;
};

struct ProgramEndTest : ::testing::Test {
  // Installs a handler the way a unit does: remember the one it replaces, reinstall it when it
  // runs, so that the chain runs last-installed first.
  void installHandler(const std::string& name) {
    ProgramEnd::ExitProc previous = end.exitProc;
    end.exitProc = [this, name, previous] {
      end.exitProc = previous;
      order.push_back(name);
      machine.writeOutput(name + " ran\n");
    };
  }

  ProgramEnd end;
  WatchedMachine machine;
  std::vector<std::string> order;
};

[[noreturn]] void failHere(ProgramEnd& end, int code) {
  end.runError(code);
}

TEST_F(ProgramEndTest, FatalErrorRunsHandlersThenClosesThenWritesTheLine) {
  installHandler("first");
  installHandler("second");
  int code = runProgram(end, machine, [&]() -> int {
    machine.writeOutput("working\n");
    failHere(end, 101);
  });
  EXPECT_EQ(code, 101);
  EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(machine.closes, 1);
  EXPECT_EQ(machine.output_at_close, "working\nsecond ran\nfirst ran\n");
  std::string line = machine.output.substr(machine.output_at_close.size());
  EXPECT_TRUE(
      std::regex_match(line, std::regex("Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
      << line;
  EXPECT_FALSE(end.exitProc);
}

TEST_F(ProgramEndTest, OrdinaryEndsRunTheHandlersWithoutTheLine) {
  for (bool by_halt : {false, true}) {
    WatchedMachine fresh;
    order.clear();
    installHandler("only");
    int code = runProgram(end, fresh, [&]() -> int {
      if (by_halt) end.halt(1);
      return 0;
    });
    EXPECT_EQ(code, by_halt ? 1 : 0);
    EXPECT_EQ(order, std::vector<std::string>{"only"});
    EXPECT_EQ(fresh.closes, 0);
    EXPECT_EQ(fresh.output.find("Runtime error"), std::string::npos);
  }
}

TEST_F(ProgramEndTest, CodeHasThreeDigitsAndAddressNamesThePlace) {
  auto lineOf = [&](int code, bool second_place) {
    WatchedMachine fresh;
    runProgram(end, fresh, [&]() -> int {
      if (second_place) end.runError(code);
      failHere(end, code);
    });
    return fresh.output;
  };
  std::string a = lineOf(2, false);
  EXPECT_EQ(a.substr(0, 18), "Runtime error 002 ");
  EXPECT_EQ(lineOf(2, false), a);                       // the same place, the same address
  EXPECT_NE(lineOf(2, true).substr(18), a.substr(18));  // another place, another address
  EXPECT_EQ(lineOf(106, false).substr(14, 3), "106");
}

TEST_F(ProgramEndTest, HandlerThatFailsTurnsAnOrdinaryEndFatal) {
  installHandler("outer");
  ProgramEnd::ExitProc previous = end.exitProc;
  end.exitProc = [&, previous] {
    end.exitProc = previous;
    end.runError(29);
  };
  int code = runProgram(end, machine, [] { return 0; });
  EXPECT_EQ(code, 29);
  EXPECT_EQ(order, std::vector<std::string>{"outer"});  // the rest of the chain still runs
  EXPECT_NE(machine.output.find("Runtime error 029 at "), std::string::npos);
}

TEST_F(ProgramEndTest, HandlersSeeHowTheRunEnds) {
  struct Seen {
    int code;
    bool fatal;
    std::string reason;
    bool operator==(const Seen&) const = default;
  };
  struct Case {
    const char* what;
    std::function<int()> body;
    Seen seen;
  } cases[] = {
      {"halt with a reason", [&]() -> int { end.halt(3, "three"); }, {3, false, "three"}},
      {"a return after setReason",
       [&] {
         end.setReason("returned");
         return 5;
       },
       {5, false, "returned"}},
      {"halt replaces an earlier reason",
       [&]() -> int {
         end.setReason("earlier");
         end.halt(1);
       },
       {1, false, ""}},
      {"the fatal end", [&]() -> int { end.runError(101); }, {101, true, ""}},
      // Nothing of the run before.
      {"a plain return", [] { return 0; }, {0, false, ""}},
  };
  for (const Case& c : cases) {
    std::vector<Seen> seen;
    // The last handler installed runs first and changes nothing; the first sees the end too.
    ProgramEnd::ExitProc previous = end.exitProc;
    end.exitProc = [&, previous] {
      end.exitProc = previous;
      seen.push_back({end.exitCode(), end.fatalEnd(), end.reason()});
    };
    previous = end.exitProc;
    end.exitProc = [&, previous] {
      end.exitProc = previous;
      seen.push_back({end.exitCode(), end.fatalEnd(), end.reason()});
    };
    WatchedMachine fresh;
    runProgram(end, fresh, c.body);
    EXPECT_EQ(seen, (std::vector<Seen>{c.seen, c.seen})) << c.what;
  }

  // A handler that ends with another code: the handlers after it see that one.
  std::vector<int> codes;
  ProgramEnd::ExitProc previous = end.exitProc;
  end.exitProc = [&, previous] {
    end.exitProc = previous;
    codes.push_back(end.exitCode());
  };
  previous = end.exitProc;
  end.exitProc = [&, previous] {
    end.exitProc = previous;
    end.halt(7);
  };
  EXPECT_EQ(runProgram(end, machine, [] { return 0; }), 7);
  EXPECT_EQ(codes, std::vector<int>{7});
}

}  // namespace
}  // namespace platform
