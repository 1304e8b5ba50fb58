// The programs' texts: their parts filled in, and the form the guide quotes.

#include "platform/texts.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(Texts, PartsAreFilledInOrderAndTheGuideFormDropsTheBraces) {
  struct Case {
    std::string_view text;
    std::string filled;  // with the values "5", "minutes"
    std::string guide;
  } cases[] = {
      {"No key for {N} {minutes}: the door ends.", "No key for 5 minutes: the door ends.",
       "No key for N minutes: the door ends."},
      {"Time limit reached!", "Time limit reached!", "Time limit reached!"},
      {"Unable to open user data file.\n\r", "Unable to open user data file.\n\r",
       "Unable to open user data file."},
      {"line {M} ({FIELD}) holds a control character (^{X})",
       "line 5 (minutes) holds a control character (^)",
       "line M (FIELD) holds a control character (^X)"},
      {"{N}", "5", "N"},
      {"cut {N", "cut {N", "cut N"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fillText(c.text, {"5", "minutes"}), c.filled) << c.text;
    EXPECT_EQ(guideForm(c.text), c.guide) << c.text;
  }
  // A value holding braces is put in as it is.
  EXPECT_EQ(fillText("a {X} b", {"{Y}"}), "a {Y} b");
}

}  // namespace
}  // namespace platform
