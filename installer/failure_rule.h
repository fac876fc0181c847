// The installer's program-wide failure rule: a failed file, directory, device
// or interpreter operation is skipped without a message and the procedure goes
// on. Every such operation of the installer goes through here, so the rule is
// applied in one place and each skip can be logged (VELINS_LOG=FILE).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "installer/install_report.h"
#include "platform/dos/dos_files.h"
#include "platform/machine/machine.h"

namespace installer {

class FailureRule : public archive::FailureHandler {
public:
    // Opens the log named by VELINS_LOG, if set.
    FailureRule();
    ~FailureRule() override;
    FailureRule(const FailureRule&) = delete;
    FailureRule& operator=(const FailureRule&) = delete;

    // Records a skipped failure: the operation ("create", "write", "MD" ...),
    // the DOS path it concerned and the error. Never reports, never stops.
    // Operations that write or create ("create", "write", "append", "close")
    // count as writing.
    void skip(std::string_view operation, std::string_view dosPath, platform::DosError error);
    // The same with the caller saying whether the operation wrote or created.
    // A writing failure on a path inside the watched target directory or on
    // C:\autoexec.bat is counted in the report as a file of the installation
    // left unwritten or cut short.
    void skip(std::string_view operation, std::string_view dosPath, platform::DosError error,
              bool writing);
    // From now on counts writing failures under `targetPath` into `report`.
    void watchWrites(std::string_view targetPath, InstallReport& report);
    // The archive reader's failed steps are skipped the same way.
    archive::FailureAction failed(archive::FileStep step, std::string_view path,
                                  platform::DosError error) override;
    std::uint64_t skipCount() const { return skipCount_; }

private:
    std::FILE* log_ = nullptr;
    std::uint64_t skipCount_ = 0;
    std::string watchedPrefix_;  // DOS upper case, ending in a backslash
    InstallReport* report_ = nullptr;
};

// File operations of the installer under the failure rule: each returns what
// it could do and skips (and records) what failed. A handle whose open failed
// is noHandle, and every later operation on it fails in turn and is skipped.
class RuledFiles {
public:
    RuledFiles(platform::DosFiles& files, FailureRule& rule) : files_(files), rule_(rule) {}

    platform::FileHandle create(std::string_view path);
    platform::FileHandle openRead(std::string_view path);
    platform::FileHandle openByteAccess(std::string_view path);
    platform::FileHandle openAppend(std::string_view path);
    // Bytes read (0 after a failure).
    std::size_t read(platform::FileHandle handle, std::span<std::uint8_t> buffer);
    // After a failed write on a handle, its later writes are skipped as well:
    // the file keeps only what was written before the failure.
    void write(platform::FileHandle handle, std::string_view bytes);
    // Length, or 0 after a failure.
    std::uint32_t length(platform::FileHandle handle);
    void close(platform::FileHandle handle);
    // Writes a text file: each line followed by CR LF (creates or empties it).
    void writeTextFile(std::string_view path, std::span<const std::string> lines);

    platform::DosFiles& files() { return files_; }
    // The error of the last operation skipped since the last clearLastFailure
    // (none when nothing failed), for callers that must not act on data they
    // could not read.
    platform::DosError lastFailure() const { return lastFailure_; }
    void clearLastFailure() { lastFailure_ = platform::DosError::none; }
    // The DOS path a handle was opened with ("(not open)" for noHandle).
    std::string_view pathOf(platform::FileHandle handle) const;

private:
    // Remembers that `handle` (when open) was opened to write; returns it.
    platform::FileHandle markWritable(platform::FileHandle handle);
    // Skips under the rule and remembers the error as the last failure.
    void skipFailure(std::string_view operation, std::string_view path, platform::DosError error,
                     bool writing);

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
    platform::DosError lastFailure_ = platform::DosError::none;
};

// Runs one command line through the command interpreter under the rule: a
// command that fails shows only the interpreter's own message, is recorded as
// operation "command" and is otherwise ignored. Returns the interpreter's status.
int runRuledCommand(platform::Machine& machine, FailureRule& rule, std::string_view commandLine);

}  // namespace installer
