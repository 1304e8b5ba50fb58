#pragma once
// Access to the BBS's own files for HUEDUMP and HUEPUSH: which multitasker the program runs
// under and how it waits (DelayTicks), record I/O on the shared node and chat files that waits
// and retries while another node holds a region (ReadBlock, WriteBlock) and reports when it has
// to give up, and the finding, checking and opening of CONFIG.SL2, NODES.SL2 and CHAT.SL2.
//
// All state lives in one HostData, the host session, which owns it behind its operations:
// StartHostSession makes it in the tool's run function on the run's platform and adds its
// exit handler (IOErrorExitHook) to the run's end, and the handler shares the session. The handler
// runs inside platform::runProgram after the run function has ended, also when it was left through
// ProgramEnd (halt, runError), so the session lives until its handler has run and is released
// then. Messages are lines on standard output ending in "\n". The Platform must outlive
// runProgram (as the POSIX bundle and the simulated machine do).
//
// The host side keeps its own naming: upper camel case for HostData's operations and what they
// tell, OPEN_CONFIG, OPEN_NODES and OPEN_CHAT for the flags of OpenHostFiles.

#include <array>
#include <cstdint>
#include <functional>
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

// ---- The host session ------------------------------------------------------------------

class HostData;

// A tool's start-up of this subsystem, in its order: a new HostData on the run's platform (the
// loader reset), DetectMultitasker and InitSharedFileIO. Made inside the run's
// platform::runProgram; the exit handler installed holds the session until it has run.
std::shared_ptr<HostData> StartHostSession(platform::Platform& p);

// The name the file was opened under.
std::string FileNameOf(const HostFile& file);

// Appends '/' to a directory that is not empty and does not end in '/'.
std::string NormaliseHostDir(std::string_view dir);

// Multitasker detection's five tests, in the order DetectMultitasker makes them.
bool IsDesqView(platform::Platform& p);
bool IsWindowsEnhanced(platform::Platform& p);
bool IsOs2(platform::Platform& p);
bool IsWindowsStandard(platform::Platform& p);
bool IsDoubleDos(platform::Platform& p);

// The state of the whole subsystem for one run, owned here and reached only through these
// operations: the multitasker and the way of waiting (multitasker.cc), the record I/O's last
// error and the exit handler it replaced (shared_io.cc), and the loader's directory, record,
// files and the copies taken from the record (host_config.cc). Bound to the platform of the
// run, which outlives it.
class HostData {
 public:
  // The loader reset: nothing open, open mode 66, HostDir empty, HostConfig all zero bytes;
  // no multitasker, the DOS clock as delay method, the VM release available; LastIOError 0.
  explicit HostData(platform::Platform& p) : p_(p) {}
  HostData(const HostData&) = delete;
  HostData& operator=(const HostData&) = delete;

  // ---- Multitasker and delays ----------------------------------------------------------

  // Once at start-up, before anything else of this subsystem: VmReleaseAvailable true,
  // DelayMethod 1, then the five tests in order; the first that answers yes sets the kind.
  void DetectMultitasker();
  Tasker MultitaskerKind() const { return multitasker_kind_; }
  // Cleared for the rest of the run the first time the VM release call is refused.
  bool VmReleaseAvailable() const { return vm_release_available_; }
  uint8_t DelayMethod() const { return delay_method_; }
  // How DelayTicks waits; OpenHostFiles takes it from CONFIG.SL2.
  void SetDelayMethod(uint8_t method) { delay_method_ = method; }
  // Gives up the rest of the time slice in the way of the multitasker found.
  void ReleaseTimeSlice();
  // Waits ticks BIOS timer ticks by DelayMethod (0, 1, 2); any other method returns at once.
  // The BIOS service's reports of a midnight passed move the DOS date on by one day each.
  void DelayTicks(int16_t ticks);

  // ---- Shared-file record I/O ----------------------------------------------------------

  // Reads buffer.size() bytes (at most 65535) from position into buffer, waiting and retrying
  // while the region is refused (5, 33), catching up the file's length once when the first
  // attempt runs past the end (100). Returns only on success; when it gives up it reports
  // "READ Error N on file NAME" and ends the program with exit code 2.
  void ReadBlock(HostFile& file, std::span<uint8_t> buffer, int32_t position);
  // Writes data (at most 65535 bytes) at position; the same retries; "WRITE Error ..." and
  // exit code 2 when it gives up.
  void WriteBlock(HostFile& file, std::span<const uint8_t> data, int32_t position);
  // Writes "WORD Error CODE on file NAME"; for Read and Write ends the program with exit code
  // 2.
  void ReportIOError(const HostFile& file, IoOperation op, uint16_t code);
  // The result of the latest attempt of the record I/O, of the latest open of a catch-up, or
  // of an open that found the machine out of handles or memory: 0 when it succeeded. What the
  // exit handler reports.
  uint16_t LastIOError() const { return last_io_error_; }
  // The exit handler InitSharedFileIO adds: ReportLastIOError. The handlers added before it
  // run after it.
  void IOErrorExitHook();
  // After an I/O error prints "I/O Error Code = N" (with the advice of platform/error_codes.h:
  // for 4 and 100) and waits 4 ticks; after none does nothing.
  void ReportLastIOError();

  // ---- Host configuration loader -------------------------------------------------------

