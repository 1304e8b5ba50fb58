#pragma once
// The renderer's frames as they were before it searched for the shortest update: each row drawn
// plainly or with one EL at the start of a run of blanks, the cursor placed by CUP or by the
// one-byte moves (BS, CR, LF) and by writing cells again, colors by the SGR of only what changed
// or a reset and everything, and the lower rows erased first (ED) when many blanks are to be
// sent. Kept as the witness that no update got longer: the renderer's tests hold each of its
// updates to no more bytes than this one sends from the same terminal state.

#include <string>

#include "platform/renderer.h"
#include "platform/screen.h"

namespace hue_test_support {

// As platform::renderFrame: appends the frame's bytes and updates the view.
void baselineFrame(const platform::Screen& model, int cursor_col, int cursor_row,
                   platform::TerminalView& view, const platform::RenderOptions& options,
                   std::string& out);

}  // namespace hue_test_support
