#pragma once
// The key wait: the one place that decides when the terminal is brought up to date. Keys the
// caller typed ahead are all handled before anything is sent, so that a burst of keys costs
// one update and a slow line never carries screens nobody sees; keys that keep coming faster
// than they are shown are handled in batches, with the terminal brought up to date between
// them.

#include "platform/display.h"
#include "platform/keyboard.h"

namespace platform {

// One step of waiting for a key. A key already waiting (received, or readable at once) is
// answered at once and nothing is sent, unless the terminal was last brought up to date
// Display::kUpdateWhileKeysMs ago: then it is first. Otherwise the terminal is brought up to
// date and input is awaited for up to Keyboard::kStatusWaitMs, or Display::kHeldCheckMs while
// the display holds an update for a line that has not drained.
InputStatus awaitKey(Keyboard& keyboard, Display& display);

}  // namespace platform
