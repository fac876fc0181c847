// The packet archive reader: header parsing, the number rule of the size
// field, and the forward-only copy of entry data in blocks and single bytes.
#include "archive/archive.h"

#include <algorithm>
#include <limits>

#include "platform/dos/dos_names.h"

namespace archive {

namespace {

using platform::DosError;

bool isBlank(std::uint8_t byte) {
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

// Reads into `buffer` from the archive file until it is full, the file ends
// or a read fails; `total` is how many bytes came. Changes no reader state.
DosError readFromFile(PacketArchive& archive, std::span<std::uint8_t> buffer, std::size_t& total) {
    total = 0;
    DosError error = DosError::none;
    if (archive.handle == platform::noHandle) {
        error = DosError::invalidHandle;
    }
    while (error == DosError::none && total < buffer.size()) {
        std::size_t got = 0;
        error = archive.files.read(archive.handle, buffer.subspan(total), got);
        total += got;
        if (got == 0) {
            break;
        }
    }
    return error;
}

// The reader's state after a read into `buffer` that gave `total` bytes and
// `error`: see readArchive. Gives the read's error.
DosError settleRead(PacketArchive& archive, std::span<std::uint8_t> buffer, std::size_t total,
                    DosError error) {
    // A file that ends before the length it had when it was opened was cut
    // while being read: that is a failed read, not a cut-short archive.
    if (error == DosError::none && total < buffer.size() && !archive.ended &&
        archive.position + total < archive.lengthBytes) {
        error = DosError::readFault;
        archive.files.noteFailure(FileStep::readArchive, archive.name, error);
    }
    archive.position += total;
    if (total < buffer.size()) {
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(total), buffer.end(),
                  std::uint8_t{0});
        archive.ended = true;
    }
    if (error != DosError::none && archive.readError == DosError::none) {
        archive.readError = error;
    }
    return error;
}

// What the reader found out itself: it goes to the file operations' rule.
void noteFailure(PacketArchive& archive, FileStep step, std::string_view path, DosError error) {
    archive.files.noteFailure(step, path, error);
}

// Fills `buffer` from the archive at its position. What the file does not
// hold is 0x00 and leaves the archive ended; a failed read counts the same
// way and is kept in readError. Gives the read's error.
DosError readArchive(PacketArchive& archive, std::span<std::uint8_t> buffer) {
    std::size_t total = 0;
    const DosError error = readFromFile(archive, buffer, total);
    return settleRead(archive, buffer, total, error);
}

}  // namespace

DosError PlainFiles::openRead(std::string_view path, platform::FileHandle& handle) {
    return files_.openRead(path, handle);
}

DosError PlainFiles::length(platform::FileHandle handle, std::uint32_t& sizeBytes) {
    return files_.length(handle, sizeBytes);
}

DosError PlainFiles::read(platform::FileHandle handle, std::span<std::uint8_t> buffer,
                          std::size_t& bytesRead) {
    return files_.read(handle, buffer, bytesRead);
}

DosError PlainFiles::create(std::string_view path, platform::FileHandle& handle) {
    return files_.create(path, handle);
}

DosError PlainFiles::write(platform::FileHandle handle, std::span<const std::uint8_t> bytes) {
    return files_.write(handle, bytes);
}

DosError PlainFiles::close(platform::FileHandle handle) {
    return files_.close(handle);
}

DosError PlainFiles::remove(std::string_view path) {
    return files_.remove(path);
}

std::string EntryHeader::shownSize() const {
    std::size_t end = sizeText.size();
    while (end > 0 && sizeText[end - 1] == ' ') {
        --end;
    }
    return std::string(reinterpret_cast<const char*>(sizeText.data()), end);
}

std::uint64_t sizeFieldValue(std::span<const std::uint8_t> field) {
    // Far above any size the format allows, and far below overflow.
    constexpr std::uint64_t ceiling = std::numeric_limits<std::uint64_t>::max() / 100;
    std::uint64_t value = 0;
    for (const std::uint8_t byte : field) {
        if (isBlank(byte)) {
            continue;
        }
        if (byte < '0' || byte > '9') {
            break;
        }
        value = std::min(ceiling, value * 10 + static_cast<std::uint64_t>(byte - '0'));
    }
    return value;
}

std::string fileNameOf(std::span<const std::uint8_t> field) {
    std::size_t end = field.size();
    while (end > 0 && field[end - 1] == ' ') {
        --end;
    }
    return std::string(reinterpret_cast<const char*>(field.data()), end);
}

std::uint32_t openArchive(PacketArchive& archive, std::string_view name) {
    closeArchive(archive);
    archive.name = std::string(name);
    archive.lengthBytes = 0;
    archive.position = 0;
    archive.ended = false;
    archive.cut = false;
    archive.openError = DosError::none;
    archive.readError = DosError::none;
    DosError error = archive.files.openRead(name, archive.handle);
    if (error == DosError::none) {
        error = archive.files.length(archive.handle, archive.lengthBytes);
    }
    if (error != DosError::none) {
        archive.openError = error;
        closeArchive(archive);
        archive.lengthBytes = 0;
    }
    return archive.lengthBytes;
}

platform::DosError discardEmptyArchive(PacketArchive& archive, std::string_view name) {
    closeArchive(archive);
    const DosError error = archive.files.remove(name);
    return error == DosError::fileNotFound ? DosError::none : error;
}

HeaderResult readEntryHeader(PacketArchive& archive, EntryHeader& header) {
    header.offset = archive.position;
    const DosError nameError = readArchive(archive, header.name);
    const DosError sizeError = readArchive(archive, header.sizeText);
    header.presentBytes = static_cast<std::uint32_t>(archive.position - header.offset);
    header.fileName = fileNameOf(header.name);
    header.size = sizeFieldValue(header.sizeText);
    if (nameError != DosError::none || sizeError != DosError::none) {
        return HeaderResult::readFailed;
    }
    // The end test looks at the name field as read: the marker, or a read at
    // (or cut short near) the end of the file that found nothing but zeros.
    if (std::all_of(header.name.begin(), header.name.end(),
                    [](std::uint8_t byte) { return byte == 0; })) {
        return HeaderResult::endOfArchive;
    }
    // Anything else that the end of the file cuts short is a cut archive: its
    // fields are incomplete, so no entry is made of them.
    if (header.presentBytes < headerBytes) {
        archive.cut = true;
        return HeaderResult::cutShort;
    }
    // A larger size would have us write gigabytes of zeros for a damaged
    // header; the format ends at 2^24 - 1, so the archive cannot be read on.
    if (header.size > maxEntrySize) {
        noteFailure(archive, FileStep::readArchive, archive.name, DosError::invalidFunction);
        return HeaderResult::corrupt;
    }
    return HeaderResult::entry;
}

platform::DosError createEntryOutput(PacketArchive& archive, const EntryHeader& header,
                                     std::string_view outputPath, EntryOutput& output) {
    output.handle = platform::noHandle;
    output.path = std::string(outputPath);
    output.skipping = false;
    // Entry names come from outside: only one plain DOS file name may be
    // created, never a path, a drive, "." or "..".
    if (!platform::isValidDosFileName(header.fileName)) {
        noteFailure(archive, FileStep::createOutput, outputPath, DosError::invalidName);
        return DosError::invalidName;
    }
    return archive.files.create(outputPath, output.handle);
}

CopyPlan planEntryCopy(std::uint32_t sizeBytes, std::uint32_t blockThreshold, bool confirmWrites) {
    return CopyPlan{sizeBytes, std::max(blockThreshold, static_cast<std::uint32_t>(blockBytes)),
                    confirmWrites};
}

bool confirmDue(const CopyPlan& plan, std::uint32_t written) {
    return plan.confirmWrites && written == plan.sizeBytes;
}

void ProgressStep::steps(const StepRun& run) {
    for (std::uint32_t written = run.first;; ++written) {
        step(written, run.size, run.positionAt(written));
        if (written == run.last) {
            break;
        }
    }
}

std::uint32_t nextStepEnd(const CopyPlan& plan, std::uint32_t bytes) {
    return bytes + (plan.sizeBytes - bytes >= plan.blockThreshold
                        ? static_cast<std::uint32_t>(blockBytes)
                        : std::uint32_t{1});
}

CopyPiece pieceAt(const CopyPlan& plan, std::uint32_t written, bool batch) {
    CopyPiece piece;
    piece.offset = written;
    const std::uint32_t left = plan.sizeBytes - written;
    if (left >= plan.blockThreshold) {
        piece.kind = PieceKind::block;
        piece.bytes = static_cast<std::uint32_t>(blockBytes);
    } else {
        piece.kind = PieceKind::singleBytes;
        // Room up to the next multiple of confirmBytes of the output file.
        const std::uint32_t room = confirmBytes - written % confirmBytes;
        piece.bytes = batch ? std::min({left, static_cast<std::uint32_t>(blockBytes), room})
                            : std::uint32_t{1};
    }
    piece.confirmAfter = confirmDue(plan, written + piece.bytes);
    return piece;
}

namespace {

// Carries out the plan of one entry's copy with the file operations: reads
// and writes each piece, performs the progress steps in order and handles
// the failures the operations report.
class EntryCopy {
public:
    EntryCopy(PacketArchive& archive, std::uint32_t size, EntryOutput& output,
              std::uint32_t blockThreshold, ProgressStep& progress)
        : archive_(archive),
          files_(archive.files),
          output_(output),
          plan_(planEntryCopy(size, blockThreshold, archive.confirmsWrites())),
          progress_(progress),
          entryStart_(archive.position) {}

