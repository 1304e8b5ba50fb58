// The caller's size as a table: the sources at start, then the events of a run (the first
// positioned update, answers on time and late, the end of the wait, telnet reports and a window
// read again), and what is in force after them.
#include "platform/terminal_size.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using State = TerminalSize::State;

struct Event {
  enum Kind { kBegin, kWaitEnded, kAnswer, kReport, kNoReport } kind;
  int rows = 0, columns = 0;
};
const Event begin{Event::kBegin}, waitEnded{Event::kWaitEnded}, noReport{Event::kNoReport};
Event answer(int rows, int columns) {
  return {Event::kAnswer, rows, columns};
}
Event report(int rows, int columns) {
  return {Event::kReport, rows, columns};
}

struct Case {
  const char* name;
  TerminalSize::Sources sources;
  std::vector<Event> events;
  bool asks;  // what the first positioned update answered
  int rows, columns;
  bool learned;
  State state;
};

const TerminalSize::Sources kPty{.can_ask = true};  // a terminal that does not know its size
const TerminalSize::Sources kTelnet{.can_ask = true, .window_report_awaited = true};

TEST(TerminalSize, SourcesInTheirOrderAndTheEventsOfARun) {
  // clang-format off
  const Case cases[] = {
      // The terminal's own size, then the environment, each dimension apart.
      {"window", {.window_rows = 43, .window_columns = 132, .can_ask = true}, {begin}, false, 43, 132, true, State::kSettled},
      {"window before LINES", {.window_rows = 30, .window_columns = 90, .lines = "24", .columns = "80", .can_ask = true}, {begin}, false, 30, 90, true, State::kSettled},
      {"LINES for what the window lacks", {.window_rows = 0, .window_columns = 100, .lines = "24", .can_ask = true}, {begin}, false, 24, 100, true, State::kSettled},
      {"LINES alone: 80 columns, no question", {.lines = "24", .can_ask = true}, {begin}, false, 24, 80, true, State::kSettled},
      {"COLUMNS alone: 25 rows assumed", {.columns = "132", .can_ask = true}, {begin}, false, 25, 132, false, State::kSettled},
      {"window beyond any terminal", {.window_rows = 10000, .window_columns = 80}, {begin}, false, 25, 80, false, State::kSettled},
      // Bad LINES values are no source: the question is asked.
      {"LINES abc", {.lines = "abc", .can_ask = true}, {begin}, true, 25, 80, false, State::kAsking},
      {"LINES 0", {.lines = "0", .can_ask = true}, {begin}, true, 25, 80, false, State::kAsking},
      {"LINES 100000", {.lines = "100000", .can_ask = true}, {begin}, true, 25, 80, false, State::kAsking},
      {"LINES -24", {.lines = "-24", .can_ask = true}, {begin}, true, 25, 80, false, State::kAsking},
      {"LINES 24x", {.lines = "24x", .can_ask = true}, {begin}, true, 25, 80, false, State::kAsking},
      // The question and its answer.
      {"nothing known, a pipe: the PC's size", {}, {begin}, false, 25, 80, false, State::kSettled},
      {"answered in time", kPty, {begin, answer(24, 80), waitEnded}, true, 24, 80, true, State::kSettled},
      {"answered 0;0: no size, no more waiting", kPty, {begin, answer(0, 0)}, true, 25, 80, false, State::kSettled},
      {"answer beyond any terminal", kPty, {begin, answer(99999, 80)}, true, 25, 80, false, State::kSettled},
      {"never answered", kPty, {begin, waitEnded}, true, 25, 80, false, State::kLate},
      {"late answer taken", kPty, {begin, waitEnded, answer(24, 80)}, true, 24, 80, true, State::kSettled},
      {"a second answer is not", kPty, {begin, answer(24, 80), answer(30, 90)}, true, 24, 80, true, State::kSettled},
      {"an answer before the question is not", kPty, {answer(24, 80), begin}, true, 25, 80, false, State::kAsking},
      {"asked once", kPty, {begin, waitEnded, begin}, true, 25, 80, false, State::kLate},
      // Telnet: the window-size report, awaited in the same wait as the answer.
      {"report before the first update: no question", kTelnet, {report(24, 80), begin}, false, 24, 80, true, State::kSettled},
      {"report in the wait ends it", kTelnet, {begin, report(30, 100)}, true, 30, 100, true, State::kSettled},
      {"answer first, the report still awaited", kTelnet, {begin, answer(24, 80)}, true, 24, 80, true, State::kAwaitingReport},
      {"answer, then the report replaces it", kTelnet, {begin, answer(24, 80), report(30, 100)}, true, 30, 100, true, State::kSettled},
      {"report, then the answer is not taken", kTelnet, {begin, report(30, 100), answer(24, 80)}, true, 30, 100, true, State::kSettled},
      {"client refuses, question still out", kTelnet, {begin, noReport}, true, 25, 80, false, State::kAsking},
      {"LINES on telnet: only the report awaited", {.lines = "24", .window_report_awaited = true}, {begin}, false, 24, 80, true, State::kAwaitingReport},
      {"report awaited, never came", {.lines = "24", .window_report_awaited = true}, {begin, waitEnded}, false, 24, 80, true, State::kSettled},
      {"report of 0x0 learns nothing", kTelnet, {begin, report(0, 0), waitEnded}, true, 25, 80, false, State::kLate},
      {"report after the first paint", kTelnet, {begin, waitEnded, report(24, 80)}, true, 24, 80, true, State::kSettled},
      // The window read again after it changed replaces what was in force, whatever gave it.
      {"window changed", {.window_rows = 25, .window_columns = 80}, {begin, report(50, 0)}, false, 50, 80, true, State::kSettled},
      {"window changed over LINES", {.lines = "24"}, {begin, report(40, 100)}, false, 40, 100, true, State::kSettled},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalSize size(c.sources);
    bool asked = false;
    for (const Event& e : c.events) {
      switch (e.kind) {
        case Event::kBegin:
          asked = size.beginDrawing() || asked;
          break;
        case Event::kWaitEnded:
          size.waitEnded();
          break;
        case Event::kAnswer:
          size.answer(e.rows, e.columns);
          break;
        case Event::kReport:
          size.windowReport(e.rows, e.columns);
          break;
        case Event::kNoReport:
          size.noWindowReport();
          break;
      }
    }
    EXPECT_EQ(asked, c.asks);
    EXPECT_EQ(size.rows(), c.rows);
    EXPECT_EQ(size.columns(), c.columns);
    EXPECT_EQ(size.rowsLearned(), c.learned);
    EXPECT_EQ(static_cast<int>(size.state()), static_cast<int>(c.state));
  }
}

