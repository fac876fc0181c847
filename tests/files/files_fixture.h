// A scratch folder for file-service tests: drives C: and D: mapped onto its
// subfolders c and d, and helpers that look at the host side directly.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/dos/dos_files.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace platform {

// Gives each test a fresh scratch folder in which drives C: and D: are the subfolders c and d.
// SetUp makes both folders, drives() maps the letters onto them, and filesIn() starts the services
// under test in a chosen folder. The host helpers take paths relative to the scratch folder and go
// past the DOS layer, so a test can act through one side and check the result through the other.
class FilesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(root_ + "/c");
        std::filesystem::create_directory(root_ + "/d");
    }

    DriveTable drives() const {
        DriveTable table;
        table.map('C', root_ + "/c");
        table.map('d', root_ + "/d");
        return table;
    }
    // File services with C: and D:, starting in `folder` (relative to the scratch folder).
    std::unique_ptr<DosFiles> filesIn(const std::string& folder = "c") const {
        return std::make_unique<DosFiles>(drives(), root_ + "/" + folder);
    }

    std::string host(const std::string& relative) const { return root_ + "/" + relative; }
    void hostWrite(const std::string& relative, const std::string& content) const {
        // Missing parent folders are made first, so a test can name a nested file in one call.
        std::filesystem::create_directories(std::filesystem::path(host(relative)).parent_path());
        testsupport::writeFile(host(relative), content);
    }
    std::optional<std::string> hostRead(const std::string& relative) const {
        return testsupport::tryReadFile(host(relative));
    }
    bool hostExists(const std::string& relative) const {
        struct stat info {};
        // lstat does not follow links, so a symbolic link counts as existing even when its target
        // is gone.
        return lstat(host(relative).c_str(), &info) == 0;
    }

    // Whole-file helpers through the services under test.
    static DosError writeFile(DosFiles& files, std::string_view path, std::string_view content) {
        FileHandle handle = noHandle;
        if (const DosError error = files.create(path, handle); error != DosError::none) {
            return error;
        }
        // The file is closed even after a failed write, so that no handle stays open; the write's
        // error is reported before the close's.
        const DosError written = files.write(handle, bytesOf(content));
        const DosError closed = files.close(handle);
        return written != DosError::none ? written : closed;
    }
    static std::optional<std::string> readFile(DosFiles& files, std::string_view path,
                                               DosError* failure = nullptr) {
        FileHandle handle = noHandle;
        const DosError error = files.openRead(path, handle);
        if (failure != nullptr) {
            *failure = error;
        }
        if (error != DosError::none) {
            return std::nullopt;
        }
        std::string content;
        std::uint8_t buffer[777];
        std::size_t got = 0;
        // A read of zero bytes marks the end: 1000 bytes arrive as 777, 223 and then 0.
        while (files.read(handle, buffer, got) == DosError::none && got > 0) {
            content.append(reinterpret_cast<const char*>(buffer), got);
        }
        files.close(handle);
        return content;
    }
    static std::span<const std::uint8_t> bytesOf(std::string_view text) {
        return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    }

    testsupport::TempFolder folder_;
    // Must stay below folder_: members are initialized in the order of declaration, and this one
    // reads the folder's path.
    std::string root_ = folder_.path().string();
};

}  // namespace platform
