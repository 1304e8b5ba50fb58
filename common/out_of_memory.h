#pragma once
// The end of HUEWARD and HUELOAD when memory runs out, wherever in the run that happens.

#include "platform/platform.h"

namespace common {

// Makes the run's end for want of memory (platform::ProgramEnd::setOutOfMemoryEnd) the one both
// programs document: a screen the program drew given back and cleared, the line
// platform::kOutOfMemoryLine on standard error, exit code 1. Nothing is saved or handed off;
// the run log's line says how the run ended. Installed first thing in the run function; it
// takes no memory of its own.
void installOutOfMemoryEnd(platform::Platform& p);

}  // namespace common
