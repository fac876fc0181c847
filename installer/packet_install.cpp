// Unpacking one packet archive into the target directory inside its progress
// box, and entering an add-on packet's program files into the registry.
#include <algorithm>
#include <array>

#include "installer/installer.h"

namespace installer {
namespace {

constexpr int boxTop = 15;
constexpr int boxLeft = 10;
constexpr int boxBottom = 20;
constexpr int boxRight = 60;
constexpr int boxBackground = 1;
constexpr int trackCells = 45;
constexpr int trackRow = 17;
constexpr int trackColumn = 13;
constexpr int entryPercentColumn = 42;

constexpr char emptyCell = static_cast<char>(0xB0);
constexpr char fullCell = static_cast<char>(0xDB);
constexpr std::array<char, trackCells> emptyTrack = [] {
    std::array<char, trackCells> cells{};
    cells.fill(emptyCell);
    return cells;
}();
constexpr std::array<char, trackCells> fullTrack = [] {
    std::array<char, trackCells> cells{};
    cells.fill(fullCell);
    return cells;
}();

// Program files end in lower-case ".exe" or ".vel", compared exactly.
bool isProgramFile(std::string_view fileName) {
    return fileName.ends_with(".exe") || fileName.ends_with(".vel");
}

// The progress step: entry percentage, entry bar and archive percentage,
// drawn with the pointer hidden. It runs after every single byte of an
// entry's tail, so it keeps what it last drew: a step whose three values are
// unchanged would write the very same cells in the same colours, and only
// hides and shows the pointer; thresholds say from which counts on a value
// is higher, so that such a step costs no division.
class ProgressDisplay : public archive::ProgressStep {
public:
    ProgressDisplay(Installer& installer, std::uint32_t archiveLength)
        : installer_(installer), archiveLength_(archiveLength) {}

    // The next step is the first of a new entry: it draws in any case.
    void startEntry() { drawn_ = false; }

    void step(std::uint32_t written, std::uint32_t size, std::uint64_t archivePosition) override {
        if (unchanged(written, archivePosition)) {
            if (!mouse::pointerPairChangesNothing(installer_.mouse)) {
                hideAndShow();
            }
            return;  // hiding and showing the pointer would leave all as it is
        }
        drawStep(written, size, archivePosition);
    }

    // The steps of a run of single bytes. Where a step changes none of the
    // values and the pointer pair would change nothing, every step up to
    // the next threshold is the same: nothing happens between the steps of a
    // run, so the pair test would give the same answer at each of them, and
    // the display goes to the next threshold at once. Where a step changes a
    // value, the drawings up to the last step of the stretch in which no
    // number changes its count of digits write digits and full cells alone;
    // when the PC says that nobody could see such drawings one by one
    // (Pc::drawingsUnseen), the display makes only the stretch's last one.
    // Drawn from what is shown, it leaves video memory, the colours and the
    // cursor as the drawings one by one leave them: the values only grow,
    // each write covers every cell that differs from what is shown, and
    // every drawing ends on row 19, column 1 in 15 on 1.
    void steps(const archive::StepRun& run) override {
        std::uint32_t written = run.first;
        while (true) {
            const std::uint64_t position = run.positionAt(written);
            if (!unchanged(written, position)) {
                const std::uint64_t last = lastOfSameWidths(run);
                if (last > written && installer_.pc.drawingsUnseen(drawnCells, digitsAndFullCell)) {
                    written = static_cast<std::uint32_t>(last);
                    drawStep(written, run.size, run.positionAt(written));
                } else {
                    drawStep(written, run.size, position);
                }
            } else if (mouse::pointerPairChangesNothing(installer_.mouse)) {
                const std::uint64_t next = nextChangeIn(run);
                if (next > run.last) {
                    return;
                }
                written = static_cast<std::uint32_t>(std::max<std::uint64_t>(next, written + 1u));
                continue;
            } else {
                hideAndShow();
            }
            if (written == run.last) {
                return;
            }
            ++written;
        }
    }

private:
    // The cells a step draws: the entry percentage, the bar, the archive line.
    static constexpr platform::CellArea drawnCells{16, trackColumn, 18,
                                                   trackColumn + trackCells - 1};

