// The file layouts of the test support are built on the codecs and on the core of the support.
#include <fcntl.h>

#include "common/user_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_files.h"
