#include "platform/files.h"

namespace platform {

DosError Files::size(Handle handle, int64_t& bytes) {
  int64_t here = 0;
  DosError e = seek(handle, 0, SeekFrom::kCurrent, here);
  if (!ok(e)) return e;
  e = seek(handle, 0, SeekFrom::kEnd, bytes);
  if (!ok(e)) return e;
  int64_t back = 0;
  return seek(handle, here, SeekFrom::kStart, back);
}

}  // namespace platform