  // The directory of CONFIG.SL2: the caller's (at most 60 characters) before OpenHostFiles,
  // normalised by it, or SLBBS's when none was given.
  const std::string& HostDir() const { return host_dir_; }
  void SetHostDir(std::string_view dir) { host_dir_ = dir; }
  // Finds and checks CONFIG.SL2 (OPEN_CONFIG, required in the first call), opens NODES.SL2
  // (OPEN_NODES) and CHAT.SL2 (OPEN_CHAT), extending them with zero records up to NodeCount.
  // True when everything asked for is open; on false (a file missing or refused) everything
  // opened is closed again. Ends the program with exit code 1 on a version mismatch or node
  // numbers out of range, with exit code 2 when a node or chat record cannot be read or
  // written, and with the fatal I/O error end when a file cannot be found or opened for want
  // of handles or memory.
  bool OpenHostFiles(uint8_t flags);
  // HostConfig := record 0 of CONFIG.SL2 (zero-filled first), and kept as read. A failure is
  // the fatal I/O end.
  void ReadHostConfig();
  // Record 0 of CONFIG.SL2 := HostConfig. A failure is the fatal I/O end; a write that put
  // only part of the record (a full disk, a file-size limit) first puts back the record as
  // read over the part written, so that the file is never half old and half new.
  void WriteHostConfig();
  // Closes CONFIG.SL2, NODES.SL2, CHAT.SL2, each only if it is open (its flag then cleared, so
  // that nothing is closed twice); failures ignored.
  void CloseHostFiles();

  // The record in memory: what ReadHostConfig read and WriteHostConfig writes.
  HostConfigRecord& HostConfig() { return host_config_; }
  const HostConfigRecord& HostConfig() const { return host_config_; }
  const HostFile& ConfigFile() const { return config_file_; }
  const HostFile& NodesFile() const { return nodes_file_; }
  const HostFile& ChatFile() const { return chat_file_; }
  // Whether the loader has that file open: the file's own open flag, the one store of it.
  bool ConfigOpen() const { return config_file_.open; }
  bool NodesOpen() const { return nodes_file_.open; }
  bool ChatOpen() const { return chat_file_.open; }
  uint8_t OpenMode() const { return open_mode_; }
  // Copies taken from the record when it is opened, and node CurrentNode's record of
  // NODES.SL2.
  int16_t ConfigVersion() const { return config_version_; }
  int16_t CurrentNode() const { return current_node_; }
  int16_t NodeCount() const { return node_count_; }
  std::span<const uint8_t, kNodeRecordSize> CurrentNodeRecord() const {
    return current_node_record_;
  }

 private:
  friend void InitSharedFileIO(const std::shared_ptr<HostData>& d);

  // The three ways of waiting, and the DOS date's day added (DelayBiosService's midnight).
  void DelayBiosService(int16_t ticks);
  void DelayDosClock(int16_t ticks);
  void DelayTickCounter(int16_t ticks);
  void AdvanceDosDate();

  // The one writer of LastIOError.
  void RecordIOResult(platform::DosError result) { last_io_error_ = platform::code(result); }
  // One transfer tried again while another node holds the region: the result of its last
  // attempt.
  platform::DosError RetryWhileShared(const std::function<platform::DosError()>& attempt);
  // Brings the open file up to the length a fresh open sees, by copying the bytes it does not
  // know of onto themselves through it: the result of the fresh open. Used by ReadBlock.
  platform::DosError CatchUpFileSize(HostFile& file);
  // An open (or find) that failed because the machine has run out of file handles or memory
  // (4, 8) is no missing file: the program ends at once with the fatal I/O error end and that
  // code, LastIOError holding it, so that the exit handler reports it with its advice. Any
  // other result returns.
  void EndIfOutOfResources(platform::DosError e,
                           std::source_location where = std::source_location::current());

  // The steps of OpenHostFiles, each for one file, and what they share.
  bool FindAndOpenConfig();
  void LoadHostConfig(uint8_t flags);
  bool OpenNodesFile();
  bool OpenChatFile();
  bool FindConfig(platform::FoundFile& found);
  bool OpenFile(const std::string& path, HostFile& file, bool create = false);
  void ExtendWithZeroRecords(HostFile& file, int record_size);
  [[noreturn]] void EndWithLine(std::string_view line,
                                std::source_location where = std::source_location::current());
  // One whole-record transfer of HostConfig at record 0, tried again as the record I/O does.
  platform::DosError TransferHostConfig(const std::function<platform::DosError()>& transfer);

  platform::Platform& p_;

  // Multitasker and delays.
  Tasker multitasker_kind_ = Tasker::NoMultitasker;
  uint8_t delay_method_ = kDelayDosClock;
  bool vm_release_available_ = true;
  // Day counts January..December; AdvanceDosDate sets February before each use.
  std::array<int16_t, 12> month_lengths_{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

  // Shared-file record I/O.
  uint16_t last_io_error_ = 0;

  // Host configuration loader.
  uint8_t open_mode_ = platform::kOpenShared;  // 66: read/write, deny none
  std::string host_dir_;
  HostConfigRecord host_config_;
  // The record as ReadHostConfig last read it from the file: what a write-back that put only
  // part of the record puts back.
  std::optional<HostConfigRecord> config_as_read_;
  HostFile config_file_, nodes_file_, chat_file_;
  int16_t config_version_ = 0;
  int16_t current_node_ = 0;
  int16_t node_count_ = 0;
  std::array<uint8_t, kNodeRecordSize> current_node_record_{};
};

// Start-up of the record I/O: IOErrorExitHook added as exit handler (the handlers added before
// run after it). The handler shares the session, so that its state lives
// until the handler has run (see the note at the top). The run's end for want of memory
// becomes EndIfOutOfResources with 8.
void InitSharedFileIO(const std::shared_ptr<HostData>& d);

}  // namespace hostdata
