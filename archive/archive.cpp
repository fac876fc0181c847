// The packet archive reader: header parsing, the number rule of the size
// field, and the forward-only copy of entry data in blocks and single bytes.
#include "archive/archive.h"

#include <algorithm>
#include <limits>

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

// Fills `buffer` from the archive at its position. What the file does not
// hold is 0x00 and leaves the archive ended; a failed read counts the same
// way and is kept in readError. Gives the read's error.
DosError readArchive(PacketArchive& archive, std::span<std::uint8_t> buffer) {
    std::size_t total = 0;
    const DosError error = readFromFile(archive, buffer, total);
    return settleRead(archive, buffer, total, error);
}

// Asks the handler about a failed step; true when the copy has to stop.
bool mustStop(FailureHandler& failures, FileStep step, std::string_view path, DosError error) {
    return failures.failed(step, path, error) == FailureAction::stop;
}

}  // namespace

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
    readArchive(archive, header.name);
    readArchive(archive, header.sizeText);
    header.fileName = fileNameOf(header.name);
    header.size = sizeFieldValue(header.sizeText);
    // The end test looks at the name field as read: the marker, or a read at
    // (or cut short near) the end of the file that found nothing but zeros.
    if (std::all_of(header.name.begin(), header.name.end(),
                    [](std::uint8_t byte) { return byte == 0; })) {
        return HeaderResult::endOfArchive;
    }
    // A larger size would have us write gigabytes of zeros for a damaged
    // header; the format ends at 2^24 - 1, so the archive cannot be read on.
    if (header.size > maxEntrySize) {
        return HeaderResult::corrupt;
    }
    return HeaderResult::entry;
}

platform::DosError createEntryOutput(const EntryHeader& header, std::string_view outputPath,
                                     platform::DosFiles& files, EntryOutput& output) {
    output.handle = platform::noHandle;
    output.path = std::string(outputPath);
    output.skipping = false;
    // Entry names come from outside: only one plain DOS file name may be
    // created, never a path, a drive, "." or "..".
    if (!platform::isValidDosFileName(header.fileName)) {
        return DosError::invalidName;
    }
    return files.create(outputPath, output.handle);
}

