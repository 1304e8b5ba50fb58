#pragma once
// A key loop that stands in for the editor until the editor screen and keys are in: the clock
// step and the key wait, ending on ESC.

#include "door/door_state.h"

namespace door {

void interimLoop(DoorState& s);

}  // namespace door