    // The whole copy, closing the output.
    CopyResult run() {
        if (output_.handle == platform::noHandle) {
            output_.skipping = true;
        }
        // A size of 0 leaves the loop at once: the file is created empty and
        // closed, and no progress step is made.
        while (written_ < plan_.sizeBytes && !archive_.cut) {
            const bool batch =
                !output_.skipping && !archive_.ended && archive_.handle != platform::noHandle;
            if (const DosError stop = copy(pieceAt(plan_, written_, batch));
                stop != DosError::none) {
                return closeAndGive(stop);
            }
        }
        if (output_.handle != platform::noHandle) {
            const DosError error = files_.close(output_.handle);
            output_.handle = platform::noHandle;
            if (error != DosError::none && mustStop(FileStep::closeOutput)) {
                return result(error);
            }
        }
        return result(DosError::none);
    }

private:
    bool writing() const { return !output_.skipping; }

    // A step failed (its operation has recorded it): true when the policy
    // says stop, keeping which step it was.
    bool mustStop(FileStep step) {
        failedStep_ = step;
        return archive_.policy == FailurePolicy::stopAtFirst;
    }

    // Performs the steps whose bytes lie within the first `limit`, each with
    // the archive position its own bytes were read to: the blocks' one by
    // one, the tail's single bytes as one run.
    void performUpTo(std::uint32_t limit) {
        limit = std::min(limit, plan_.sizeBytes);
        while (performed_ < limit) {
            const std::uint32_t next = nextStepEnd(plan_, performed_);
            if (next > limit) {
                return;
            }
            if (next - performed_ == 1) {
                // Every step from here to the end is a single byte's.
                progress_.steps(
                    StepRun{next, limit, plan_.sizeBytes, entryStart_, archive_.position});
                performed_ = limit;
                return;
            }
            performed_ = next;
            progress_.step(performed_, plan_.sizeBytes,
                           std::min(entryStart_ + performed_, archive_.position));
        }
    }