    // What a drawing writes while no number changes its count of digits:
    // the digits that differ (the blanks, "%" and the words around them
    // stay) and the bar's new full cells.
    static constexpr platform::CharacterSet digitsAndFullCell = [] {
        platform::CharacterSet set = platform::CharacterSet::of("0123456789");
        set.add(static_cast<std::uint8_t>(fullCell));
        return set;
    }();

    // The last written count of the run whose entry percentage and archive
    // percentage have as many digits as those shown (below first when the
    // run's first step already has more); nothing before the entry's first
    // drawing, which writes whole lines.
    std::uint64_t lastOfSameWidths(const archive::StepRun& run) const {
        if (!drawn_) {
            return 0;
        }
        const std::uint32_t whole = std::max<std::uint32_t>(run.size, 1);
        std::uint64_t limit = percent_ < 10    ? firstAt(10, whole, 100)
                              : percent_ < 100 ? firstAt(100, whole, 100)
                                               : ~std::uint64_t{0};
        if (archivePercent_ < 100) {
            const std::uint64_t length = std::max<std::uint64_t>(archiveLength_, 1);
            const std::uint64_t wider = archivePercent_ < 10 ? (10 * length + 99) / 100 : length;
            if (run.positionLimit >= wider) {
                limit = std::min(limit, wider > run.entryStart ? wider - run.entryStart : 0);
            }
        }
        return limit == 0 ? 0 : std::min<std::uint64_t>(run.last, limit - 1);
    }

    // Whether the three values are the ones shown, by the thresholds.
    bool unchanged(std::uint32_t written, std::uint64_t archivePosition) const {
        return drawn_ && written < nextEntryChange_ && archivePosition < nextArchiveChange_;
    }

    // The first written count of the run from which a value may change: the
    // entry's threshold, or where the position reaches the archive's.
    std::uint64_t nextChangeIn(const archive::StepRun& run) const {
        std::uint64_t next = nextEntryChange_;
        if (run.positionLimit >= nextArchiveChange_) {
            const std::uint64_t reached =
                nextArchiveChange_ > run.entryStart ? nextArchiveChange_ - run.entryStart : 0;
            next = std::min(next, reached);
        }
        return next;
    }

    void hideAndShow() {
        mouse::mouseHide(installer_.mouse);
        mouse::mouseShow(installer_.mouse);
    }

    void drawStep(std::uint32_t written, std::uint32_t size, std::uint64_t archivePosition) {
        mouse::drawWithPointerHidden(installer_.mouse, drawnCells,
                                     [&] { update(written, size, archivePosition); });
    }

    // Works out the values whose thresholds the step has reached, draws them
    // when any differs from what is shown, and notes from which written count
    // and archive position on each can change again.
    void update(std::uint32_t written, std::uint32_t size, std::uint64_t archivePosition) {
        const std::uint32_t whole = std::max<std::uint32_t>(size, 1);
        std::uint64_t percent = percent_;
        std::uint64_t cells = cells_;
        std::uint64_t archivePercent = archivePercent_;
        if (!drawn_ || written >= nextPercentChange_) {
            percent = partOf(written, whole, 100);
            nextPercentChange_ = firstAt(percent + 1, whole, 100);
        }
        if (!drawn_ || written >= nextCellChange_) {
            cells = std::min<std::uint64_t>(partOf(written, whole, trackCells), trackCells);
            nextCellChange_ =
                cells < trackCells ? firstAt(cells + 1, whole, trackCells) : ~std::uint64_t{0};
        }
        nextEntryChange_ = std::min(nextPercentChange_, nextCellChange_);
        if (!drawn_ || archivePosition >= nextArchiveChange_) {
            // Zero-filled reads past a short archive's end do not count as read.
            const std::uint64_t length = std::max<std::uint64_t>(archiveLength_, 1);
            const std::uint64_t read = std::min<std::uint64_t>(archivePosition, archiveLength_);
            archivePercent = read * 100 / length;
            nextArchiveChange_ = read < archiveLength_ ? ((archivePercent + 1) * length + 99) / 100
                                                       : ~std::uint64_t{0};
        }
        if (!drawn_ || percent != percent_ || cells != cells_ ||
            archivePercent != archivePercent_) {
            draw(percent, cells, archivePercent);
        }
    }

