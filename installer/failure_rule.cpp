// The installer's failure rule and the file operations that go through it:
// a failed operation is recorded (in the log, when there is one) and skipped.
#include "installer/failure_rule.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/dos/cp437.h"

namespace installer {
namespace {

// Whether `path` ends in something that can be a file name: an empty path, or
// one ending in a separator or a drive colon, names no file at all.
bool namesAFile(std::string_view path) {
    // The empty test has to come first, since back() on an empty view is undefined. Only the last
    // character decides: "C:" and "C:\GAME\" name no file, "C:\GAME" may, and whether it exists is
    // left to the open.
    if (path.empty()) {
        return false;
    }
    const char last = path.back();
    return last != '\\' && last != '/' && last != ':';
}

// The span owns nothing: it views the caller's characters and is valid only as long as they are.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The operation of a step that the archive reader found failed itself.
Operation operationOf(archive::FileStep step) {
    switch (step) {
        case archive::FileStep::createOutput:
            return Operation::create;
        case archive::FileStep::writeOutput:
            return Operation::write;
        case archive::FileStep::closeOutput:
            return Operation::close;
        case archive::FileStep::readArchive:
            break;
    }
    return Operation::read;
}

}  // namespace

FailureRule::FailureRule(LogSink sink) : log_(std::move(sink)) {}

FailureRule::~FailureRule() {
    finishLog();
}

// The added backslash keeps sibling directories out: for "c:\game" the prefix is "C:\GAME\", which
// "C:\GAME\A.DAT" matches and "C:\GAME2\A.DAT" does not. `targetPath` must therefore come without
// a closing backslash of its own. The report is kept by address, so it must outlive the counting,
// and a second call replaces both the directory and the report.
void FailureRule::watchWrites(std::string_view targetPath, InstallReport& report) {
    watchedPrefix_ = platform::dosUpper(targetPath) + "\\";
    report_ = &report;
}

void FailureRule::note(std::string_view text) {
    if (!log_) {
        return;
    }
    // A pending repeat count speaks of "the line above", so it must be written before any other
    // line goes out.
    finishLog();
    const std::string line = "velins: " + platform::cp437ToUtf8(text);
    log_(line);
    // Remembering the note ends the run of repeats: a skip equal to the one before the note is
    // written out again instead of being counted against the note.
    lastLine_ = line;
}

void FailureRule::skip(Operation operation, std::string_view dosPath, platform::DosError error) {
    skip(operation, dosPath, error, operationInfo(operation).writes);
}

void FailureRule::skip(Operation operation, std::string_view dosPath, platform::DosError error,
                       bool writing) {
    if (writing) {
        countIfWatched(dosPath);
    }
    // The count rises for each skip, with or without a log, and also for those the log collapses
    // into a repeat count.
    ++skipCount_;
    const std::string reason = std::string(platform::dosErrorText(error)) + " (error " +
                               std::to_string(static_cast<unsigned>(error)) + ")";
    log(operation, dosPath, reason);
}

void FailureRule::cutShort(std::string_view archiveName, std::string_view dosPath,
                           std::uint64_t presentBytes, std::uint64_t wholeBytes) {
    // Counts without asking for a writing flag, since cut-short output is a loss in any case. The
    // archive's name is converted here because log() converts only the path and takes the reason
    // as finished UTF-8.
    countIfWatched(dosPath);
    ++skipCount_;
    log(Operation::unpack, dosPath,
        platform::cp437ToUtf8(archiveName) + " is cut short: " + std::to_string(presentBytes) +
            " of " + std::to_string(wholeBytes) + " bytes");
}

void FailureRule::countIfWatched(std::string_view dosPath) {
    if (report_ == nullptr) {
        return;
    }
    // Upper case makes the comparison ignore case and lets two spellings of one path count as the
    // same file.
    const std::string path = platform::dosUpper(dosPath);
    if (!path.starts_with(watchedPrefix_) && path != "C:\\AUTOEXEC.BAT") {
        return;
    }
    // The number rises with each failure while the list holds a path once: three failed writes to
    // C:\GAME\A.DAT add 3 to writeFailures and one entry to failedFiles.
    ++report_->writeFailures;
    auto& failed = report_->failedFiles;
    if (std::find(failed.begin(), failed.end(), path) == failed.end()) {
        failed.push_back(path);
    }
}

void FailureRule::leftUnwritten(std::string_view dosPath, std::string_view reason) {
    countIfWatched(dosPath);
    ++skipCount_;
    log(Operation::update, dosPath, reason);
}

void FailureRule::skipNotOpen(Operation operation, std::string_view dosPath, bool writing) {
    if (writing) {
        countIfWatched(dosPath);
    }
    ++skipCount_;
    log(operation, dosPath.empty() ? std::string_view("(no name)") : dosPath,
        "the file could not be opened");
}

void FailureRule::log(Operation operation, std::string_view dosPath, std::string_view reason) {
    if (!log_) {
        return;
    }
    if (dosPath.empty()) {
        dosPath = "(no name)";
    }
    // Names are shown as their code page 437 glyphs in UTF-8: a control
    // byte in an entry's name never reaches a terminal that shows the log.
    const std::string line = "velins: skipped " + std::string(operationInfo(operation).name) + " " +
                             platform::cp437ToUtf8(dosPath) + ": " + std::string(reason);
    // Only directly successive equal lines collapse. Five equal skips write the line once and
    // leave repeats_ at 4, which the next different line, a note or finishLog() turns into "(the
    // line above 4 more times)".
    if (line == lastLine_) {
        ++repeats_;
        return;
    }
    finishLog();
    // One line per skip, handed over at once, so that the log is complete
    // even when the program ends without running destructors.
    log_(line);
    lastLine_ = line;
}

// Clearing the count makes a second call write nothing, so the destructor may follow an explicit
// call at the end of the run. lastLine_ stays, so the same line coming again afterwards starts a
// new count instead of being written anew.
void FailureRule::finishLog() {
    if (!log_ || repeats_ == 0) {
        return;
    }
    log_("velins: (the line above " + std::to_string(repeats_) + " more " +
         (repeats_ == 1 ? "time" : "times") + ")");
    repeats_ = 0;
}

// --- RuledFiles ----------------------------------------------------------------

template <typename Open>
platform::DosError RuledFiles::ruledOpen(Operation operation, std::string_view path, bool writing,
                                         platform::FileHandle& handle, Open open) {
    // All opens pass through here. `open` makes the actual DosFiles call and fills the handle;
    // this method turns the outcome into a recorded skip or into entries in the tables indexed by
    // handle.
    handle = platform::noHandle;
    platform::DosError error = open(handle);
    // A negative handle counts as a failure even without an error, because the handle becomes an
    // index below and a negative one would turn into a huge number. It is then reported as
    // invalidHandle, so that the caller never sees success without a usable handle.
    if (error != platform::DosError::none || handle < 0) {
        handle = platform::noHandle;
        if (error == platform::DosError::none) {
            error = platform::DosError::invalidHandle;
        }
        failedOpenPath_ = std::string(path);
        return skipFailure(operation, path, error, writing);
    }
    const auto index = static_cast<std::size_t>(handle);
    // The tables grow to the highest handle seen: handle 5 on an empty table makes six slots, and
    // the unused ones hold empty paths.
    if (paths_.size() <= index) {
        paths_.resize(index + 1);
    }
    paths_[index] = std::string(path);
    // The mark is only ever set here, never cleared, so a handle number used again for reading
    // relies on forgetHandle() having removed the mark of its earlier use.
    if (writing) {
        if (writable_.size() <= index) {
            writable_.resize(index + 1);
        }
        writable_[index] = true;
    }
    return platform::DosError::none;
}

platform::DosError RuledFiles::skipFailure(Operation operation, std::string_view path,
                                           platform::DosError error) {
    return skipFailure(operation, path, error, operationInfo(operation).writes);
}

platform::DosError RuledFiles::skipFailure(Operation operation, std::string_view path,
                                           platform::DosError error, bool writing) {
    // Recording and returning the error together lets callers leave with a single return
    // statement.
    rule_.skip(operation, path, error, writing);
    return error;
}

platform::DosError RuledFiles::skipNotOpen(Operation operation) {
    return skipNotOpen(operation, operationInfo(operation).writes);
}

platform::DosError RuledFiles::skipNotOpen(Operation operation, bool writing) {
    rule_.skipNotOpen(operation, failedOpenPath_, writing);
    return platform::DosError::invalidHandle;
}

platform::DosError RuledFiles::create(std::string_view path, platform::FileHandle& handle) {
    // The lambda captures by reference, which holds because ruledOpen() calls it before returning
    // and does not keep it. The other opens work the same way.
    return ruledOpen(Operation::create, path, true, handle,
                     [&](platform::FileHandle& h) { return files_.create(path, h); });
}

platform::DosError RuledFiles::openRead(std::string_view path, platform::FileHandle& handle) {
    return ruledOpen(Operation::open, path, false, handle,
                     [&](platform::FileHandle& h) { return files_.openRead(path, h); });
}

Ruled<platform::FileHandle> RuledFiles::create(std::string_view path) {
    Ruled<platform::FileHandle> result;
    result.error = create(path, result.value);
    return result;
}

Ruled<platform::FileHandle> RuledFiles::openRead(std::string_view path) {
    Ruled<platform::FileHandle> result;
    result.error = openRead(path, result.value);
    return result;
}

Ruled<platform::FileHandle> RuledFiles::openByteAccess(std::string_view path) {
    Ruled<platform::FileHandle> result{platform::noHandle, platform::DosError::none};
    // Byte access creates a missing file; a path that names no file (the empty
    // slot after the packet list, for one) must fail instead of creating one.
    if (!namesAFile(path)) {
        // This refusal bypasses ruledOpen(), so it must remember the path itself; otherwise later
        // operations on the noHandle would be logged under the name of an earlier failed open.
        failedOpenPath_ = std::string(path);
        // Recorded with the table's flag for open, which does not write, so this refusal is not
        // counted in the report, whereas a failure of the open below can be.
        result.error = skipFailure(Operation::open, path, platform::DosError::fileNotFound);
        return result;
    }
    // Byte access creates a missing file: its failure is a writing one.
    result.error =
        ruledOpen(Operation::open, path, true, result.value,
                  [&](platform::FileHandle& h) { return files_.openByteAccess(path, h); });
    return result;
}

Ruled<platform::FileHandle> RuledFiles::openAppend(std::string_view path) {
    Ruled<platform::FileHandle> result{platform::noHandle, platform::DosError::none};
    if (!namesAFile(path)) {
        failedOpenPath_ = std::string(path);
        // The table marks append as writing, so unlike the refusal in openByteAccess() this one is
        // counted when the path is watched.
        result.error = skipFailure(Operation::append, path, platform::DosError::fileNotFound);
        return result;
    }
    result.error = ruledOpen(Operation::append, path, true, result.value,
                             [&](platform::FileHandle& h) { return files_.openAppend(path, h); });
    return result;
}

// The view points into paths_, so it ends with a later open that grows the table or with
// forgetHandle() on the same handle; a caller that needs the path longer must copy it. A slot
// already forgotten gives an empty path, which the log shows as "(no name)".
std::string_view RuledFiles::pathOf(platform::FileHandle handle) const {
    if (handle < 0 || static_cast<std::size_t>(handle) >= paths_.size()) {
        return "(not open)";
    }
    return paths_[static_cast<std::size_t>(handle)];
}

platform::DosError RuledFiles::read(platform::FileHandle handle, std::span<std::uint8_t> buffer,
                                    std::size_t& bytesRead) {
    bytesRead = 0;
    if (handle == platform::noHandle) {
        return skipNotOpen(Operation::read);
    }
    const platform::DosError error = files_.read(handle, buffer, bytesRead);
    if (error != platform::DosError::none) {
        return skipFailure(Operation::read, pathOf(handle), error);
    }
    return platform::DosError::none;
}

Ruled<std::size_t> RuledFiles::read(platform::FileHandle handle, std::span<std::uint8_t> buffer) {
    Ruled<std::size_t> result;
    result.error = read(handle, buffer, result.value);
    // The overload above passes on whatever count the failed read left, so it is cleared here and
    // the caller cannot take stale bytes for data.
    if (result.failed()) {
        result.value = 0;
    }
    return result;
}

platform::DosError RuledFiles::write(platform::FileHandle handle,
                                     std::span<const std::uint8_t> bytes) {
    if (handle == platform::noHandle) {
        return skipNotOpen(Operation::write);
    }
    const auto index = static_cast<std::size_t>(handle);
    // A refused write does not reach the file but is recorded with the first failure's error. If
    // the second of four writes fails, the third and fourth are skipped too: three skips are
    // counted, and the log shows one line and a repeat count of 2 when nothing else comes between.
    if (index < writeFailed_.size() && writeFailed_[index] != platform::DosError::none) {
        return skipFailure(Operation::write, pathOf(handle), writeFailed_[index]);
    }
    const platform::DosError error = files_.write(handle, bytes);
    if (error != platform::DosError::none) {
        if (writeFailed_.size() <= index) {
            writeFailed_.resize(index + 1);
        }
        writeFailed_[index] = error;
        return skipFailure(Operation::write, pathOf(handle), error);
    }
    return platform::DosError::none;
}

platform::DosError RuledFiles::write(platform::FileHandle handle, std::string_view bytes) {
    return write(handle, bytesOf(bytes));
}

platform::DosError RuledFiles::length(platform::FileHandle handle, std::uint32_t& sizeBytes) {
    sizeBytes = 0;
    if (handle == platform::noHandle) {
        return skipNotOpen(Operation::length);
    }
    const platform::DosError error = files_.length(handle, sizeBytes);
    if (error != platform::DosError::none) {
        sizeBytes = 0;
        return skipFailure(Operation::length, pathOf(handle), error);
    }
    return platform::DosError::none;
}

Ruled<std::uint32_t> RuledFiles::length(platform::FileHandle handle) {
    Ruled<std::uint32_t> result;
    result.error = length(handle, result.value);
    return result;
}

// Handle numbers index the tables, so a number given out again would otherwise inherit the old
// path, the writing mark and the error that blocks writes. Each table has its own bounds check
// because they grow apart: writable_ only on writing opens, writeFailed_ only on failed writes.
void RuledFiles::forgetHandle(platform::FileHandle handle) {
    const auto index = static_cast<std::size_t>(handle);
    if (index < writable_.size()) {
        writable_[index] = false;
    }
    if (index < paths_.size()) {
        paths_[index].clear();
    }
    if (index < writeFailed_.size()) {
        writeFailed_[index] = platform::DosError::none;
    }
}

platform::DosError RuledFiles::close(platform::FileHandle handle) {
    if (handle == platform::noHandle) {
        // A file that never opened loses nothing by its close.
        return skipNotOpen(Operation::close, false);
    }
    // The path and the writing mark are copied before forgetHandle() wipes them, as the failure
    // record below still needs both. The handle is forgotten even when the close fails.
    const std::string path(pathOf(handle));
    const auto index = static_cast<std::size_t>(handle);
    const bool writable = index < writable_.size() && writable_[index];
    const platform::DosError error = files_.close(handle);
    forgetHandle(handle);
    if (error != platform::DosError::none) {
        // The table calls every close a writing one; passing the mark keeps a failed close of a
        // file opened for reading out of the report.
        return skipFailure(Operation::close, path, error, writable);
    }
    return platform::DosError::none;
}

Ruled<std::uint32_t> RuledFiles::seek(platform::FileHandle handle, platform::SeekOrigin origin,
                                      std::int32_t offset) {
    Ruled<std::uint32_t> result;
    if (handle == platform::noHandle) {
        result.error = skipNotOpen(Operation::seek);
        return result;
    }
    result.error = files_.seek(handle, origin, offset, result.value);
    if (result.failed()) {
        result.value = 0;
        skipFailure(Operation::seek, pathOf(handle), result.error);
    }
    return result;
}

Ruled<platform::FileHandle> RuledFiles::createReplacement(std::string_view path) {
    Ruled<platform::FileHandle> result;
    // The handle is remembered under the path of the file to be replaced, so failed writes and a
    // failed commit name and count that file.
    result.error =
        ruledOpen(Operation::create, path, true, result.value,
                  [&](platform::FileHandle& h) { return files_.createReplacement(path, h); });
    return result;
}

platform::DosError RuledFiles::commitReplacement(platform::FileHandle handle) {
    if (handle == platform::noHandle) {
        return skipNotOpen(Operation::replace);
    }
    // Copied because forgetHandle() clears the slot before the failure is recorded. The tables
    // drop the handle whatever the outcome, so a failed commit is not to be followed by a discard;
    // replaceTextFile() just returns false.
    const std::string path(pathOf(handle));
    const platform::DosError error = files_.commitReplacement(handle);
    forgetHandle(handle);
    if (error != platform::DosError::none) {
        return skipFailure(Operation::replace, path, error);
    }
    return platform::DosError::none;
}

platform::DosError RuledFiles::discardReplacement(platform::FileHandle handle) {
    if (handle == platform::noHandle) {
        return skipNotOpen(Operation::discard);
    }
    const std::string path(pathOf(handle));
    const platform::DosError error = files_.discardReplacement(handle);
    forgetHandle(handle);
    if (error != platform::DosError::none) {
        return skipFailure(Operation::discard, path, error);
    }
    return platform::DosError::none;
}

bool RuledFiles::replaceTextFile(std::string_view path,
                                 const std::function<void(const LineWriter&)>& writeLines) {
    const Ruled<platform::FileHandle> handle = createReplacement(path);
    if (handle.failed()) {
        return false;  // recorded; the file stays as it was
    }
    bool failed = false;
    std::string text;
    // The writer refers to locals of this call, so `writeLines` must not keep it for later. Line
    // and line end go out in one write, "AB" as four bytes. Of three lines whose second fails, the
    // third is dropped here without a further record, even if `writeLines` ignores the false it
    // gets.
    writeLines([&](std::string_view line) {
        if (!failed) {
            text.assign(line);
            text += "\r\n";
            failed = write(handle.value, text) != platform::DosError::none;
        }
        return !failed;
    });
    if (failed) {
        static_cast<void>(discardReplacement(handle.value));
        return false;
    }
    return commitReplacement(handle.value) == platform::DosError::none;
}

// Stops at the first line the writer refuses. An empty span writes nothing and still commits the
// replacement.
bool RuledFiles::replaceTextFile(std::string_view path, std::span<const std::string> lines) {
    return replaceTextFile(path, [&](const LineWriter& line) {
        for (const std::string& text : lines) {
            if (!line(text)) {
                return;
            }
        }
    });
}

Ruled<RuledFiles::DirectoryLock> RuledFiles::lockDirectory(std::string_view path) {
    Ruled<DirectoryLock> result;
    result.error = files_.lockDirectory(path, result.value.lock, result.value.waited);
    if (result.failed()) {
        result.value.lock = platform::noLock;
        skipFailure(Operation::lock, path, result.error);
        return result;
    }
    // Locks have a table of their own, apart from paths_, so a lock and a file handle of the same
    // number do not disturb each other.
    const auto index = static_cast<std::size_t>(result.value.lock);
    if (lockPaths_.size() <= index) {
        lockPaths_.resize(index + 1);
    }
    lockPaths_[index] = std::string(path);
    return result;
}

platform::DosError RuledFiles::unlockDirectory(platform::LockHandle lock) {
    std::string path;
    if (lock >= 0 && static_cast<std::size_t>(lock) < lockPaths_.size()) {
        // The path is taken out before the unlock, so the slot is free whatever the result. A
        // moved-from string has no set content, hence the explicit clear.
        path = std::move(lockPaths_[static_cast<std::size_t>(lock)]);
        lockPaths_[static_cast<std::size_t>(lock)].clear();
    }
    const platform::DosError error = files_.unlockDirectory(lock);
    if (error != platform::DosError::none) {
        return skipFailure(Operation::unlock, path, error);
    }
    return platform::DosError::none;
}

platform::DosError RuledFiles::removeStaleReplacements(platform::LockHandle lock) {
    const platform::DosError error = files_.removeStaleReplacements(lock);
    if (error != platform::DosError::none) {
        // The lock is still held, so its path is only viewed, not taken out as in
        // unlockDirectory(). A lock outside the table gives an empty path.
        const std::string_view path =
            lock >= 0 && static_cast<std::size_t>(lock) < lockPaths_.size()
                ? std::string_view(lockPaths_[static_cast<std::size_t>(lock)])
                : std::string_view();
        return skipFailure(Operation::cleanUp, path, error);
    }
    return platform::DosError::none;
}

platform::DosError RuledFiles::remove(std::string_view path) {
    const platform::DosError error = files_.remove(path);
    if (error != platform::DosError::none && error != platform::DosError::fileNotFound) {
        return skipFailure(Operation::remove, path, error);
    }
    return platform::DosError::none;
}

void RuledFiles::noteFailure(archive::FileStep step, std::string_view path,
                             platform::DosError error) {
    // The archive reader did this operation itself, so it is only recorded. The table decides
    // about counting: a failed create, write or close of an output file can count in the report, a
    // failed read of the archive cannot.
    rule_.skip(operationOf(step), path, error);
}

void RuledFiles::writeTextFile(std::string_view path, std::span<const std::string> lines) {
    const Ruled<platform::FileHandle> handle = create(path);
    // Goes on after any failure, unlike replaceTextFile(). If the create fails, three lines give
    // five skips: the create, three writes and the close. On a watched path four of them count as
    // write failures, since the close of an unopened file does not, and the file is listed once.
    for (const std::string& line : lines) {
        static_cast<void>(write(handle.value, line + "\r\n"));
    }
    static_cast<void>(close(handle.value));
}

namespace {

// A search step's result under the rule: the end of a search is its normal
// result, anything else a failure.
Ruled<bool> searchResult(FailureRule& rule, Operation operation, std::string_view pattern,
                         platform::DosError error) {
    if (error == platform::DosError::none) {
        return {true, error};
    }
    // Both codes become false without an error, so a caller's loop ends on the value, and failed()
    // tells a broken search from a finished one.
    if (error == platform::DosError::noMoreFiles || error == platform::DosError::fileNotFound) {
        return {false, platform::DosError::none};
    }
    rule.skip(operation, pattern, error);
    return {false, error};
}

}  // namespace

Ruled<bool> RuledFiles::findFirst(std::string_view pattern, std::uint8_t attributes,
                                  platform::FoundFile& found) {
    return searchResult(rule_, Operation::findFirst, pattern,
                        files_.findFirst(pattern, attributes, found));
}

Ruled<bool> RuledFiles::findNext(platform::FoundFile& found) {
    // No pattern is passed to this call, so a failure is logged under "(no name)".
    return searchResult(rule_, Operation::findNext, "", files_.findNext(found));
}

int runRuledCommand(platform::Pc& pc, FailureRule& rule, std::string_view commandLine) {
    const int status = pc.runCommand(commandLine);
    if (status != 0) {
        // The status is carried as an error number and the command line takes the path's place in
        // the log: status 3 ends its line in "(error 3)".
        rule.skip(Operation::command, commandLine, static_cast<platform::DosError>(status));
    }
    return status;
}

}  // namespace installer
