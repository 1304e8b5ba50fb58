#include "platform/program_end.h"

#include <functional>
#include <new>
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

// Memory that runs out in the body or in an exit handler: the program's own end for it, the
// handlers after it as at any end; without one, or when that runs out too, the fatal end of 8.
TEST_F(ProgramEndTest, MemoryThatRunsOutEndsAsTheProgramSays) {
  struct Case {
    const char* what;
    bool own_end;        // the program installs its end
    bool own_end_fails;  // which runs out of memory itself
    bool in_handler;     // the exit handler runs out, not the body
    int code;
    const char* output;  // before the run-time error line, if any
    bool fatal;
  } cases[] = {
      {"the body, the program's end", true, false, false, 1, "out of memory\nouter ran\n", false},
      {"the body, no end of its own", false, false, false, 8, "outer ran\n", true},
      {"the body, its end runs out too", true, true, false, 8, "outer ran\n", true},
      {"a handler, the program's end", true, false, true, 1, "out of memory\nouter ran\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramEnd run_end;
    WatchedMachine out;
    std::vector<std::string> reasons;
    ProgramEnd::ExitProc outer = [&] {
      reasons.push_back(run_end.reason());
      out.writeOutput("outer ran\n");
    };
    run_end.exitProc = outer;
    if (c.in_handler) {
      run_end.exitProc = [&, outer] {
        run_end.exitProc = outer;
        throw std::bad_alloc();
      };
    }
    if (c.own_end) {
      run_end.outOfMemory = [&, fails = c.own_end_fails] {
        if (fails) throw std::bad_alloc();
        out.writeOutput("out of memory\n");
        run_end.halt(1, "out of memory");
      };
    }
    int code = runProgram(run_end, out, [&]() -> int {
      if (!c.in_handler) throw std::bad_alloc();
      return 0;
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(out.output.substr(0, std::string(c.output).size()), c.output);
    std::string rest = out.output.substr(std::string(c.output).size());
    if (c.fatal) {
      EXPECT_TRUE(
          std::regex_match(rest, std::regex("Runtime error 008 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
          << out.output;
    } else {
      EXPECT_EQ(rest, "");
      EXPECT_EQ(reasons, std::vector<std::string>{"out of memory"});
    }
  }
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
