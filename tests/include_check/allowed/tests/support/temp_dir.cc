// The core of the test support calls the system and sees the platform's core.
#include <unistd.h>

#include "platform/screen.h"
#include "tests/support/temp_dir.h"
