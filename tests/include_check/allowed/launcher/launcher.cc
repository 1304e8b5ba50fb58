// The launcher writes its refusals through the common store's run log.
#include "launcher/launcher.h"

#include "common/run_log.h"
#include "platform/exec.h"