    // The steps after a piece: at once, or held back until the host has
    // taken their bytes (each full buffer as the write that filled it
    // reported, the rest at the end). Gives the error at which the copy has
    // to stop.
    DosError settleSteps() {
        if (!writing() || !plan_.confirmWrites) {
            performUpTo(written_);
            return DosError::none;
        }
        if (confirmDue(plan_, written_)) {
            return confirm();
        }
        // The output is written from its start by these writes alone, so its
        // buffers fill at the multiples of confirmBytes, and a write that
        // came back without an error handed every full one to the host.
        performUpTo(handedOverBytes(written_));
        return DosError::none;
    }

    // Bytes that reached the output file after a failed write or confirm.
    std::uint32_t bytesKept() {
        std::uint32_t kept = 0;
        if (files_.length(output_.handle, kept) != DosError::none) {
            kept = performed_;
        }
        return std::clamp(kept, performed_, written_);
    }

    // A write (or its confirmation) failed: true when the copy has to stop.
    // The steps of the bytes that made it are performed either way; on a
    // skip the rest follow as the data are read on.
    bool writeFailed() {
        if (plan_.confirmWrites) {
            performUpTo(bytesKept());
        }
        if (mustStop(FileStep::writeOutput)) {
            return true;
        }
        output_.skipping = true;
        performUpTo(written_);
        return false;
    }

