// The door does not see the host side's files.
#include "hostdata/host_data.h"