    // The whole part of `count` x `parts` / `whole`, and the smallest count at
    // which value v of `parts` parts first shows: ceil(v x whole / parts). An
    // entry's counts fit 32 bits even times 101 (the format's largest size),
    // so that the divisions are the processor's shorter ones.
    static_assert(std::uint64_t{archive::maxEntrySize} * 101 < (std::uint64_t{1} << 32));
    static std::uint64_t partOf(std::uint32_t count, std::uint32_t whole, std::uint32_t parts) {
        if (whole <= archive::maxEntrySize) {
            return count * parts / whole;
        }
        return std::uint64_t{count} * parts / whole;
    }
    static std::uint64_t firstAt(std::uint64_t value, std::uint32_t whole, std::uint32_t parts) {
        if (whole <= archive::maxEntrySize && value <= 101) {
            return (static_cast<std::uint32_t>(value) * whole + parts - 1) / parts;
        }
        return (value * whole + parts - 1) / parts;
    }

    // A line of text as this display last wrote it within the entry.
    struct ShownText {
        std::array<char, 32> text{};
        std::size_t length = 0;
    };

    // Writes `line` at the row and column, or, when `shown` holds what stands
    // there (`whole` false), only from its first character that differs to
    // its last: the others would be written over themselves in the same
    // colours. The colours and the cursor end up as after the whole write.
    void writeLine(int row, int column, int foreground, std::string_view line, ShownText& shown,
                   bool whole) {
        std::size_t first = 0;
        std::size_t end = line.size();
        if (!whole) {
            const std::size_t common = std::min(line.size(), shown.length);
            while (first < common && line[first] == shown.text[first]) {
                ++first;
            }
            if (line.size() == shown.length) {
                while (end > first && line[end - 1] == shown.text[end - 1]) {
                    --end;
                }
            }
        }
        screen::writeAt(installer_.screen, row, column + static_cast<int>(first), foreground, 1,
                        line.substr(first, end - first));
        shown.length = std::min(line.size(), shown.text.size());
        line.copy(shown.text.data(), shown.length);
    }

    // Writes " P %" from the entry column, the bar and "P% of Archiv
    // complete", each only where it differs from what is shown: the cells
    // left out would be written with what they hold. Afterwards the colours
    // and the cursor are as the last of the three writes leaves them.
    void draw(std::uint64_t percent, std::uint64_t cells, std::uint64_t archivePercent) {
        screen::Screen& screen = installer_.screen;
        char text[48];
        std::size_t length = 0;
        if (!drawn_ || percent != percent_) {
            text[length++] = ' ';
            length += appendDecimal(text + length, percent);
            text[length++] = ' ';
            text[length++] = '%';
            writeLine(16, entryPercentColumn, 15, std::string_view(text, length), shownPercent_,
                      !drawn_);
        }
        // The bar only grows within an entry: the cells filled before stay
        // as they are, and only the new ones are written.
        const std::uint64_t filled = drawn_ ? std::min(cells_, cells) : 0;
        if (!drawn_ || cells != filled) {
            screen::writeAt(
                screen, trackRow, trackColumn + static_cast<int>(filled), 14, 1,
                std::string_view(fullTrack.data(), static_cast<std::size_t>(cells - filled)));
        }
        if (!drawn_ || archivePercent != archivePercent_) {
            constexpr std::string_view ofArchive = "% of Archiv complete";
            length = appendDecimal(text, archivePercent);
            ofArchive.copy(text + length, ofArchive.size());
            length += ofArchive.size();
            writeLine(18, 13, 15, std::string_view(text, length), shownArchive_, !drawn_);
        } else {
            // Where writing the unchanged line would leave them.
            platform::VideoMemory& video = screen.pc.video();
            video.setColors(15, 1);
            if (video.cursorRow() != 19 || video.cursorColumn() != 1) {
                video.locate(19, 1);
            }
        }
        drawn_ = true;
        percent_ = percent;
        cells_ = cells;
        archivePercent_ = archivePercent;
    }
    // Writes the decimal digits of `value` at `out`; gives how many.
    static std::size_t appendDecimal(char* out, std::uint64_t value) {
        if (value < 10) {  // the percentages: one to three digits
            out[0] = static_cast<char>('0' + value);
            return 1;
        }
        if (value < 100) {
            out[0] = static_cast<char>('0' + value / 10);
            out[1] = static_cast<char>('0' + value % 10);
            return 2;
        }
        char digits[20];
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = digits[count - 1 - i];
        }
        return count;
    }

