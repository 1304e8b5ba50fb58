// A folder that the layer table does not name.
#include "door/door.h"
