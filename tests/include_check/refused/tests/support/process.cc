// The core of the test support knows no file layout: neither the part above the codecs nor a
// codec itself.
#include <unistd.h>

#include "common/user_file.h"
#include "tests/support/process.h"
#include "tests/support/user_files.h"
