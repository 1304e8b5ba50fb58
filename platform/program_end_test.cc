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
  // Adds a handler that notes its name when it runs.
  void addHandler(const std::string& name) {
    end.addExitHandler([this, name](const RunEnd&) {
      order.push_back(name);
      machine.writeOutput(name + " ran\n");
    });
  }

  ProgramEnd end;
  WatchedMachine machine;
  std::vector<std::string> order;
};

[[noreturn]] void failHere(ProgramEnd& end, int code) {
  end.runError(code);
}

TEST_F(ProgramEndTest, FatalErrorRunsHandlersThenClosesThenWritesTheLine) {
  addHandler("first");
  addHandler("second");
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
  EXPECT_EQ(end.exitHandlerCount(), 0u);
}

TEST_F(ProgramEndTest, OrdinaryEndsRunTheHandlersWithoutTheLine) {
  for (bool by_halt : {false, true}) {
    WatchedMachine fresh;
    order.clear();
    addHandler("only");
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
  addHandler("outer");
  end.addExitHandler([&](const RunEnd&) { end.runError(29); });
  int code = runProgram(end, machine, [] { return 0; });
  EXPECT_EQ(code, 29);
  EXPECT_EQ(order, std::vector<std::string>{"outer"});  // the rest of the handlers still run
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
    std::vector<std::string> messages;
    run_end.addExitHandler([&](const RunEnd& seen) {
      messages.push_back(seen.message);
      out.writeOutput("outer ran\n");
    });
    if (c.in_handler) run_end.addExitHandler([](const RunEnd&) { throw std::bad_alloc(); });
    if (c.own_end) {
      run_end.setOutOfMemoryEnd([&, fails = c.own_end_fails] {
        if (fails) throw std::bad_alloc();
        out.writeOutput("out of memory\n");
        run_end.halt(1, "out of memory");
      });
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
      EXPECT_EQ(messages, std::vector<std::string>{"out of memory"});
    }
  }
}

// The handlers run last added first, each once, and each sees the end as it stands when it
// runs: the body's end, or the end a handler after which it runs gave. A fatal end stays
// fatal; the handlers after a failing one still run.
TEST_F(ProgramEndTest, HandlersRunLastAddedFirstAndSeeTheTypedEnd) {
  using Action = std::function<void(ProgramEnd&)>;
  const Action nothing;
  struct Seen {
    std::string handler;
    RunEnd end;
    bool operator==(const Seen& o) const {
      return handler == o.handler && end.exit_code == o.end.exit_code && end.kind == o.end.kind &&
             end.message == o.end.message;
    }
  };
  struct Case {
    const char* what;
    std::function<int(ProgramEnd&)> body;
    std::vector<std::pair<std::string, Action>> handlers;  // in the order added
    std::vector<Seen> seen;                                // in the order run
    int code;
  } cases[] = {
      {"a plain return",
       [](ProgramEnd&) { return 0; },
       {{"a", nothing}, {"b", nothing}, {"c", nothing}},
       {{"c", {0, EndKind::kReturned, ""}},
        {"b", {0, EndKind::kReturned, ""}},
        {"a", {0, EndKind::kReturned, ""}}},
       0},
      {"a return after setMessage",
       [](ProgramEnd& e) {
         e.setMessage("returned");
         return 5;
       },
       {{"a", nothing}, {"b", nothing}},
       {{"b", {5, EndKind::kReturned, "returned"}}, {"a", {5, EndKind::kReturned, "returned"}}},
       5},
      {"halt with a message",
       [](ProgramEnd& e) -> int { e.halt(3, "three"); },
       {{"a", nothing}, {"b", nothing}},
       {{"b", {3, EndKind::kHalted, "three"}}, {"a", {3, EndKind::kHalted, "three"}}},
       3},
      {"halt replaces an earlier message",
       [](ProgramEnd& e) -> int {
         e.setMessage("earlier");
         e.halt(1);
       },
       {{"a", nothing}},
       {{"a", {1, EndKind::kHalted, ""}}},
       1},
      {"the fatal end",
       [](ProgramEnd& e) -> int {
         e.setMessage("earlier");
         e.runError(101);
       },
       {{"a", nothing}},
       {{"a", {101, EndKind::kRuntimeError, ""}}},
       101},
      {"a handler that halts: the ones after it see its end",
       [](ProgramEnd&) { return 0; },
       {{"a", nothing}, {"b", [](ProgramEnd& e) { e.halt(7, "seven"); }}, {"c", nothing}},
       {{"c", {0, EndKind::kReturned, ""}},
        {"b", {0, EndKind::kReturned, ""}},
        {"a", {7, EndKind::kHalted, "seven"}}},
       7},
      {"a handler that halts after a fatal end: still fatal",
       [](ProgramEnd& e) -> int { e.runError(30); },
       {{"a", nothing}, {"b", [](ProgramEnd& e) { e.halt(2); }}},
       {{"b", {30, EndKind::kRuntimeError, ""}}, {"a", {2, EndKind::kRuntimeError, ""}}},
       2},
      {"a handler's fatal end after a halt",
       [](ProgramEnd& e) -> int { e.halt(1, "one"); },
       {{"a", nothing}, {"b", [](ProgramEnd& e) { e.runError(29); }}},
       {{"b", {1, EndKind::kHalted, "one"}}, {"a", {29, EndKind::kRuntimeError, ""}}},
       29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramEnd run_end;
    WatchedMachine fresh;
    std::vector<Seen> seen;
    for (const auto& [name, action] : c.handlers) {
      run_end.addExitHandler([&, name = name, action = action](const RunEnd& e) {
        seen.push_back({name, e});
        if (action) action(run_end);
      });
    }
    EXPECT_EQ(runProgram(run_end, fresh, [&] { return c.body(run_end); }), c.code);
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(run_end.exitHandlerCount(), 0u);
    // Run again, the end starts afresh and no handler runs twice.
    seen.clear();
    EXPECT_EQ(runProgram(run_end, fresh, [] { return 0; }), 0);
    EXPECT_TRUE(seen.empty());
  }
}

}  // namespace
}  // namespace platform
