// Reading an installation: the target and its vel.dat, the packet archives,
// and the comparison of a packet's entries with the installed files.
#include "velins/installation.h"

#include <algorithm>
#include <array>
#include <span>

#include "archive/archive.h"
#include "installer/installer.h"
#include "platform/dos/cp437.h"
#include "platform/dos/dos_names.h"
#include "velins/exit_status.h"

namespace velins {

namespace {

using platform::DosError;
using platform::FileHandle;

// The archive reader's file operations for a comparison: the archive is read
// as usual, and the output of each entry is not created but compared with
// the file of its name in the target directory, which is opened for
// reading. A write that meets other bytes (or the file's end) fails, so that
// the reader writes no more of that entry; the close finds whether the file
// goes on past the entry's end. Nothing is ever written or deleted.
class ComparedOutputs final : public archive::ArchiveFiles {
public:
    ComparedOutputs(platform::DosFiles& files, bool compare) : files_(files), compare_(compare) {}

    // The archive itself is opened, measured and read through these three calls as it stands; just
    // the output side, create to remove, is turned into a comparison. Both sides share files_, so
    // an archive and an installed file are open at the same time under different handles.
    DosError openRead(std::string_view path, FileHandle& handle) override {
        return files_.openRead(path, handle);
    }
    DosError length(FileHandle handle, std::uint32_t& sizeBytes) override {
        return files_.length(handle, sizeBytes);
    }
    DosError read(FileHandle handle, std::span<std::uint8_t> buffer,
                  std::size_t& bytesRead) override {
        return files_.read(handle, buffer, bytesRead);
    }
    // The entry's file, opened for reading.
    DosError create(std::string_view path, FileHandle& handle) override {
        handle = platform::noHandle;
        // The verdict starts afresh with each entry and outlives the close, so that
        // readPacketFiles can ask differs() once the entry is done. A create that fails also
        // leaves it false, which is why the caller looks at the open error first.
        differs_ = false;
        // Without a comparison every open is answered with fileNotFound: the reader goes through
        // the entries for their names, no installed file is touched, and readPacketFiles turns
        // this error into FileState::missing.
        if (!compare_) {
            return DosError::fileNotFound;
        }
        const DosError error = files_.openRead(path, handle);
        compared_ = handle;
        return error;
    }
    DosError write(FileHandle handle, std::span<const std::uint8_t> bytes) override {
        // After the first difference further writes are refused without reading, as the file's
        // position no longer matters and the verdict cannot change back within an entry.
        if (handle != compared_ || differs_) {
            return DosError::invalidHandle;
        }
        // The reader writes at most a block at a time.
        const std::span<std::uint8_t> room =
            std::span(buffer_).first(std::min(bytes.size(), buffer_.size()));
        std::size_t got = 0;
        // The order of the tests matters. A write larger than the buffer is ruled out before the
        // read, since room would be shorter than bytes, and std::equal runs only when as many
        // bytes were read as were written. A file of 8 bytes against an entry of 10 gives got = 8
        // and differs without a look past the end of what was read.
        if (bytes.size() > buffer_.size() || files_.read(handle, room, got) != DosError::none ||
            got != bytes.size() || !std::equal(bytes.begin(), bytes.end(), room.begin())) {
            differs_ = true;
            return DosError::accessDenied;  // no more of this entry is compared
        }
        return DosError::none;
    }
    DosError close(FileHandle handle) override {
        if (handle == compared_ && handle != platform::noHandle) {
            // The writes prove only that the file begins with the entry. With an entry of 10 bytes
            // and a file of 12, all writes match, and the one byte read here (got = 1) makes the
            // file differ. An exact file gives got = 0. A failed read counts as a difference too.
            if (!differs_) {
                std::array<std::uint8_t, 1> more{};
                std::size_t got = 0;
                differs_ = files_.read(handle, more, got) != DosError::none || got != 0;
            }
            compared_ = platform::noHandle;
        }
        return files_.close(handle);
    }
    // The reader may ask to delete an output it could not complete. Here that output is the user's
    // installed file, so the request is refused whatever the path.
    DosError remove(std::string_view) override { return DosError::accessDenied; }
    void noteFailure(archive::FileStep, std::string_view, DosError) override {}

