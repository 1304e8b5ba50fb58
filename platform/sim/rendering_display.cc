#include "platform/sim/rendering_display.h"

namespace platform::sim {

void RenderingDisplay::record(const std::string& bytes) {
  flush_bytes_.push_back(bytes.size());
  if (bytes.empty()) return;
  ++writes_;
  output_ += bytes;
}

void RenderingDisplay::flush() {
  record(renderer_.update());
}

void RenderingDisplay::finish() {
  record(renderer_.finish());
}

std::string RenderingDisplay::takeOutput() {
  std::string out;
  out.swap(output_);
  return out;
}

}  // namespace platform::sim