// What the terminal layer asks between the events: whether to wait, and whether a position
// report on the input is the answer.
TEST(TerminalSize, WhatIsAwaitedAtEachStep) {
  TerminalSize size(kTelnet);
  EXPECT_FALSE(size.awaiting());
  EXPECT_FALSE(size.takesAnswer());  // no question yet: a report on the input is swallowed
  ASSERT_TRUE(size.beginDrawing());
  EXPECT_TRUE(size.awaiting());
  EXPECT_TRUE(size.takesAnswer());
  size.noWindowReport();
  EXPECT_TRUE(size.awaiting());  // the question is still out
  size.waitEnded();
  EXPECT_FALSE(size.awaiting());
  EXPECT_TRUE(size.takesAnswer());  // late
  size.answer(24, 80);
  EXPECT_FALSE(size.awaiting());
  EXPECT_FALSE(size.takesAnswer());
}

TEST(TerminalSize, DimensionsFromTheEnvironment) {
  struct Text {
    const char* text;
    int value;
  };
  for (const Text& t : {Text{"24", 24}, Text{"9999", 9999}, Text{"10000", 0}, Text{"", 0},
                        Text{" 24", 0}, Text{"+24", 0}, Text{"2.5", 0}, Text{"007", 7}}) {
    EXPECT_EQ(TerminalSize::dimensionFromText(t.text), t.value) << t.text;
  }
}

}  // namespace
}  // namespace platform
