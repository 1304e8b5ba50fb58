// A tool sees the host side's files.
#include <cstdio>

#include "hostdata/host_data.h"
#include "tools/huepush.h"
