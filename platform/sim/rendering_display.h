#pragma once
// A display for tests and benchmarks that renders the console through the terminal renderer
// into a string, as the real terminal would write it, and records the bytes of every flush.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/renderer.h"

namespace platform::sim {

class RenderingDisplay : public Display {
 public:
  explicit RenderingDisplay(Console& console, RenderOptions options = {})
      : renderer_(console, options) {}

  void flush() override;
  void forget() override { renderer_.forget(); }
  void forgetRows(RowSet rows) override { renderer_.forgetRows(rows); }
  void sendFirst(RowSet rows) override { renderer_.setFirstRows(rows); }
  // The end of the run: the last update and the restoring sequences.
  void finish();

  // Everything sent so far.
  const std::string& output() const { return output_; }
  std::string takeOutput();
  // The bytes sent by each flush, in order (0 for a flush that sent nothing).
  const std::vector<size_t>& flushBytes() const { return flush_bytes_; }
  // Flushes that sent anything: each is one write() on the real terminal.
  int writes() const { return writes_; }

  ConsoleRenderer& renderer() { return renderer_; }

 private:
  void record(const std::string& bytes);

  ConsoleRenderer renderer_;
  std::string output_;
  std::vector<size_t> flush_bytes_;
  int writes_ = 0;
};

}  // namespace platform::sim
