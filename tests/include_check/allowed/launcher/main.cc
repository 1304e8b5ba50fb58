// The launcher's start calls POSIX itself.
#include <unistd.h>

#include "launcher/drop_file.h"
#include "platform/posix/standard_streams.h"