    // Hands the pending bytes to the host and performs their steps.
    DosError confirm() {
        std::uint32_t ignored = 0;
        if (const DosError error = files_.length(output_.handle, ignored);
            error != DosError::none) {
            return writeFailed() ? error : DosError::none;
        }
        performUpTo(written_);
        return DosError::none;
    }

    // Writes the first `bytes` of the buffer (when the output is written) and
    // counts them. Gives the error at which the copy has to stop.
    DosError put(std::span<const std::uint8_t> bytes) {
        if (writing()) {
            const DosError error = files_.write(output_.handle, bytes);
            written_ += static_cast<std::uint32_t>(bytes.size());
            if (error != DosError::none && writeFailed()) {
                return error;
            }
        } else {
            written_ += static_cast<std::uint32_t>(bytes.size());
        }
        return DosError::none;
    }

    // One piece. Gives the error at which the copy has to stop.
    DosError copy(const CopyPiece& piece) {
        if (piece.kind == PieceKind::singleBytes && piece.bytes > 1) {
            return copyRun(piece);
        }
        const std::span<std::uint8_t> chunk = piece.kind == PieceKind::block
                                                  ? std::span<std::uint8_t>(archive_.block)
                                                  : std::span<std::uint8_t>(archive_.single);
        std::size_t got = 0;
        const bool endedBefore = archive_.ended;
        const DosError readError = readFromFile(archive_, chunk, got);
        const DosError error = settleRead(archive_, chunk, got, readError);
        if (error == DosError::none && got < chunk.size()) {
            if (!endedBefore) {
                return cutAt(chunk.first(got));
            }
            // Missing after an earlier failure: nothing sound is left to write.
            output_.skipping = true;
        }
        return copyRead(chunk, error);
    }

    // The archive ends inside the entry: the bytes that came are written,
    // the steps of the whole ones made (at once, or once the writes are
    // confirmed), and the copy ends there. Gives the error at which it stops.
    DosError cutAt(std::span<const std::uint8_t> bytes) {
        archive_.cut = true;
        if (!bytes.empty()) {
            if (const DosError stop = put(bytes); stop != DosError::none) {
                return stop;
            }
        }
        if (writing() && plan_.confirmWrites) {
            return confirm();
        }
        performUpTo(written_);
        return DosError::none;
    }

    // A block or single byte whose read gave `readError`.
    DosError copyRead(std::span<std::uint8_t> chunk, DosError readError) {
        if (readError != DosError::none) {
            // The writes before this read come first, as they would have failed first.
            if (writing() && plan_.confirmWrites) {
                if (const DosError failed = confirm(); failed != DosError::none) {
                    return failed;
                }
            }
            if (mustStop(FileStep::readArchive)) {
                return readError;
            }
            // The bytes that could not be read are unknown: the output keeps
            // what came before.
            output_.skipping = true;
        }
        if (const DosError stop = put(chunk); stop != DosError::none) {
            return stop;
        }
        return settleSteps();
    }

