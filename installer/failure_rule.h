// The installer's program-wide failure rule: a failed file, directory, device
// or interpreter operation is skipped without a message and the procedure goes
// on. Every such operation of the installer goes through here, so the rule is
// applied in one place and each skip can be logged to a sink the host hands in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "installer/install_report.h"
#include "platform/dos/dos_files.h"
#include "platform/machine/pc.h"

namespace installer {

// The operations the failure rule records.
enum class Operation {
    create,
    open,
    append,
    read,
    write,
    length,
    close,
    seek,
    replace,
    discard,
    lock,
    unlock,
    cleanUp,
    remove,
    findFirst,
    findNext,
    command,
    update,
    unpack,
};

// One row of the operation table: the name the log gives an operation, and
// whether it writes or creates, so that its failure costs the file it was
// for (unless the caller knows better: a close writes only for a handle
// that was opened to write).
struct OperationInfo {
    Operation operation;
    std::string_view name;
    bool writes;
};

inline constexpr std::array<OperationInfo, 19> operationTable = {{
    {Operation::create, "create", true},
    {Operation::open, "open", false},
    {Operation::append, "append", true},
    {Operation::read, "read", false},
    {Operation::write, "write", true},
    {Operation::length, "length", false},
    {Operation::close, "close", true},
    {Operation::seek, "seek", false},
    {Operation::replace, "replace", true},  // a replacement put in its file's place
    {Operation::discard, "discard", false},
    {Operation::lock, "lock", false},
    {Operation::unlock, "unlock", false},
    {Operation::cleanUp, "clean up", false},  // replacements left by killed runs removed
    {Operation::remove, "delete", false},
    {Operation::findFirst, "find first", false},
    {Operation::findNext, "find next", false},
    {Operation::command, "command", false},
    {Operation::update, "update", true},  // a file left without its update
    {Operation::unpack, "unpack", true},  // an entry's file cut short with its archive
}};

// The row of `operation` in the table.
constexpr const OperationInfo& operationInfo(Operation operation) {
    return operationTable[static_cast<std::size_t>(operation)];
}

// Each row sits at its operation's place, so that the lookup is an index.
static_assert([] {
    for (std::size_t i = 0; i < operationTable.size(); ++i) {
        if (static_cast<std::size_t>(operationTable[i].operation) != i) {
            return false;
        }
    }
    return static_cast<std::size_t>(Operation::unpack) + 1 == operationTable.size();
}());

// Where the rule's log goes: one call per line, the line without its line
// end. The rule composes the lines; the sink only keeps them.
using LogSink = std::function<void(std::string_view line)>;

class FailureRule {
public:
    // Logs to `sink`; without one, the rule logs nothing and still counts.
    explicit FailureRule(LogSink sink = {});
    // Writes the count of a last line that repeated.
    ~FailureRule();
    FailureRule(const FailureRule&) = delete;
    FailureRule& operator=(const FailureRule&) = delete;

    // Writes a line to the log that is no failure (a wait for another
    // program, say): "velins: " and the text. Counts nothing.
    void note(std::string_view text);
    // Records a skipped failure: the operation, the DOS path it concerned and
    // the error. Never reports, never stops. Whether it wrote or created is
    // the operation table's.
    void skip(Operation operation, std::string_view dosPath, platform::DosError error);
    // The same with the caller saying whether the operation wrote or created.
    // A writing failure on a path inside the watched target directory or on
    // C:\autoexec.bat is counted in the report as a file of the installation
    // left unwritten or cut short.
    void skip(Operation operation, std::string_view dosPath, platform::DosError error,
              bool writing);
    // Records an archive that ends inside an entry: `dosPath` is the entry's
    // output file, which keeps the `presentBytes` of its `wholeBytes` that
    // were there (for a header cut short, the archive itself, with the bytes
    // of the header). Counted like a writing failure on `dosPath`: the
    // entry's file is one of the installation cut short.
    void cutShort(std::string_view archiveName, std::string_view dosPath,
                  std::uint64_t presentBytes, std::uint64_t wholeBytes);
    // Records that a file of the installation was left without the update it
    // was to get (it could not be read whole first): counted like a file
    // not written, and logged with `reason`.
    void leftUnwritten(std::string_view dosPath, std::string_view reason);
    // Records an operation skipped because the file it was for could not be
    // opened (`dosPath` names that file).
    void skipNotOpen(Operation operation, std::string_view dosPath, bool writing);
    // Writes the count of a line that repeated (the log collapses identical
    // lines); called at the end of the run.
    void finishLog();
    // From now on counts writing failures under `targetPath` into `report`.
    void watchWrites(std::string_view targetPath, InstallReport& report);
    std::uint64_t skipCount() const { return skipCount_; }

private:
    // Counts `dosPath`, when it lies in the watched target directory or is
    // C:\autoexec.bat, as a file of the installation left unwritten or cut short.
    void countIfWatched(std::string_view dosPath);
    // One line of the log (when there is one): what was skipped, and why.
    void log(Operation operation, std::string_view dosPath, std::string_view reason);

