// The installer's failure rule and the file operations that go through it:
// a failed operation is recorded (in the VELINS_LOG file, when set) and skipped.
#include "installer/failure_rule.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/dos/cp437.h"

namespace installer {
namespace {

// Whether `path` ends in something that can be a file name: an empty path, or
// one ending in a separator or a drive colon, names no file at all.
bool namesAFile(std::string_view path) {
    if (path.empty()) {
        return false;
    }
    const char last = path.back();
    return last != '\\' && last != '/' && last != ':';
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

FailureRule::FailureRule() {
    const char* logPath = std::getenv("VELINS_LOG");
    if (logPath != nullptr && *logPath != '\0') {
        log_ = std::fopen(logPath, "a");
    }
}

FailureRule::~FailureRule() {
    if (log_ != nullptr) {
        std::fclose(log_);
    }
}

void FailureRule::watchWrites(std::string_view targetPath, InstallReport& report) {
    watchedPrefix_ = platform::dosUpper(targetPath) + "\\";
    report_ = &report;
}

void FailureRule::skip(std::string_view operation, std::string_view dosPath,
                       platform::DosError error) {
    const bool writing = operation == "create" || operation == "write" || operation == "append" ||
                         operation == "close";
    skip(operation, dosPath, error, writing);
}

void FailureRule::skip(std::string_view operation, std::string_view dosPath,
                       platform::DosError error, bool writing) {
    if (writing && report_ != nullptr) {
        const std::string path = platform::dosUpper(dosPath);
        if (path.starts_with(watchedPrefix_) || path == "C:\\AUTOEXEC.BAT") {
            ++report_->writeFailures;
            auto& failed = report_->failedFiles;
            if (std::find(failed.begin(), failed.end(), path) == failed.end()) {
                failed.push_back(path);
            }
        }
    }
    ++skipCount_;
    if (log_ == nullptr) {
        return;
    }
    if (dosPath.empty()) {
        dosPath = "(no name)";
    }
    // One line per skip, flushed at once, so that the log is complete even
    // when the program ends without running destructors.
    std::fprintf(log_, "velins: skipped %.*s %.*s: %s (error %u)\n",
                 static_cast<int>(operation.size()), operation.data(),
                 static_cast<int>(dosPath.size()), dosPath.data(), platform::dosErrorText(error),
                 static_cast<unsigned>(error));
    std::fflush(log_);
}

archive::FailureAction FailureRule::failed(archive::FileStep step, std::string_view path,
                                           platform::DosError error) {
    skip(archive::fileStepName(step), path, error);
    return archive::FailureAction::skip;
}

// --- RuledFiles ----------------------------------------------------------------

namespace {

// What an open gives under the rule: the handle, or noHandle after a skip.
template <typename Open>
platform::FileHandle ruledOpen(FailureRule& rule, std::vector<std::string>& paths,
                               platform::DosError& lastFailure, std::string_view operation,
                               std::string_view path, bool writing, Open open) {
    platform::FileHandle handle = platform::noHandle;
    const platform::DosError error = open(handle);
    if (error != platform::DosError::none || handle < 0) {
        lastFailure = error == platform::DosError::none ? platform::DosError::invalidHandle : error;
        rule.skip(operation, path, lastFailure, writing);
        return platform::noHandle;
    }
    const auto index = static_cast<std::size_t>(handle);
    if (paths.size() <= index) {
        paths.resize(index + 1);
    }
    paths[index] = std::string(path);
    return handle;
}

}  // namespace

platform::FileHandle RuledFiles::create(std::string_view path) {
    return markWritable(ruledOpen(rule_, paths_, lastFailure_, "create", path, true,
                                  [&](platform::FileHandle& h) { return files_.create(path, h); }));
}

platform::FileHandle RuledFiles::openRead(std::string_view path) {
    return ruledOpen(rule_, paths_, lastFailure_, "open", path, false,
                     [&](platform::FileHandle& h) { return files_.openRead(path, h); });
}

platform::FileHandle RuledFiles::openByteAccess(std::string_view path) {
    // Byte access creates a missing file; a path that names no file (the empty
    // slot after the packet list, for one) must fail instead of creating one.
    if (!namesAFile(path)) {
        skipFailure("open", path, platform::DosError::fileNotFound, false);
        return platform::noHandle;
    }
    // Byte access creates a missing file: its failure is a writing one.
    return markWritable(
        ruledOpen(rule_, paths_, lastFailure_, "open", path, true,
                  [&](platform::FileHandle& h) { return files_.openByteAccess(path, h); }));
}

platform::FileHandle RuledFiles::openAppend(std::string_view path) {
    if (!namesAFile(path)) {
        skipFailure("append", path, platform::DosError::fileNotFound, true);
        return platform::noHandle;
    }
    return markWritable(
        ruledOpen(rule_, paths_, lastFailure_, "append", path, true,
                  [&](platform::FileHandle& h) { return files_.openAppend(path, h); }));
}

void RuledFiles::skipFailure(std::string_view operation, std::string_view path,
                             platform::DosError error, bool writing) {
    lastFailure_ = error;
    rule_.skip(operation, path, error, writing);
}

platform::FileHandle RuledFiles::markWritable(platform::FileHandle handle) {
    if (handle >= 0) {
        const auto index = static_cast<std::size_t>(handle);
        if (writable_.size() <= index) {
            writable_.resize(index + 1);
        }
        writable_[index] = true;
    }
    return handle;
}

std::string_view RuledFiles::pathOf(platform::FileHandle handle) const {
    if (handle < 0 || static_cast<std::size_t>(handle) >= paths_.size()) {
        return "(not open)";
    }
    return paths_[static_cast<std::size_t>(handle)];
}

std::size_t RuledFiles::read(platform::FileHandle handle, std::span<std::uint8_t> buffer) {
    if (handle == platform::noHandle) {
        skipFailure("read", pathOf(handle), platform::DosError::invalidHandle, false);
        return 0;
    }
    std::size_t bytesRead = 0;
    const platform::DosError error = files_.read(handle, buffer, bytesRead);
    if (error != platform::DosError::none) {
        skipFailure("read", pathOf(handle), error, false);
        return 0;
    }
    return bytesRead;
}

void RuledFiles::write(platform::FileHandle handle, std::string_view bytes) {
    if (handle == platform::noHandle) {
        skipFailure("write", pathOf(handle), platform::DosError::invalidHandle, true);
        return;
    }
    const auto index = static_cast<std::size_t>(handle);
    if (index < writeFailed_.size() && writeFailed_[index] != platform::DosError::none) {
        skipFailure("write", pathOf(handle), writeFailed_[index], true);
        return;
    }
    const platform::DosError error = files_.write(handle, bytesOf(bytes));
    if (error != platform::DosError::none) {
        skipFailure("write", pathOf(handle), error, true);
        if (writeFailed_.size() <= index) {
            writeFailed_.resize(index + 1);
        }
        writeFailed_[index] = error;
    }
}

std::uint32_t RuledFiles::length(platform::FileHandle handle) {
    if (handle == platform::noHandle) {
        skipFailure("length", pathOf(handle), platform::DosError::invalidHandle, false);
        return 0;
    }
    std::uint32_t sizeBytes = 0;
    const platform::DosError error = files_.length(handle, sizeBytes);
    if (error != platform::DosError::none) {
        skipFailure("length", pathOf(handle), error, false);
        return 0;
    }
    return sizeBytes;
}

void RuledFiles::close(platform::FileHandle handle) {
    if (handle == platform::noHandle) {
        skipFailure("close", pathOf(handle), platform::DosError::invalidHandle, false);
        return;
    }
    const std::string path(pathOf(handle));
    const auto index = static_cast<std::size_t>(handle);
    const bool writable = index < writable_.size() && writable_[index];
    if (writable) {
        writable_[index] = false;
    }
    const platform::DosError error = files_.close(handle);
    if (static_cast<std::size_t>(handle) < paths_.size()) {
        paths_[static_cast<std::size_t>(handle)].clear();
    }
    if (static_cast<std::size_t>(handle) < writeFailed_.size()) {
        writeFailed_[static_cast<std::size_t>(handle)] = platform::DosError::none;
    }
    if (error != platform::DosError::none) {
        skipFailure("close", path, error, writable);
    }
}

void RuledFiles::writeTextFile(std::string_view path, std::span<const std::string> lines) {
    const platform::FileHandle handle = create(path);
    for (const std::string& line : lines) {
        write(handle, line + "\r\n");
    }
    close(handle);
}

int runRuledCommand(platform::Machine& machine, FailureRule& rule, std::string_view commandLine) {
    const int status = machine.runCommand(commandLine);
    if (status != 0) {
        rule.skip("command", commandLine, static_cast<platform::DosError>(status));
    }
    return status;
}

}  // namespace installer
