// The launcher starts the door as a program, never through its code.
#include "door/door.h"
