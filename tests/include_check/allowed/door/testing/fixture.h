#pragma once
// Nor are the headers of a testing/ folder.
#include <sys/wait.h>

#include "platform/sim/sim_platform.h"
