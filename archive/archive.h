// The packet archive reader shared by both programs: a forward-only reader of
// entries (a 22-byte header, then the entry's bytes) with two fixed buffers.
//
// The reader takes its file operations from the caller (ArchiveFiles) and
// reports failures as DOS errors; the caller's FailurePolicy says whether the
// first failure stops it or whether it skips the failed operation and goes on.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/dos_files.h"

namespace archive {

inline constexpr std::size_t nameFieldBytes = 12;
inline constexpr std::size_t sizeFieldBytes = 10;
inline constexpr std::size_t headerBytes = nameFieldBytes + sizeFieldBytes;
inline constexpr std::size_t blockBytes = 2000;
// Largest entry size the format allows (2^24 - 1).
inline constexpr std::uint32_t maxEntrySize = 16'777'215;
// The programs' block thresholds.
inline constexpr std::uint32_t extractorBlockThreshold = 2001;
inline constexpr std::uint32_t installerBlockThreshold = 2002;
// Output bytes handed to the host at a time: the file services' buffer, which
// a write fills before the host gets its bytes. A copy confirms its writes at
// the multiples of it, where the file services write a full buffer anyway, so
// that a confirmation never costs a host write of its own.
inline constexpr std::uint32_t confirmBytes = platform::fileBufferBytes;
static_assert(confirmBytes % platform::fileBufferBytes == 0,
              "confirmations must fall where the file services write a full buffer");

struct EntryHeader {
    std::array<std::uint8_t, nameFieldBytes> name{};      // as read, zero-filled when short
    std::array<std::uint8_t, sizeFieldBytes> sizeText{};  // as read, zero-filled when short
    std::string fileName;            // name without its trailing 0x20 bytes (0x00 and others stay)
    std::uint64_t size = 0;          // value of sizeText by the number rule (may exceed the format)
    std::uint64_t offset = 0;        // where the header starts in the archive
    std::uint32_t presentBytes = 0;  // header bytes the archive held (22 unless cut short)

    // sizeText without its trailing spaces, as the programs show it.
    std::string shownSize() const;
};

// What readEntryHeader found.
enum class HeaderResult {
    entry,         // a header; its data follow
    endOfArchive,  // the name field is 12 x 0x00 (marker, or nothing left to read)
    corrupt,       // a size above maxEntrySize: the archive cannot be read on
    readFailed,    // a read of the header failed (readError): the header is unknown
    cutShort,      // the archive ends inside a header that is not the end marker
};

// Value of a size field by the number rule: blanks (space, tab, CR, LF) are
// skipped wherever they stand; the digits up to the first other byte (or 0x00)
// give the value; no digits give 0. Saturates far above the format's limit.
std::uint64_t sizeFieldValue(std::span<const std::uint8_t> field);

// The name field without its trailing spaces.
std::string fileNameOf(std::span<const std::uint8_t> field);

// One step of a multi-step operation that failed.
enum class FileStep { createOutput, writeOutput, closeOutput, readArchive };
// The verb of a step for reports and logs: "create", "write", "close", "read".
const char* fileStepName(FileStep step);

// The file operations the reader uses, each giving the DOS error of the
// operation (none when it worked). A caller can put its own rule around them.
class ArchiveFiles {
public:
    virtual ~ArchiveFiles() = default;
    [[nodiscard]] virtual platform::DosError openRead(std::string_view path,
                                                      platform::FileHandle& handle) = 0;
    [[nodiscard]] virtual platform::DosError length(platform::FileHandle handle,
                                                    std::uint32_t& sizeBytes) = 0;
    [[nodiscard]] virtual platform::DosError read(platform::FileHandle handle,
                                                  std::span<std::uint8_t> buffer,
                                                  std::size_t& bytesRead) = 0;
    [[nodiscard]] virtual platform::DosError create(std::string_view path,
                                                    platform::FileHandle& handle) = 0;
    [[nodiscard]] virtual platform::DosError write(platform::FileHandle handle,
                                                   std::span<const std::uint8_t> bytes) = 0;
    [[nodiscard]] virtual platform::DosError close(platform::FileHandle handle) = 0;
    [[nodiscard]] virtual platform::DosError remove(std::string_view path) = 0;
    // A failure the reader found itself, where no operation failed: an entry
    // name that is no file name (step createOutput), an archive that is
    // shorter than when it was opened or holds a size outside the format
    // (readArchive). Told so that a rule can record it like a failed operation.
    virtual void noteFailure(FileStep step, std::string_view path, platform::DosError error) = 0;
};

// The file services as they are, for callers without a rule of their own.
class PlainFiles final : public ArchiveFiles {
public:
    explicit PlainFiles(platform::DosFiles& files) : files_(files) {}
    platform::DosError openRead(std::string_view path, platform::FileHandle& handle) override;
    platform::DosError length(platform::FileHandle handle, std::uint32_t& sizeBytes) override;
    platform::DosError read(platform::FileHandle handle, std::span<std::uint8_t> buffer,
                            std::size_t& bytesRead) override;
    platform::DosError create(std::string_view path, platform::FileHandle& handle) override;
    platform::DosError write(platform::FileHandle handle,
                             std::span<const std::uint8_t> bytes) override;
    platform::DosError close(platform::FileHandle handle) override;
    platform::DosError remove(std::string_view path) override;
    // The failure reaches the caller through the reader's results alone.
    void noteFailure(FileStep, std::string_view, platform::DosError) override {}

private:
    platform::DosFiles& files_;
};

// What the reader does when an operation fails.
enum class FailurePolicy {
    // The failed operation ends the copy; its step and error are given back
    // (devpk). The progress steps stop exactly where the failure struck.
    stopAtFirst,
    // The failed operation is skipped and the copy goes on: the data are still
    // read, nothing more is written to a file whose write failed, and the
    // progress runs to its end (the installer, whose ArchiveFiles record each
    // failure by its rule).
    skipAndGoOn,
};

// A run of the tail's single-byte steps that the reader makes one after the
// other with nothing in between: the steps after the written counts `first`
// to `last`, each with the archive position positionAt gives.
struct StepRun {
    std::uint32_t first = 0;
    std::uint32_t last = 0;  // first <= last
    std::uint32_t size = 0;
    std::uint64_t entryStart = 0;     // archive position of the entry's first data byte
    std::uint64_t positionLimit = 0;  // archive bytes consumed when the run is made

