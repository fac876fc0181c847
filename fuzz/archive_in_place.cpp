// libFuzzer target for devpk with the archive inside its output folder: each
// input is an archive in a scratch folder that devpk unpacks into that very
// folder. Whatever its entries are named, the archive keeps its bytes (or is
// gone when it was empty), nothing outside the folder changes, and only
// plain files with DOS names appear in it.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "extractor/extractor.h"
#include "platform/dos/cp437.h"
#include "platform/dos/dos_names.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
    std::string root;    // holds OUTSIDE.TXT and the folder IN
    std::string folder;  // IN: the archive, and where its entries go
};

const Scratch& scratch() {
    static const Scratch* made = [] {
        auto* fresh = new Scratch;
        char pattern[] = "/tmp/viXXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        fresh->root = pattern;
        fresh->folder = fresh->root + "/IN";
        fs::create_directory(fresh->folder);
        std::ofstream(fresh->root + "/OUTSIDE.TXT", std::ios::binary) << "outside";
        std::atexit([] { fs::remove_all(scratch().root); });
        return fresh;
    }();
    return *made;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "archive in place invariant broken: %s\n", what);
    std::abort();
}

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Scratch& s = scratch();
    for (const auto& entry : fs::directory_iterator(s.folder)) {
        fs::remove_all(entry.path());
    }
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::ofstream(s.folder + "/FUZZ.VPK", std::ios::binary) << input;

    const int quiet = ::open("/dev/null", O_RDWR);
    {
        platform::DosFiles files(platform::DriveTable{}, s.folder, platform::PathForm::host);
        platform::Console console(quiet, quiet, quiet, false, false);
        extractor::extractArchive(console, files, "FUZZ.VPK");
    }
    ::close(quiet);

    if (bytesOf(s.root + "/OUTSIDE.TXT") != "outside") {
        fail("a file outside the folder changed");
    }
    std::size_t outside = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(s.root)) {
        ++outside;
    }
    if (outside != 2) {
        fail("something appeared beside the folder");
    }
    if (!input.empty() && bytesOf(s.folder + "/FUZZ.VPK") != input) {
        fail("the archive was changed by its own entries");
    }
    for (const auto& entry : fs::directory_iterator(s.folder)) {
        const fs::file_status status = fs::symlink_status(entry.path());
        if (!fs::is_regular_file(status)) {
            fail("an entry made something other than a plain file");
        }
        // Host names are the DOS names' UTF-8 form.
        const std::string name = platform::utf8ToCp437(entry.path().filename().string());
        if (!platform::isValidDosFileName(name) || platform::dosShortForm(name) != name) {
            fail("an entry made a name that is no DOS file name");
        }
    }
    return 0;
}
