// Tests are not product files.
#include <sys/wait.h>
#include <unistd.h>

#include "hostdata/host_data.h"
#include "platform/sim/sim_platform.h"