    Installer& installer_;
    const std::uint32_t archiveLength_;  // as openArchive gave it
    bool drawn_ = false;
    std::uint64_t percent_ = 0;
    std::uint64_t cells_ = 0;
    std::uint64_t archivePercent_ = 0;
    ShownText shownPercent_;
    ShownText shownArchive_;
    // From these on a value may change: below both, a step shows the same.
    std::uint64_t nextEntryChange_ = 0;
    std::uint64_t nextArchiveChange_ = 0;
    // The entry's two, for the percentage and the bar.
    std::uint64_t nextPercentChange_ = 0;
    std::uint64_t nextCellChange_ = 0;
};

// The box of one entry: frame, title and entry line. `line` is where the
// texts are put together; kept from entry to entry, it is allocated once.
void drawEntryBox(Installer& installer, std::string_view archiveName,
                  const archive::EntryHeader& header, std::string& line) {
    screen::Screen& screen = installer.screen;
    screen::drawFramedBox(screen, boxTop, boxLeft, boxBottom, boxRight, boxBackground);
    line.assign("[Archiv ").append(archiveName).append("]");
    screen::writeAt(screen, boxTop, 13, 0, 1, line);
    screen::writeAt(screen, boxTop, 14, 10, 1, std::string_view(line).substr(1, line.size() - 2));
    line.assign("Extracting ")
        .append(header.fileName)
        .append("(")
        .append(header.shownSize())
        .append(")");
    screen::writeAt(screen, 16, 13, 15, 1, line);
}

// What a header that is no entry says about the rest of the archive.
EarlyEnd earlyEndOf(archive::HeaderResult result) {
    switch (result) {
        case archive::HeaderResult::corrupt:
            return EarlyEnd::damaged;
        case archive::HeaderResult::readFailed:
            return EarlyEnd::unreadable;
        case archive::HeaderResult::cutShort:
            return EarlyEnd::headerCutShort;
        case archive::HeaderResult::entry:
        case archive::HeaderResult::endOfArchive:
            break;
    }
    return EarlyEnd::none;
}

}  // namespace

bool isKernelArchive(std::string_view archiveName) {
    constexpr std::string_view kernel = "velins";
    if (archiveName.size() < kernel.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kernel.size(); ++i) {
        char c = archiveName[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != kernel[i]) {
            return false;
        }
    }
    return true;
}

