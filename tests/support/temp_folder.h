// A fresh folder for one test under the system's temporary folder, removed
// with everything in it when the test is done.
#pragma once

#include <filesystem>

namespace testsupport {

// The folder's name is a DOS 8.3 name, so that DOS paths can name it too,
// and its path is canonical, as the programs report the folders they use.
class TempFolder {
public:
    // Makes the folder; throws std::runtime_error when it cannot be made (the
    // test then fails with that message).
    TempFolder();
    // Removes the folder and its contents, read-only subfolders included;
    // what cannot be removed is left.
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A path inside the folder.
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

private:
    std::filesystem::path path_;
};

}  // namespace testsupport