    // The archive position a step sees: its own bytes read, and no further
    // than the archive has been (zero-filled bytes past its end count for none).
    std::uint64_t positionAt(std::uint32_t written) const {
        return std::min<std::uint64_t>(entryStart + written, positionLimit);
    }
};

// Performed after every copy step with the entry's bytes written so far, its
// size, and the archive bytes consumed by then (headers included).
class ProgressStep {
public:
    virtual ~ProgressStep() = default;
    virtual void step(std::uint32_t written, std::uint32_t size, std::uint64_t archivePosition) = 0;
    // The steps of a run, in order, each as step() makes it (which is what
    // this default does). A progress step that knows which of them would
    // change nothing may leave those out: nothing else happens between them.
    virtual void steps(const StepRun& run);
};

// --- the copy plan -------------------------------------------------------------
// How the copy of one entry falls into pieces, each one archive read and one
// output write: 2000-byte blocks with one progress step each while at least
// the threshold remains, then the tail, whose single bytes each get a step of
// their own but are read and written in runs of up to 2000 bytes.

enum class PieceKind {
    block,        // 2000 bytes; one step after them
    singleBytes,  // 1 to 2000 bytes; one step after each of them
};

struct CopyPiece {
    std::uint32_t offset = 0;  // entry bytes before the piece
    std::uint32_t bytes = 0;
    PieceKind kind = PieceKind::block;
    // The piece ends the entry, whose last pending bytes are then handed to
    // the host and the held-back steps performed (only when writes are
    // confirmed).
    bool confirmAfter = false;

    bool operator==(const CopyPiece&) const = default;
};

struct CopyPlan {
    std::uint32_t sizeBytes = 0;
    std::uint32_t blockThreshold = 0;  // never below blockBytes: a block never passes the end
    bool confirmWrites = false;        // see PacketArchive::confirmsWrites
};

// The plan of an entry of `sizeBytes` bytes copied with `blockThreshold`.
CopyPlan planEntryCopy(std::uint32_t sizeBytes, std::uint32_t blockThreshold, bool confirmWrites);
// The piece that starts after `written` bytes (`written` < the size). With
// `batch` false the tail goes one byte per piece, as it does once the output
// is no longer written or the archive has ended. A run of the tail ends at
// the next multiple of confirmBytes of the output, where the file services
// hand a full buffer to the host: a failed write thus comes to light at the
// same byte and step as it would byte by byte.
CopyPiece pieceAt(const CopyPlan& plan, std::uint32_t written, bool batch);
// Whether the writes are confirmed once `written` bytes are out: at the end of
// the entry, when they are confirmed at all.
bool confirmDue(const CopyPlan& plan, std::uint32_t written);
// The output bytes the host holds once writes have brought a file, written
// from its start, to `written` bytes: every full buffer (the file services
// write each as it fills), the rest waiting for the close or a confirmation.
constexpr std::uint32_t handedOverBytes(std::uint32_t written) {
    return written / confirmBytes * confirmBytes;
}
// Where the step after the first `bytes` bytes falls (`bytes` < the size).
std::uint32_t nextStepEnd(const CopyPlan& plan, std::uint32_t bytes);

// One open archive. Fixed buffers; nothing of an entry is held whole.
struct PacketArchive {
    // Over the file services as they are, stopping at the first failure.
    explicit PacketArchive(platform::DosFiles& fileServices)
        : plainFiles(std::in_place, fileServices),
          files(*plainFiles),
          policy(FailurePolicy::stopAtFirst) {}
    // Over the caller's file operations, under `failurePolicy`.
    PacketArchive(ArchiveFiles& fileOperations, FailurePolicy failurePolicy)
        : files(fileOperations), policy(failurePolicy) {}
    PacketArchive(const PacketArchive&) = delete;
    PacketArchive& operator=(const PacketArchive&) = delete;

