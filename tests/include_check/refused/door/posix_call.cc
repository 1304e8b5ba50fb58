// A door source that calls the system itself.
#include "door/door.h"

#include <string>
#include <unistd.h>
