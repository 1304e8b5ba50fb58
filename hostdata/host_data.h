#pragma once
// Access to the BBS's own files for HUEDUMP and HUEPUSH: which multitasker the program runs
// under and how it waits (DelayTicks), record I/O on the shared node and chat files that waits
// and retries while another node holds a region (ReadBlock, WriteBlock) and reports when it has
// to give up, and the finding, checking and opening of CONFIG.SL2, NODES.SL2 and CHAT.SL2.
//
// All state lives in one HostData, the host session: StartHostSession makes it in the tool's
// run function and installs its exit handler (IOErrorExitHook), which shares the session. The
// handler runs inside platform::runProgram after the run function has ended, also when it was
// left through ProgramEnd (halt, runError), so the session lives until its handler has run and
// is released then. Every operation takes that state and the platform. Messages are lines on
// standard output ending in "\n". The Platform must outlive runProgram (as the POSIX bundle
// and the simulated machine do).
//
// The host side keeps its own naming: upper camel case for HostData's fields and for the
// operations, OPEN_CONFIG, OPEN_NODES and OPEN_CHAT for the flags of OpenHostFiles.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace hostdata {

// ---- Multitasker and delays ------------------------------------------------------------

// The value of MultitaskerKind.
enum class Tasker : uint8_t {
  NoMultitasker = 0,
  DoubleDos = 1,
  DesqView = 2,
  WindowsStandard = 3,
  WindowsEnhanced = 4,
  Os2 = 5,
};

// DelayMethod values; anything else means no waiting at all.
constexpr uint8_t kDelayBiosService = 0;
constexpr uint8_t kDelayDosClock = 1;
constexpr uint8_t kDelayTickCounter = 2;

// ---- Shared-file record I/O ------------------------------------------------------------

// The kind of operation named in an error report.
enum class IoOperation : uint8_t { Lock = 0, Unlock = 1, Read = 2, Write = 3 };

constexpr int kMaxRetries = 120;         // the 121st refused attempt gives up
constexpr int16_t kRetryDelayTicks = 9;  // wait after each refused attempt
constexpr int16_t kExitDelayTicks = 4;   // wait at the end after an I/O error

// An open file of the host: the handle, whether it is open, and the name it was opened under
// exactly as the opener gave it (directory and file name).
struct HostFile {
  platform::Handle handle = -1;
  bool open = false;
  std::string name;
};

// ---- Host configuration ----------------------------------------------------------------

constexpr int kHostConfigSize = 6858;
constexpr int kNodeRecordSize = 128;
constexpr int kChatRecordSize = 512;
constexpr int kColorCount = 11;
constexpr int kMaxNodeRecord = 255;  // node record offsets stay below 32768
constexpr int kMaxChatRecord = 63;   // chat record offsets stay below 32768
constexpr size_t kMaxHostDir = 60;   // characters taken from SLBBS

// The flag set of OpenHostFiles.
constexpr uint8_t OPEN_CONFIG = 1;
constexpr uint8_t OPEN_NODES = 2;
constexpr uint8_t OPEN_CHAT = 4;

// The one 6858-byte record of CONFIG.SL2, kept as the bytes of the file. Only the named fields
// are interpreted (numbers little-endian); every other byte belongs to the BBS and is carried
// through unchanged.
class HostConfigRecord {
 public:
  static constexpr size_t kCurrentNodeOffset = 57;
  static constexpr size_t kNodeCountOffset = 59;
  static constexpr size_t kVersionOffset = 61;
  static constexpr size_t kNodesDirOffset = 155;
  static constexpr size_t kChatDirOffset = 201;
  static constexpr size_t kDelayMethodOffset = 816;
  static constexpr size_t kColorsOffset = 2147;  // colors 0..10 at 2147..2157

  int16_t currentNode() const { return get16(kCurrentNodeOffset); }
  int16_t nodeCount() const { return get16(kNodeCountOffset); }
  int16_t version() const { return get16(kVersionOffset); }
  // Length-prefixed texts: the length byte, then that many characters as stored (a length
  // that runs past the end of the record is cut at the record's end).
  std::string nodesDir() const { return getText(kNodesDirOffset); }
  std::string chatDir() const { return getText(kChatDirOffset); }
  uint8_t delayMethod() const { return bytes_[kDelayMethodOffset]; }
  // item 0..10 (ColorItem order); others give 0.
  uint8_t color(int item) const;