platform::DosError copyEntryBytes(PacketArchive& archive, const EntryHeader& header,
                                  EntryOutput& output, std::uint32_t blockThreshold,
                                  ProgressStep& progress, FailureHandler& failures) {
    if (header.size > maxEntrySize) {
        return DosError::invalidFunction;
    }
    const auto size = static_cast<std::uint32_t>(header.size);
    if (output.handle == platform::noHandle) {
        output.skipping = true;
    }
    platform::DosFiles& files = archive.files;
    const std::uint64_t entryStart = archive.position;
    const bool endedBefore = archive.ended;

    // Where the copy pattern puts the step after `bytes`.
    const auto nextStep = [&](std::uint32_t bytes) {
        return bytes + (size - bytes >= blockThreshold ? static_cast<std::uint32_t>(blockBytes)
                                                       : std::uint32_t{1});
    };
    // Performs the held-back steps whose bytes lie within `limit`, each seeing
    // the archive's position and end state as they were right after its read.
    std::uint32_t performed = 0;
    const auto performUpTo = [&](std::uint32_t limit) {
        const std::uint64_t readTo = archive.position;
        const bool endedNow = archive.ended;
        while (performed < size && nextStep(performed) <= limit) {
            performed = nextStep(performed);
            const std::uint64_t wanted = entryStart + performed;
            archive.position = std::min(wanted, readTo);
            archive.ended = endedBefore || (endedNow && wanted > readTo);
            progress.step(performed, size);
        }
        archive.position = readTo;
        archive.ended = endedNow;
    };
    // Closes the output (when open) and gives `error`, for the stop paths.
    const auto stopWith = [&](DosError error) {
        if (output.handle != platform::noHandle) {
            files.close(output.handle);
            output.handle = platform::noHandle;
        }
        return error;
    };
    // Bytes that reached the output file after a failed write or confirm.
    std::uint32_t written = 0;
    const auto bytesKept = [&]() {
        std::uint32_t kept = 0;
        if (files.length(output.handle, kept) != DosError::none) {
            kept = performed;
        }
        return std::clamp(kept, performed, written);
    };
    // A write (or its confirmation) failed: true when the copy has to stop.
    // The steps of the bytes that made it are performed either way; on a
    // skip the rest follow as the data are read on.
    const auto writeFailed = [&](DosError error) {
        if (archive.confirmWrites) {
            performUpTo(bytesKept());
        }
        if (mustStop(failures, FileStep::writeOutput, output.path, error)) {
            return true;
        }
        output.skipping = true;
        performUpTo(written);
        return false;
    };
    // Hands the pending bytes to the host and performs their steps.
    const auto confirm = [&]() {
        std::uint32_t ignored = 0;
        if (const DosError error = files.length(output.handle, ignored); error != DosError::none) {
            return writeFailed(error) ? error : DosError::none;
        }
        performUpTo(written);
        return DosError::none;
    };

    // Bytes of the tail the next piece may take (see copyTailPiece); 0 when
    // the tail goes byte by byte: after a failure, past the archive's end, or
    // right where the writes are to be confirmed anyway.
    const auto tailPieceBytes = [&]() -> std::uint32_t {
        if (output.skipping || archive.ended || archive.handle == platform::noHandle) {
            return 0;
        }
        const std::uint32_t room = archive.confirmWrites ? performed + confirmBytes - written
                                                         : confirmBytes - written % confirmBytes;
        if (written - performed >= confirmBytes) {
            return 0;
        }
        return std::min({size - written, static_cast<std::uint32_t>(blockBytes), room});
    };
    // Copies a run of the tail's single bytes with one archive read and one
    // output write, and performs their steps, each seeing its own byte's
    // position. The run ends where the byte-by-byte copy would confirm its
    // writes (confirmWrites) or, otherwise, at the next multiple of 64 KiB
    // of the file, where the file services hand their pending bytes to the
    // host: a failed write thus comes to light at the same byte and step. Gives the number of good
    // bytes copied; when it is short of `piece`, `error` is what the read of the next byte found
    // (none: the end of the file). `stop` is set when the copy has to stop.
    const auto copyTailPiece = [&](std::uint32_t piece, DosError& error, DosError& stop) {
        std::size_t got = 0;
        error = readFromFile(archive, std::span<std::uint8_t>(archive.block).first(piece), got);
        const auto good = static_cast<std::uint32_t>(got);
        if (good == 0) {
            return good;
        }
        const std::uint64_t readFrom = archive.position;
        if (!archive.confirmWrites) {
            // Without confirmation each step follows its byte's write; only
            // the run's last write can fail, so all steps but its own come first.
            for (std::uint32_t i = 1; i < good; ++i) {
                archive.position = readFrom + i;
                performed = written + i;
                progress.step(performed, size);
            }
        }
        archive.position = readFrom + good;
        const DosError writeError =
            files.write(output.handle, std::span<const std::uint8_t>(archive.block).first(good));
        written += good;
        if (writeError != DosError::none && writeFailed(writeError)) {
            stop = writeError;
            return good;
        }
        if (output.skipping || !archive.confirmWrites) {
            performUpTo(written);
        } else if (written - performed >= confirmBytes || written == size) {
            stop = confirm();
        }
        return good;
    };

    // A size of 0 leaves the loop at once: the file is created empty and
    // closed, and no progress step is made.
    while (written < size) {
        std::span<std::uint8_t> chunk = archive.block;
        DosError readError = DosError::none;
        bool read = false;
        if (size - written < blockThreshold) {
            chunk = archive.single;
            if (const std::uint32_t piece = tailPieceBytes(); piece > 0) {
                DosError stop = DosError::none;
                DosError nextError = DosError::none;
                const std::uint32_t good = copyTailPiece(piece, nextError, stop);
                if (stop != DosError::none) {
                    return stopWith(stop);
                }
                if (good == piece) {
                    continue;
                }
                // The byte after the good ones: as its own single read would
                // have found it (nothing came for it).
                readError = settleRead(archive, chunk, 0, nextError);
                read = true;
            }
        }
        if (!read) {
            readError = readArchive(archive, chunk);
        }
        if (const DosError error = readError; error != DosError::none) {
            // The writes before this read come first, as they would have failed first.
            if (!output.skipping && archive.confirmWrites) {
                if (const DosError failed = confirm(); failed != DosError::none) {
                    return stopWith(failed);
                }
            }
            if (mustStop(failures, FileStep::readArchive, archive.name, error)) {
                return stopWith(error);
            }
            // The bytes that could not be read are unknown: the output keeps
            // what came before (it is not padded as a cut-short archive is).
            output.skipping = true;
        }
        if (!output.skipping) {
            const DosError error = files.write(output.handle, chunk);
            written += static_cast<std::uint32_t>(chunk.size());
            if (error != DosError::none && writeFailed(error)) {
                return stopWith(error);
            }
        } else {
            written += static_cast<std::uint32_t>(chunk.size());
        }
        if (output.skipping || !archive.confirmWrites) {
            performUpTo(written);
        } else if (written - performed >= confirmBytes || written == size) {
            if (const DosError error = confirm(); error != DosError::none) {
                return stopWith(error);
            }
        }
    }

    if (output.handle != platform::noHandle) {
        const DosError error = files.close(output.handle);
        output.handle = platform::noHandle;
        if (error != DosError::none &&
            mustStop(failures, FileStep::closeOutput, output.path, error)) {
            return error;
        }
    }
    return DosError::none;
}

platform::DosError copyEntryData(PacketArchive& archive, const EntryHeader& header,
                                 std::string_view outputPath, std::uint32_t blockThreshold,
                                 ProgressStep& progress, FailureHandler& failures) {
    EntryOutput output;
    const DosError error = createEntryOutput(header, outputPath, archive.files, output);
    if (error != DosError::none && mustStop(failures, FileStep::createOutput, outputPath, error)) {
        return error;
    }
    return copyEntryBytes(archive, header, output, blockThreshold, progress, failures);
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
