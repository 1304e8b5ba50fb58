// The one table of the codes the programs give: a message with its cause, the line of an end for
// want of memory. The guide's table of codes is held to it by tests/error_codes_doc_test.cc.
#include "platform/error_codes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

// A message with its cause: the cause's meaning and code before the full stop.
TEST(ErrorCodes, ACauseGoesBeforeTheFullStop) {
  using platform::DosError;
  EXPECT_EQ(platform::withCause("Unable to read user data file.\n\r", DosError::kReadFault),
            "Unable to read user data file: read fault (code 30).\n\r");
  EXPECT_EQ(platform::withCause("Cannot open HUEWARD.CFG file.\n", DosError::kTooManyOpenFiles),
            "Cannot open HUEWARD.CFG file: too many open files (code 4).\n");
  EXPECT_EQ(platform::withCause("No stop", DosError::kOutOfMemory),
            "No stop: out of memory (code 8)");
  // The line of an end for want of memory says code 8 in the table's words.
  std::string meaning(platform::errorCodeText(8).meaning);
  meaning[0] = static_cast<char>(std::toupper(meaning[0]));
  EXPECT_EQ(platform::kOutOfMemoryLine, meaning + " (code 8).\n");
}

}  // namespace