    // Whether the last entry's file had other bytes than the entry.
    bool differs() const { return differs_; }

private:
    platform::DosFiles& files_;
    const bool compare_;
    // The handle of the entry's file between create and close, noHandle otherwise. It tells that
    // file from the archive, which goes through the same close.
    FileHandle compared_ = platform::noHandle;
    bool differs_ = false;
    std::array<std::uint8_t, archive::blockBytes> buffer_{};
};

// The comparison shows nothing.
class NoProgress final : public archive::ProgressStep {
public:
    void step(std::uint32_t, std::uint32_t, std::uint64_t) override {}
};

// What a header that is no entry says about the rest of the archive.
installer::EarlyEnd earlyEndOf(archive::HeaderResult result) {
    // There is no default label, so a compiler can warn when HeaderResult gains a value. The
    // regular end of the archive leaves the switch and counts as no early end.
    switch (result) {
        case archive::HeaderResult::corrupt:
            return installer::EarlyEnd::damaged;
        case archive::HeaderResult::readFailed:
            return installer::EarlyEnd::unreadable;
        case archive::HeaderResult::cutShort:
            return installer::EarlyEnd::headerCutShort;
        case archive::HeaderResult::entry:
        case archive::HeaderResult::endOfArchive:
            break;
    }
    return installer::EarlyEnd::none;
}

// A ByteSource over an open file; `failed` turns true when a read fails.
installer::registry::ByteSource fileSource(platform::DosFiles& files, FileHandle handle,
                                           bool& failed) {
    // The source holds references to files and failed, so both must live for as long as it is
    // called; readInstallation uses it up within one call.
    return [&files, handle, &failed](std::span<std::uint8_t> buffer) {
        std::size_t got = 0;
        // A failure sticks: later calls skip the read and return 0 bytes, which a reader takes for
        // the end of the file. The caller has to look at failed to tell a broken file from a short
        // one.
        failed = failed || files.read(handle, buffer, got) != DosError::none;
        return got;
    };
}

}  // namespace

const PacketFile* PacketFiles::file(std::string_view key) const {
    // Entries whose name can be no DOS file are kept with the key "", so a search for "" would
    // find one of them. The pointer returned leads into the vector and holds until files changes.
    if (key.empty()) {
        return nullptr;
    }
    const auto found = std::find_if(files.begin(), files.end(),
                                    [&](const PacketFile& file) { return file.key == key; });
    return found == files.end() ? nullptr : &*found;
}

PacketFiles readPacketFiles(platform::DosFiles& files, std::string_view archiveName,
                            std::string_view target, bool compare,
                            const std::function<void()>& poll) {
    PacketFiles packet;
    packet.archive = std::string(archiveName);
    ComparedOutputs outputs(files, compare);
    archive::PacketArchive reader(outputs, archive::FailurePolicy::skipAndGoOn);
    // A result of 0 means there is nothing to read. The error is taken from the reader before it
    // is closed, and the packet goes back with opened false, no files and earlyEnd none, so a
    // caller must test opened before it trusts earlyEnd.
    if (archive::openArchive(reader, archiveName) == 0) {
        packet.openError = reader.openError;
        archive::closeArchive(reader);
        return packet;
    }
    packet.opened = true;
    NoProgress progress;
    archive::EntryHeader header;
    for (;;) {
        const archive::HeaderResult result = archive::readEntryHeader(reader, header);
        if (result != archive::HeaderResult::entry) {
            packet.earlyEnd = earlyEndOf(result);
            break;
        }
        // The output path and the name check are the installer's.
        archive::EntryOutput output;
        const DosError openError = archive::createEntryOutput(
            reader, header, std::string(target) + "\\" + header.fileName, output);
        // The bytes are copied even when the output could not be opened, because the reader has to
        // get past them to the next header. The copy must also come before differs() is asked: the
        // writes and the close decide the verdict.
        const archive::CopyResult copy = archive::copyEntryBytes(
            reader, header, output, archive::installerBlockThreshold, progress);
        if (reader.readError != DosError::none) {
            packet.earlyEnd = installer::EarlyEnd::unreadable;
        }

        PacketFile file;
        file.name = header.fileName;
        // The key follows the name DOS would give the file, shortened and in upper case, so that
        // entries spelt differently but landing in one file share a key. A name that is no valid
        // file name keeps the empty key.
        if (platform::isValidDosFileName(header.fileName)) {
            file.key = platform::dosUpper(platform::dosShortForm(header.fileName));
        }
        // differs() counts only for a file that was opened; otherwise it may still hold the
        // verdict of an earlier entry.
        if (openError == DosError::none) {
            file.state = outputs.differs() ? FileState::changed : FileState::asInstalled;
        } else if (openError == DosError::fileNotFound || openError == DosError::pathNotFound ||
                   openError == DosError::invalidName) {
            file.state = FileState::missing;
        } else {
            file.state = FileState::changed;  // there, but it cannot be read
        }
        // A later entry of the same name is what the installer left there.
        auto same = std::find_if(packet.files.begin(), packet.files.end(), [&](const auto& known) {
            return !file.key.empty() && known.key == file.key;
        });
        if (same != packet.files.end()) {
            *same = std::move(file);
        } else {
            packet.files.push_back(std::move(file));
        }
        // An empty std::function throws when called, hence the test. The call may not return, so
        // nothing after it can be relied on when the run is ended.
        if (poll) {
            poll();
        }
        if (copy.cutShort) {
            packet.earlyEnd = installer::EarlyEnd::entryCutShort;
        }
        if (archive::archiveEnded(reader)) {
            break;
        }
    }
    archive::closeArchive(reader);
    return packet;
}

std::string Installation::archiveOf(const installer::registry::RegistryRecord& record) const {
    // A free slot is turned away before any archive is compared with it. For a used one the first
    // listed archive with the matching list name wins.
    if (record.isFree()) {
        return "";
    }
    const auto found = std::find_if(archives.begin(), archives.end(), [&](const auto& archive) {
        return installer::registry::recordNamesList(
            record, installer::registry::packetNamesOf(archive).listName);
    });
    return found == archives.end() ? std::string() : *found;
}

bool Installation::names(std::string_view archive) const {
    const std::string listName = installer::registry::packetNamesOf(archive).listName;
    return std::any_of(velDat.begin(), velDat.end(), [&](const auto& record) {
        return installer::registry::recordNamesList(record, listName);
    });
}

bool readInstallation(platform::DosFiles& files, std::string_view typedTarget,
                      Installation& installation, std::string& error) {
    // Emptied first, so that a failed call leaves nothing of an earlier installation. The target
    // is filled in only after vel.dat was read, but velDat may hold part of the records after a
    // read error: go by the return value.
    installation = Installation{};
    bool complete = false;
    const std::string target =
        installer::withoutTrailingBackslash(platform::utf8ToCp437(typedTarget, &complete));
    if (!complete || !installer::isValidTargetPath(target)) {
        error = "'" + std::string(typedTarget) +
                "' is no target directory (a DOS path such as C:\\velor)";
        return false;
    }
    const std::string shown = platform::cp437ToUtf8(target);
    FileHandle handle = platform::noHandle;
    const DosError openError =
        files.openRead(target + "\\" + std::string(installer::velDatName), handle);
    // Asked before the general error, for here the remedy is a drive mapping and not another
    // directory. The first two characters of a valid target are its drive, such as "D:".
    if (openError == DosError::invalidDrive) {
        error = "drive " + shown.substr(0, 2) + " is not mapped (see --drive)";
        return false;
    }
    if (openError != DosError::none) {
        std::string hostFolder;
        const bool known = files.hostPathOf(target, hostFolder) == DosError::none;
        error = shown + (known ? " (" + hostFolder + ")" : "") +
                " is no installation: it holds no vel.dat (" + platform::dosErrorText(openError) +
                ")";
        return false;
    }
    bool readFailed = false;
    installation.velDat = installer::registry::readRecords(fileSource(files, handle, readFailed),
                                                           installer::registry::velDatRecords);
    // Closed before readFailed is tested, so that the handle is given back on both ways out.
    static_cast<void>(files.close(handle));
    if (readFailed) {
        error = "cannot read " + shown + "\\vel.dat";
        return false;
    }
    // A short vel.dat is filled up with default records: 3 records read leave 17 added to make 20.
    // Code that goes by slot number can rely on the full count.
    installation.velDat.resize(installer::registry::velDatRecords);
    installation.target = target;
    if (files.hostPathOf(target, installation.hostFolder) != DosError::none) {
        installation.hostFolder.clear();
    }
    // These come from the current folder, the packet folder, and not from the target.
    installation.archives = installer::listedPacketNames(files);
    return true;
}

void InstallationReport::refuse(std::string why) {
    refused = true;
    error = std::move(why);
}

std::string InstallationReport::shownTarget() const {
    return platform::cp437ToUtf8(target) + " (" + hostFolder + ")";
}

bool readReportedInstallation(platform::DosFiles& files, std::string_view typedTarget,
                              Installation& installation, InstallationReport& report) {
    std::string error;
    if (!readInstallation(files, typedTarget, installation, error)) {
        report.refuse(error);
        return false;
    }
    report.target = installation.target;
    report.hostFolder = installation.hostFolder;
    return true;
}

int installationStatus(const InstallationReport& report, const platform::ProgramEnd& why,
                       bool whole) {
    // The signal is asked first, so it wins over a refusal and over the findings: signal 2 gives
    // 130 even if every file was right. A refusal comes next, because whole says nothing about a
    // run that read no installation.
    if (why.cause == platform::ProgramEnd::Cause::signal) {
        return platform::signalExitCode(why.code);
    }
    if (why.cause == platform::ProgramEnd::Cause::frontEndFailed || report.refused) {
        return exitCode(ExitStatus::usage);
    }
    return exitCode(whole ? ExitStatus::checked : ExitStatus::differs);
}

bool findPacketArchive(platform::DosFiles& files, std::string_view typed, std::string& archive,
                       std::string& error) {
    bool complete = false;
    std::string name = platform::utf8ToCp437(typed, &complete);
    // "base" becomes "base.VPK", while "base.zip" keeps its ending and is refused below. The file
    // is searched for only once the name has passed those tests.
    if (name.find('.') == std::string::npos) {
        name += ".VPK";
    }
    const std::string shownFolder = files.currentHostFolder();
    platform::FoundFile found;
    const bool isArchiveName = complete && platform::isValidDosFileName(name) &&
                               platform::dosUpper(name).ends_with(".VPK");
    if (!isArchiveName || files.findFirst(name, 0, found) != DosError::none) {
        error = "no packet archive " + std::string(typed) + " in " + shownFolder +
                " (name the folder with --packets DIR)";
        return false;
    }
    // The name is the one found in the folder, not the one typed, and is cut at the first NUL if
    // it has one; without a NUL, find gives npos and substr keeps it all.
    archive = found.name.substr(0, found.name.find('\0'));
    return true;
}

bool isProductDataFile(std::string_view key) {
    const auto& names = installer::dataFileNames;
    // Only the table's names are put in upper case here. A key in lower case would match none of
    // them and pass for a file that may be deleted, so callers must pass the upper-case key.
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return platform::dosUpper(name) == key; });
}

}  // namespace velins
