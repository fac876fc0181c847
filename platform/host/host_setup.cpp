// Host set-up for the programs: folders, drive mappings, whole files and
// the standard streams.
#include "platform/host/host_setup.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

bool currentHostFolder(std::string& folder, std::string& error) {
    std::vector<char> buffer(4096);
    // A path too long for the buffer gives ERANGE and doubles it: 4096, 8192 and so on. A buffer
    // of exactly 1 MiB still doubles, so the last try is made with 2 MiB; any other error ends the
    // loop at once.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) {
            error = std::string("cannot read the current folder: ") + std::strerror(errno);
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
    folder = buffer.data();
    return true;
}

std::string absoluteHostPath(std::string_view path) {
    std::error_code ignored;
    // The normalising is purely textual: "/a/link/.." becomes "/a" even if the link leads
    // elsewhere. If the path cannot be made absolute, the result is empty.
    const fs::path absolute = fs::absolute(fs::path(path), ignored).lexically_normal();
    std::string text = absolute.string();
    // Normalising keeps a trailing slash, so it is cut here; the length test leaves the root "/"
    // whole.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool dataHomeFolder(std::string& folder, std::string& error) {
    const std::string dataHome = environmentValue("XDG_DATA_HOME");
    // A relative value counts as unset, so the result does not depend on the current folder.
    if (!dataHome.empty() && dataHome[0] == '/') {
        folder = dataHome;
        return true;
    }
    std::string home = environmentValue("HOME");
    if (home.empty()) {
        const passwd* entry = getpwuid(getuid());
        if (entry == nullptr || entry->pw_dir == nullptr) {
            error = "cannot find the home folder";
            return false;
        }
        // The entry lies in storage that a later password lookup may overwrite, so the text is
        // copied out at once.
        home = entry->pw_dir;
    }
    folder = (fs::path(home) / ".local" / "share").string();
    return true;
}

bool makeHostFolders(const std::string& folder, std::string& error) {
    std::error_code failure;
    fs::create_directories(folder, failure);
    // Success is judged by the error code, because create_directories also returns false when the
    // folder already exists.
    if (failure) {
        error = "cannot create " + folder + ": " + failure.message();
        return false;
    }
    return true;
}

bool mapDrive(DriveTable& drives, char letter, const std::string& folder, std::string& error) {
    std::error_code failure;
    if (folder.empty() || !fs::is_directory(folder, failure)) {
        error = std::string("drive ") + letter + ": " + folder + " is not an existing folder";
        return false;
    }
    // The mapping gets an absolute path, so a later change of the current folder does not move the
    // drive.
    drives.map(letter, absoluteHostPath(folder));
    return true;
}

bool makeHostLink(const std::string& target, const std::string& link, std::string& error) {
    std::error_code failure;
    // The status is that of the link itself, so a dangling link is replaced too. A real file or
    // folder at this path is kept, and making the link then fails.
    if (fs::is_symlink(fs::symlink_status(link, failure))) {
        fs::remove(link, failure);
    }
    fs::create_directory_symlink(target, link, failure);
    if (failure) {
        error = "cannot make the link " + link + ": " + failure.message();
        return false;
    }
    return true;
}

bool isHostFolder(const std::string& path) {
    std::error_code failure;
    return fs::is_directory(path, failure);
}

bool isHostFile(const std::string& path) {
    std::error_code failure;
    return fs::is_regular_file(path, failure);
}

bool readHostFile(const std::string& path, std::string& text, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    text.clear();
    char buffer[8192];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
    }
    // fread returns 0 both at the end of the file and on an error; only the stream's error flag
    // tells them apart. After an error `text` holds what was read so far.
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int readErrno = errno;
    std::fclose(file);
    if (failed) {
        error = "cannot read " + path + ": " + std::strerror(readErrno);
        return false;
    }
    return true;
}

bool writeHostFile(const std::string& path, std::string_view text, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int failure = written ? 0 : errno;
    // Buffered bytes may reach the disk only at the close, so a full disk can show up first here.
    // An earlier write error keeps its own reason.
    if (std::fclose(file) != 0 && failure == 0) {
        failure = errno;
    }
    if (!written || failure != 0) {
        error = "cannot write " + path + ": " + std::strerror(failure != 0 ? failure : EIO);
        return false;
    }
    return true;
}

bool standardStreamsAreTerminals() {
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

bool flushStandardOutput(std::string& error) {
    // The error flag also catches a write that failed earlier, when nothing is left to flush.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        error = std::string("cannot write to standard output: ") + std::strerror(errno);
        // The flag would otherwise stay set and make every later call fail again.
        std::clearerr(stdout);
        return false;
    }
    return true;
}

}  // namespace platform