    LogSink log_;
    std::string lastLine_;       // the last line written, to collapse repeats
    std::uint64_t repeats_ = 0;  // how often it came again since
    std::uint64_t skipCount_ = 0;
    std::string watchedPrefix_;  // DOS upper case, ending in a backslash
    InstallReport* report_ = nullptr;
};

// What a ruled operation gave: its value (as after a skip when it failed)
// and the error that was recorded (none when it worked).
template <typename T>
struct [[nodiscard]] Ruled {
    T value{};
    platform::DosError error = platform::DosError::none;

    bool failed() const { return error != platform::DosError::none; }
};

// File operations of the installer under the failure rule: each does what it
// can and records (and skips) what failed, so that every failure of the
// installer's files is recorded in this one place; the caller decides from
// the result only where it must not act on data it could not get. A handle
// whose open failed is noHandle, and every later operation on it fails in
// turn and is skipped. The archive reader uses the same operations.
class RuledFiles final : public archive::ArchiveFiles {
public:
    RuledFiles(platform::DosFiles& files, FailureRule& rule) : files_(files), rule_(rule) {}

    // The opens: the handle, or noHandle after a failure.
    Ruled<platform::FileHandle> create(std::string_view path);
    Ruled<platform::FileHandle> openRead(std::string_view path);
    Ruled<platform::FileHandle> openByteAccess(std::string_view path);
    Ruled<platform::FileHandle> openAppend(std::string_view path);
    // Bytes read (0 after a failure).
    Ruled<std::size_t> read(platform::FileHandle handle, std::span<std::uint8_t> buffer);
    // After a failed write on a handle, its later writes are skipped as well:
    // the file keeps only what was written before the failure.
    [[nodiscard]] platform::DosError write(platform::FileHandle handle, std::string_view bytes);
    // Length, or 0 after a failure.
    Ruled<std::uint32_t> length(platform::FileHandle handle);
    [[nodiscard]] platform::DosError close(platform::FileHandle handle) override;
    // Writes a text file: each line followed by CR LF (creates or empties it);
    // each failed operation is recorded and skipped.
    void writeTextFile(std::string_view path, std::span<const std::string> lines);
    // The file position after a seek (see DosFiles::seek); 0 after a failure.
    Ruled<std::uint32_t> seek(platform::FileHandle handle, platform::SeekOrigin origin,
                              std::int32_t offset);

    // --- rewriting a file whole ---------------------------------------------------
    // A replacement for the file at `path` (see DosFiles::createReplacement),
    // or noHandle after a failure (recorded as "create", as a write of `path`).
    Ruled<platform::FileHandle> createReplacement(std::string_view path);
    // Puts a replacement in its file's place; a failure, recorded as
    // "replace" (a write of the file), leaves the file as it was.
    [[nodiscard]] platform::DosError commitReplacement(platform::FileHandle handle);
    // Removes a replacement (a failure is recorded as "discard"); the file
    // stays as it was.
    [[nodiscard]] platform::DosError discardReplacement(platform::FileHandle handle);
    // Writes one line; false once a write of the file has failed.
    using LineWriter = std::function<bool(std::string_view line)>;
    // Rewrites a text file whole: `writeLines` gives the lines one by one to
    // the writer, which adds CR LF to each and writes them to a replacement.
    // The replacement takes the file's place once every line is written;
    // after the first failed write the remaining lines are dropped, the
    // replacement is discarded and the file stays as it was. Each failure is
    // recorded. True when the new content took the file's place.
    bool replaceTextFile(std::string_view path,
                         const std::function<void(const LineWriter&)>& writeLines);
    bool replaceTextFile(std::string_view path, std::span<const std::string> lines);