  void setCurrentNode(int16_t v) { set16(kCurrentNodeOffset, v); }
  void setNodeCount(int16_t v) { set16(kNodeCountOffset, v); }
  void setVersion(int16_t v) { set16(kVersionOffset, v); }
  // Stores the length byte and the characters (at most 255, never past the end of the
  // record). The caller keeps the text within its field.
  void setNodesDir(std::string_view text) { setText(kNodesDirOffset, text); }
  void setChatDir(std::string_view text) { setText(kChatDirOffset, text); }
  void setDelayMethod(uint8_t v) { bytes_[kDelayMethodOffset] = v; }
  void setColor(int item, uint8_t v);  // item outside 0..10 is ignored

  void clear() { bytes_.fill(0); }
  std::span<uint8_t, kHostConfigSize> bytes() { return bytes_; }
  std::span<const uint8_t, kHostConfigSize> bytes() const { return bytes_; }

 private:
  int16_t get16(size_t offset) const;
  void set16(size_t offset, int16_t v);
  std::string getText(size_t offset) const;
  void setText(size_t offset, std::string_view text);

  std::array<uint8_t, kHostConfigSize> bytes_{};
};

// ---- The state of the whole subsystem --------------------------------------------------

struct HostData {
  // Multitasker and delays.
  Tasker MultitaskerKind = Tasker::NoMultitasker;
  uint8_t DelayMethod = kDelayDosClock;
  bool VmReleaseAvailable = true;
  // Day counts January..December; AdvanceDosDate sets February before each use.
  std::array<int16_t, 12> MonthLengths{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

  // Shared-file record I/O.
  uint16_t LastIOError = 0;
  platform::ProgramEnd::ExitProc SavedExitProc;  // the handler IOErrorExitHook replaced

  // Host configuration loader.
  uint8_t OpenMode = platform::kOpenShared;  // 66: read/write, deny none
  std::string HostDir;                       // directory of CONFIG.SL2, normalised when opened
  HostConfigRecord HostConfig;
  // The record as ReadHostConfig last read it from the file: what a write-back that put only
  // part of the record puts back.
  std::optional<HostConfigRecord> ConfigAsRead;
  HostFile ConfigFile, NodesFile, ChatFile;
  // Whether the loader has that file open: the file's own open flag, the one store of it.
  bool ConfigOpen() const { return ConfigFile.open; }
  bool NodesOpen() const { return NodesFile.open; }
  bool ChatOpen() const { return ChatFile.open; }
  int16_t ConfigVersion = 0;
  int16_t CurrentNode = 0;
  int16_t NodeCount = 0;
  std::array<uint8_t, kNodeRecordSize> CurrentNodeRecord{};
};

// ---- The host session ------------------------------------------------------------------

// A tool's start-up of this subsystem, in its order: DetectMultitasker, ResetHostData and
// InitSharedFileIO on a new HostData. Made inside the run's platform::runProgram; the exit
// handler installed holds the session until it has run.
std::shared_ptr<HostData> StartHostSession(platform::Platform& p);

// ---- Multitasker detection and delays --------------------------------------------------

// Once at start-up, before anything else of this subsystem: VmReleaseAvailable true,
// DelayMethod 1, then the five tests in order; the first that answers yes sets the kind.
void DetectMultitasker(HostData& d, platform::Platform& p);
bool IsDesqView(platform::Platform& p);
bool IsWindowsEnhanced(platform::Platform& p);
bool IsOs2(platform::Platform& p);
bool IsWindowsStandard(platform::Platform& p);
bool IsDoubleDos(platform::Platform& p);

// Gives up the rest of the time slice in the way of the multitasker found.
void ReleaseTimeSlice(HostData& d, platform::Platform& p);
// Waits ticks BIOS timer ticks by DelayMethod (0, 1, 2); any other method returns at once.
void DelayTicks(HostData& d, platform::Platform& p, int16_t ticks);
void DelayBiosService(HostData& d, platform::Platform& p, int16_t ticks);
void DelayDosClock(HostData& d, platform::Platform& p, int16_t ticks);
void DelayTickCounter(HostData& d, platform::Platform& p, int16_t ticks);
// Adds one day to the DOS date.
void AdvanceDosDate(HostData& d, platform::Platform& p);

// ---- Shared-file record I/O ------------------------------------------------------------

// Reads buffer.size() bytes (at most 65535) from position into buffer, waiting and retrying
// while the region is refused (5, 33), catching up the file's length once when the first
// attempt runs past the end (100). Returns only on success; when it gives up it reports
// "READ Error N on file NAME" and ends the program with exit code 2.
void ReadBlock(HostData& d, platform::Platform& p, HostFile& file, std::span<uint8_t> buffer,
               int32_t position);
// Writes data (at most 65535 bytes) at position; the same retries; "WRITE Error ..." and exit
// code 2 when it gives up.
void WriteBlock(HostData& d, platform::Platform& p, HostFile& file, std::span<const uint8_t> data,
                int32_t position);
// Brings the open file up to the length a fresh open sees, by copying the bytes it does not
// know of onto themselves through it. Used by ReadBlock.
void CatchUpFileSize(HostData& d, platform::Platform& p, HostFile& file);
// The name the file was opened under.
std::string FileNameOf(const HostFile& file);
// Writes "WORD Error CODE on file NAME"; for Read and Write ends the program with exit code 2.
void ReportIOError(HostData& d, platform::Platform& p, const HostFile& file, IoOperation op,
                   uint16_t code);
// Start-up of the record I/O: LastIOError 0, IOErrorExitHook installed as exit handler (the
// previous handler is remembered and runs after it). The handler shares the session, so that
// its state lives until the handler has run (see the note at the top). The run's end for want
// of memory becomes EndIfOutOfResources with 8.
void InitSharedFileIO(const std::shared_ptr<HostData>& d, platform::Platform& p);
// The exit handler: reinstalls the remembered handler; after an I/O error prints
// "I/O Error Code = N" (with the advice of platform/error_codes.h: for 4 and 100) and waits 4
// ticks.
void IOErrorExitHook(HostData& d, platform::Platform& p);
// An open (or find) that failed because the machine has run out of file handles or memory (4,
// 8) is no missing file: the program ends at once with the fatal I/O error end and that code,
// LastIOError holding it, so that the exit handler reports it with its advice. Any other result
// returns.
void EndIfOutOfResources(HostData& d, platform::Platform& p, platform::DosError e,
                         std::source_location where = std::source_location::current());

// ---- Host configuration loader ---------------------------------------------------------

// Nothing open (the three files' open flags cleared), open mode 66, HostDir empty, HostConfig
// all zero bytes.
void ResetHostData(HostData& d, platform::Platform& p);
// Appends '/' to a directory that is not empty and does not end in '/'.
std::string NormaliseHostDir(std::string_view dir);
// Finds and checks CONFIG.SL2 (OPEN_CONFIG, required in the first call), opens NODES.SL2
// (OPEN_NODES) and CHAT.SL2 (OPEN_CHAT), extending them with zero records up to NodeCount.
// True when everything asked for is open; on false (a file missing or refused) everything
// opened is closed again. Ends the program with exit code 1 on a version mismatch or node
// numbers out of range, with exit code 2 when a node or chat record cannot be read or written,
// and with the fatal I/O error end when a file cannot be found or opened for want of handles
// or memory (EndIfOutOfResources).
bool OpenHostFiles(HostData& d, platform::Platform& p, uint8_t flags);
// HostConfig := record 0 of CONFIG.SL2 (zero-filled first); ConfigAsRead := the same. A failure
// is the fatal I/O end.
void ReadHostConfig(HostData& d, platform::Platform& p);
// Record 0 of CONFIG.SL2 := HostConfig. A failure is the fatal I/O end; a write that put only
// part of the record (a full disk, a file-size limit) first puts back what ConfigAsRead holds
// over the part written, so that the file is never half old and half new.
void WriteHostConfig(HostData& d, platform::Platform& p);
// Closes CONFIG.SL2, NODES.SL2, CHAT.SL2, each only if it is open (its flag then cleared, so
// that nothing is closed twice); failures ignored.
void CloseHostFiles(HostData& d, platform::Platform& p);

}  // namespace hostdata
