// The core does not see the simulated machine, by its path or by one relative to its folder.
#include "platform/sim/sim_clock.h"
#include "sim/sim_clock.h"
