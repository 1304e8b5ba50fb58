// The POSIX platform speaks to the system.
#include <fcntl.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/posix/calls.h"