    // --- directory locks -----------------------------------------------------------
    struct DirectoryLock {
        platform::LockHandle lock = platform::noLock;
        bool waited = false;  // another program held it first
    };
    // Takes the lock of directory `path` (see DosFiles::lockDirectory); noLock
    // after a failure, recorded as "lock".
    Ruled<DirectoryLock> lockDirectory(std::string_view path);
    // Gives a lock back; a failure is recorded as "unlock".
    [[nodiscard]] platform::DosError unlockDirectory(platform::LockHandle lock);
    // Removes the replacements that programs which no longer run left in the
    // directory of a lock held (see DosFiles::removeStaleReplacements); a
    // failure is recorded as "clean up".
    [[nodiscard]] platform::DosError removeStaleReplacements(platform::LockHandle lock);

    // The directory search: true with the next match in `found`, false at the
    // end. The end of a search is its normal result; anything else (a bad
    // pattern or path) is a failure, recorded as "find first" or "find next".
    Ruled<bool> findFirst(std::string_view pattern, std::uint8_t attributes,
                          platform::FoundFile& found);
    Ruled<bool> findNext(platform::FoundFile& found);

    // --- the archive reader's operations ------------------------------------------
    platform::DosError openRead(std::string_view path, platform::FileHandle& handle) override;
    platform::DosError length(platform::FileHandle handle, std::uint32_t& sizeBytes) override;
    platform::DosError read(platform::FileHandle handle, std::span<std::uint8_t> buffer,
                            std::size_t& bytesRead) override;
    platform::DosError create(std::string_view path, platform::FileHandle& handle) override;
    platform::DosError write(platform::FileHandle handle,
                             std::span<const std::uint8_t> bytes) override;
    // Deleting a file that does not exist is no failure: no such file exists
    // afterwards either way.
    platform::DosError remove(std::string_view path) override;
    void noteFailure(archive::FileStep step, std::string_view path,
                     platform::DosError error) override;

    platform::DosFiles& files() { return files_; }
    // The DOS path a handle was opened with ("(not open)" for noHandle).
    std::string_view pathOf(platform::FileHandle handle) const;

private:
    // Opens with `open` under the rule; remembers the path (and whether the
    // handle writes). The handle is noHandle after a failure.
    template <typename Open>
    platform::DosError ruledOpen(Operation operation, std::string_view path, bool writing,
                                 platform::FileHandle& handle, Open open);
    // Records an operation on a handle whose open failed, naming the file of
    // that open; gives invalidHandle. Whether it wrote is the table's unless
    // `writing` says otherwise.
    platform::DosError skipNotOpen(Operation operation);
    platform::DosError skipNotOpen(Operation operation, bool writing);
    // Forgets what was kept about a handle that is gone.
    void forgetHandle(platform::FileHandle handle);
    // Records `error` under the rule and gives it back. Whether the operation
    // wrote is the table's unless `writing` says otherwise.
    platform::DosError skipFailure(Operation operation, std::string_view path,
                                   platform::DosError error);
    platform::DosError skipFailure(Operation operation, std::string_view path,
                                   platform::DosError error, bool writing);

    platform::DosFiles& files_;
    FailureRule& rule_;
    // The DOS path each open handle was opened with, for the log.
    std::vector<std::string> paths_;
    // The failed write's error per handle (none while writes succeed): later
    // writes are skipped too, so that the file ends where the failure struck
    // instead of having a gap.
    std::vector<platform::DosError> writeFailed_;
    // Per handle whether it was opened to write (create, byte access, append).
    std::vector<bool> writable_;
    // The path of the last open that failed: the operations on its noHandle
    // that follow concern that file. Every procedure works on a noHandle
    // right after its failed open, before it calls another procedure that
    // opens files, so one table for the whole run names the same files as
    // tables of each procedure's own would.
    std::string failedOpenPath_;
    // The DOS path of each directory lock held, for the log.
    std::vector<std::string> lockPaths_;
};

// Runs one command line through the command interpreter under the rule: a
// command that fails shows only the interpreter's own message, is recorded as
// operation "command" and is otherwise ignored. Returns the interpreter's status.
int runRuledCommand(platform::Pc& pc, FailureRule& rule, std::string_view commandLine);

}  // namespace installer