void installPacket(Installer& installer, std::string_view archiveName) {
    InstallReport& report = installer.report;
    const std::size_t failedBefore = report.failedFiles.size();
    std::size_t entries = 0;
    // Every file operation of the unpacking goes through the failure rule,
    // which records each failure; the reader skips it and goes on. Output
    // writes are not pushed to the host one by one, which would cost a host
    // call per byte of an entry's tail; a failed write still shows at a later
    // write or at the close, and is skipped there.
    RuledFiles& files = installer.files;
    archive::PacketArchive packet(files, archive::FailurePolicy::skipAndGoOn);
    // Whether the packet fell short of being installed whole: it could not be
    // opened or read to its end, is damaged or cut short, or an entry of it
    // was skipped for its name.
    bool incomplete = false;
    // The packet's outcome, made anew (a name listed twice is installed twice).
    const auto setOutcome = [&](PacketResult result) -> PacketOutcome& {
        PacketOutcome& entry = report.packet(std::string(archiveName));
        PacketOutcome outcome;
        outcome.name = std::move(entry.name);
        outcome.selected = entry.selected;
        outcome.result = result;
        outcome.incomplete = incomplete;
        entry = std::move(outcome);
        return entry;
    };
    // The outcome of an archive whose entries were read: how many, the files
    // of the installation that could not be written meanwhile, and what
    // ended the reading early.
    const auto setUnpacked = [&](EarlyEnd earlyEnd) -> PacketOutcome& {
        PacketOutcome& entry = setOutcome(PacketResult::unpacked);
        entry.entries = entries;
        entry.failedFiles.assign(
            report.failedFiles.begin() + static_cast<std::ptrdiff_t>(failedBefore),
            report.failedFiles.end());
        entry.earlyEnd = earlyEnd;
        return entry;
    };

    if (archive::openArchive(packet, archiveName) == 0) {
        const platform::DosError openError = packet.openError;
        if (openError != platform::DosError::none &&
            openError != platform::DosError::fileNotFound) {
            // It exists but could not be opened: its length is unknown, so
            // it is left in place rather than deleted as empty.
            archive::closeArchive(packet);
            incomplete = true;
            setOutcome(PacketResult::notOpened);
            return;
        }
        incomplete = openError == platform::DosError::fileNotFound;
        const platform::DosError deleteError = archive::discardEmptyArchive(packet, archiveName);
        setOutcome(openError == platform::DosError::fileNotFound ? PacketResult::notFound
                   : deleteError == platform::DosError::none     ? PacketResult::emptyRemoved
                                                                 : PacketResult::emptyNotRemoved);
        return;
    }

    const bool addOn = !isKernelArchive(archiveName);
    if (addOn) {
        registerPacket(installer, archiveName);
    }

    ProgressDisplay progress(installer, packet.lengthBytes);
    archive::EntryHeader header;
    std::string boxLine;
    std::string outputPath;  // kept, as boxLine, so that it is allocated once
    for (;;) {
        mouse::mouseHide(installer.mouse);
        const archive::HeaderResult result = archive::readEntryHeader(packet, header);
        if (result != archive::HeaderResult::entry) {
            // The end, or a header that could not be read, is cut short or
            // holds a size the format cannot hold: nothing after it can be
            // read as entries.
            if (result == archive::HeaderResult::cutShort) {
                installer.failures.cutShort(archiveName, archiveName, header.presentBytes,
                                            archive::headerBytes);
            }
            incomplete = incomplete || result != archive::HeaderResult::endOfArchive;
            archive::closeArchive(packet);
            setUnpacked(earlyEndOf(result));
            return;
        }

        drawEntryBox(installer, archiveName, header, boxLine);
        ++entries;

        // A file that cannot be created is skipped: the data are still read,
        // and dropped.
        outputPath.assign(installer.targetPath).append("\\").append(header.fileName);
        archive::EntryOutput output;
        const platform::DosError createError =
            archive::createEntryOutput(packet, header, outputPath, output);
        incomplete = incomplete || createError == platform::DosError::invalidName;

        // A name that can never be a file is not entered as a program: it
        // was not unpacked, and its commas or quotes would break the list.
        if (addOn && isProgramFile(header.fileName) &&
            createError != platform::DosError::invalidName) {
            const std::string_view fileName = header.fileName;
            recordProgramFile(installer, archiveName, fileName.substr(0, fileName.find('.')),
                              fileName);
        }

        screen::writeAt(installer.screen, trackRow, trackColumn, 7, 1,
                        std::string_view(emptyTrack.data(), emptyTrack.size()));
        mouse::mouseShow(installer.mouse);

        progress.startEntry();
        // Under skipAndGoOn the copy never stops for a failure: the rule has
        // recorded each one. Only a cut archive is the reader's own finding.
        const archive::CopyResult copy = archive::copyEntryBytes(
            packet, header, output, archive::installerBlockThreshold, progress);
        // A read that failed (and was skipped) left the entry's file short.
        incomplete = incomplete || packet.readError != platform::DosError::none;
        if (copy.cutShort) {
            incomplete = true;
            installer.failures.cutShort(archiveName, outputPath, copy.copiedBytes, header.size);
        }

        if (archive::archiveEnded(packet)) {
            archive::closeArchive(packet);
            PacketOutcome& outcome =
                setUnpacked(copy.cutShort ? EarlyEnd::entryCutShort : EarlyEnd::none);
            if (copy.cutShort) {
                outcome.cutEntry = header.fileName;
                outcome.cutPresentBytes = copy.copiedBytes;
                outcome.cutWholeBytes = header.size;
            }
            return;
        }
    }
}

}  // namespace installer