    // A run of the tail's single bytes with one archive read and one output
    // write; each byte's step still sees its own position. When the run comes
    // up short, the byte after its good ones is what its own single read
    // would have found (nothing came for it).
    DosError copyRun(const CopyPiece& piece) {
        std::size_t got = 0;
        const DosError nextError =
            readFromFile(archive_, std::span<std::uint8_t>(archive_.block).first(piece.bytes), got);
        const auto good = static_cast<std::uint32_t>(got);
        if (good > 0) {
            archive_.position += good;
            if (!plan_.confirmWrites) {
                // Without confirmation each step follows its byte's write; only
                // the run's last write can fail, so all steps but its own come first.
                performUpTo(written_ + good - 1);
            }
            if (const DosError stop =
                    put(std::span<const std::uint8_t>(archive_.block).first(good));
                stop != DosError::none) {
                return stop;
            }
            if (const DosError stop = settleSteps(); stop != DosError::none) {
                return stop;
            }
            if (good == piece.bytes) {
                return DosError::none;
            }
        }
        const std::span<std::uint8_t> single(archive_.single);
        const DosError error = settleRead(archive_, single, 0, nextError);
        if (error == DosError::none) {
            return cutAt({});
        }
        return copyRead(single, error);
    }

    // Closes the output (when open) and gives `error` with its step, for the
    // stop paths; the close's own failure changes nothing there.
    CopyResult closeAndGive(DosError error) {
        if (output_.handle != platform::noHandle) {
            static_cast<void>(files_.close(output_.handle));
            output_.handle = platform::noHandle;
        }
        return result(error);
    }

    CopyResult result(DosError error) const {
        return CopyResult{error, failedStep_, archive_.cut, written_};
    }

    PacketArchive& archive_;
    ArchiveFiles& files_;
    EntryOutput& output_;
    const CopyPlan plan_;
    ProgressStep& progress_;
    FileStep failedStep_ = FileStep::createOutput;
    const std::uint64_t entryStart_;
    std::uint32_t written_ = 0;    // entry bytes read and written (or dropped)
    std::uint32_t performed_ = 0;  // entry bytes whose steps have been made
};

}  // namespace

CopyResult copyEntryBytes(PacketArchive& archive, const EntryHeader& header, EntryOutput& output,
                          std::uint32_t blockThreshold, ProgressStep& progress) {
    if (header.size > maxEntrySize) {
        return CopyResult{DosError::invalidFunction, FileStep::readArchive};
    }
    EntryCopy copy(archive, static_cast<std::uint32_t>(header.size), output, blockThreshold,
                   progress);
    return copy.run();
}

CopyResult copyEntryData(PacketArchive& archive, const EntryHeader& header,
                         std::string_view outputPath, std::uint32_t blockThreshold,
                         ProgressStep& progress) {
    EntryOutput output;
    const DosError error = createEntryOutput(archive, header, outputPath, output);
    if (error != DosError::none && archive.policy == FailurePolicy::stopAtFirst) {
        return CopyResult{error, FileStep::createOutput};
    }
    return copyEntryBytes(archive, header, output, blockThreshold, progress);
}

bool archiveEnded(const PacketArchive& archive) {
    return archive.ended;
}

platform::DosError closeArchive(PacketArchive& archive) {
    if (archive.handle == platform::noHandle) {
        return DosError::none;
    }
    const DosError error = archive.files.close(archive.handle);
    archive.handle = platform::noHandle;
    return error;
}

const char* fileStepName(FileStep step) {
    switch (step) {
        case FileStep::createOutput:
            return "create";
        case FileStep::writeOutput:
            return "write";
        case FileStep::closeOutput:
            return "close";
        case FileStep::readArchive:
            return "read";
    }
    return "use";
}

}  // namespace archive
