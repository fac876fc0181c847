// libFuzzer target for the archive reader: each input is an archive that is
// unpacked as both programs do (stop at the first failure, and skip failures)
// into a scratch folder, beside a sentinel file that must never change.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
    std::string root;     // holds SENTINEL, FUZZ.VPK and OUT
    std::string out;      // the folder entries unpack into
    std::string archive;  // the archive's path as the reader is given it
    std::vector<char> sentinel;
};

const Scratch& scratch() {
    // Never destroyed: the exit handler that removes it runs after the
    // destructors of statics made later than its registration.
    static const Scratch* made = [] {
        auto* fresh = new Scratch;
        Scratch& s = *fresh;
        // An 8.3 name, so that the archive's absolute path is a DOS path too.
        char pattern[] = "/tmp/vfXXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        s.root = pattern;
        s.out = s.root + "/OUT";
        s.archive = s.root + "/FUZZ.VPK";
        fs::create_directory(s.out);
        s.sentinel.assign(100, 'S');
        std::ofstream(s.root + "/SENTINEL", std::ios::binary).write(s.sentinel.data(), 100);
        std::atexit([] { fs::remove_all(scratch().root); });
        return fresh;
    }();
    return *made;
}

struct NoProgress final : archive::ProgressStep {
    void step(std::uint32_t written, std::uint32_t size, std::uint64_t) override {
        if (written == 0 || written > size) {
            std::abort();
        }
        last = written;
    }
    std::uint32_t last = 0;
};

// The sum of the declared sizes, walking the headers as the reader would.
std::uint64_t declaredBytes(const std::uint8_t* data, std::size_t size) {
    std::uint64_t total = 0;
    std::uint64_t offset = 0;
    while (offset < size) {
        std::uint8_t header[archive::headerBytes] = {};
        const std::size_t have = std::min<std::uint64_t>(archive::headerBytes, size - offset);
        std::memcpy(header, data + offset, have);
        bool marker = true;
        for (std::size_t i = 0; i < archive::nameFieldBytes; ++i) {
            marker = marker && header[i] == 0;
        }
        const std::uint64_t entry = archive::sizeFieldValue(std::span<const std::uint8_t>(
            header + archive::nameFieldBytes, archive::sizeFieldBytes));
        if (marker || entry > archive::maxEntrySize) {
            break;
        }
        total += entry;
        offset += archive::headerBytes + entry;
    }
    return total;
}

void unpack(const Scratch& s, archive::FailurePolicy policy, std::uint32_t threshold) {
    // One instance for the whole run: its folder caches save a scan per input.
    // Host paths, as devpk reads them: the archive lies outside the folder.
    static platform::DosFiles files(platform::DriveTable{}, s.out, platform::PathForm::host);
    archive::PlainFiles plain(files);
    archive::PacketArchive reader(plain, policy);
    if (archive::openArchive(reader, s.archive) == 0) {
        std::abort();  // the archive is there and not empty
    }
    NoProgress progress;
    archive::EntryHeader header;
    while (archive::readEntryHeader(reader, header) == archive::HeaderResult::entry) {
        progress.last = 0;
        const archive::CopyResult copy =
            archive::copyEntryData(reader, header, header.fileName, threshold, progress);
        if (copy.error != platform::DosError::none) {
            break;
        }
        if (copy.cutShort) {
            // No step for bytes that were not there, and the archive is over.
            if (progress.last > copy.copiedBytes || !archive::archiveEnded(reader)) {
                std::abort();
            }
            break;
        }
        if (progress.last != header.size) {
            std::abort();  // every other entry runs its steps to its whole size
        }
        if (archive::archiveEnded(reader)) {
            break;
        }
    }
    archive::closeArchive(reader);
    if (files.openFileCount() != 0) {
        std::abort();
    }
}

void checkSentinel(const Scratch& s) {
    std::ifstream in(s.root + "/SENTINEL", std::ios::binary);
    const std::vector<char> now((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    if (now != s.sentinel) {
        std::abort();
    }
    for (const auto& entry : fs::directory_iterator(s.root)) {
        const std::string name = entry.path().filename().string();
        if (name != "SENTINEL" && name != "FUZZ.VPK" && name != "OUT") {
            std::fprintf(stderr, "an entry escaped its folder: %s\n", name.c_str());
            std::abort();
        }
    }
    for (const auto& entry : fs::directory_iterator(s.out)) {
        if (!entry.is_regular_file()) {
            std::abort();  // entries make plain files only
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Huge entries only cost time; their copy is tested elsewhere.
    if (size == 0 || declaredBytes(data, size) > (64u << 10)) {
        return 0;
    }
    const Scratch& s = scratch();
    for (const auto& entry : fs::directory_iterator(s.out)) {
        fs::remove_all(entry.path());
    }
    std::ofstream(s.archive, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    unpack(s, archive::FailurePolicy::stopAtFirst, archive::extractorBlockThreshold);
    checkSentinel(s);
    unpack(s, archive::FailurePolicy::skipAndGoOn, archive::installerBlockThreshold);
    checkSentinel(s);
    return 0;
}
