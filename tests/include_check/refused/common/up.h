#pragma once
// The common store does not see the door above it.
#include "door/door.h"