    std::optional<PlainFiles> plainFiles;  // what `files` refers to, when the reader's own
    ArchiveFiles& files;
    const FailurePolicy policy;
    std::string name;  // as given to openArchive, for reports
    platform::FileHandle handle = platform::noHandle;
    std::uint32_t lengthBytes = 0;
    std::uint64_t position = 0;  // archive bytes consumed so far (headers included)
    bool ended = false;          // a read came up short
    bool cut = false;            // the archive ended inside an entry (its header or data)
    platform::DosError openError = platform::DosError::none;  // why openArchive gave 0
    // The first failed archive read (its bytes count as missing: zero-filled, ended).
    platform::DosError readError = platform::DosError::none;
    // Under stopAtFirst the progress steps are held back until the host has
    // taken the bytes they report (every full buffer as it is written, and
    // the rest at the entry's end), so that a failed write stops the steps exactly where unbuffered
    // writes would have; each step is still given the archive position of its
    // own bytes. Under skipAndGoOn each step follows its write at once and a
    // failure may come to light a few steps late, which changes nothing there.
    bool confirmsWrites() const { return policy == FailurePolicy::stopAtFirst; }
    std::array<std::uint8_t, blockBytes> block{};
    std::array<std::uint8_t, 1> single{};
};

// What the copy of an entry came to.
struct [[nodiscard]] CopyResult {
    // The failure that stopped the copy (stopAtFirst only), and its step.
    platform::DosError error = platform::DosError::none;
    FileStep failedStep = FileStep::createOutput;
    // The archive ended inside the entry's data: the output holds the
    // copiedBytes that were there, and the archive is ended and cut.
    bool cutShort = false;
    std::uint32_t copiedBytes = 0;  // entry bytes gone through (the size unless cut or stopped)
};

// The output file of one entry between its creation and its close.
struct EntryOutput {
    platform::FileHandle handle = platform::noHandle;
    std::string path;
    bool skipping = false;  // a failure was skipped: later writes are not attempted
};

// Opens the archive at position 0 and gives its length. A name that names no
// file gives 0 (and so does one that cannot be opened; openError says why).
std::uint32_t openArchive(PacketArchive& archive, std::string_view name);
// Closes the archive (if open) and deletes the file of that name, so that no
// such file exists afterwards. Returns the delete's error (fileNotFound when
// there was nothing to delete is not a failure).
platform::DosError discardEmptyArchive(PacketArchive& archive, std::string_view name);
// Reads the next 22 bytes: the name field then the size field, zero-filling
// what is missing and leaving the archive ended. A name field of 12 x 0x00
// as read is the end; a header that the end of the archive cuts short is
// cutShort (presentBytes says how much of it was there, and the archive is
// cut). A failed read gives readFailed (readError says why); a size outside
// the format gives corrupt.
HeaderResult readEntryHeader(PacketArchive& archive, EntryHeader& header);
// The first step of copyEntryData: creates (or replaces) the output file. The
// entry name must be a single valid DOS file name (invalidName otherwise), so
// that no entry can write outside the output folder. Gives the create's
// error; the copy that follows skips a file that was not created.
[[nodiscard]] platform::DosError createEntryOutput(PacketArchive& archive,
                                                   const EntryHeader& header,
                                                   std::string_view outputPath,
                                                   EntryOutput& output);
// The remaining steps: copies the entry's size bytes as 2000-byte blocks while
// at least blockThreshold remain, then byte by byte; calls progress after
// every block and byte; closes the output. Where the archive ends inside the
// data the copy stops: the output holds exactly the bytes that were there,
// no later step is made, and the result says cutShort. A failure stops it or
// is skipped, as the archive's policy says.
CopyResult copyEntryBytes(PacketArchive& archive, const EntryHeader& header, EntryOutput& output,
                          std::uint32_t blockThreshold, ProgressStep& progress);
// Both of the above: the whole copy of one entry.
CopyResult copyEntryData(PacketArchive& archive, const EntryHeader& header,
                         std::string_view outputPath, std::uint32_t blockThreshold,
                         ProgressStep& progress);
// True once a read from the archive has come up short (cut short included).
bool archiveEnded(const PacketArchive& archive);
// Closes the archive file. Gives the close's error (none when it was not open).
platform::DosError closeArchive(PacketArchive& archive);

}  // namespace archive
