// A program's start builds the POSIX platform.
#include "door/door.h"
#include "platform/posix/posix_platform.h"
