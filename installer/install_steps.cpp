// The seven installation steps under one progress screen, the five data files
// they write into the target directory, and the autostart block.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "installer/installer.h"
#include "installer/registry.h"

namespace installer {
namespace {

// Runs the installation behind one progress window and, as a separate call made after a [JA]
// answer, appends the autostart lines to C:\autoexec.bat. A loop over the step labels redraws the
// label and track, then does that step's work: the directory first, then the data files inside it,
// then the selected packets through installPacket. Small helpers build each file's lines in memory
// and RuledFiles writes them. Target path, packet list and failure rule come from the shared
// Installer, so directoryDialog and selectPackets must have run before. The loop checks no step's
// result, and a failed step does not hold up the next.
constexpr std::array<std::string_view, 7> stepLabels = {
    "Erstelle Verzeichnisse", "Erstelle pfad.dat",  "Erstelle vel.dat",     "Erstelle maus.dat",
    "Erstelle desktop.dat",   "Erstelle vorma.dat", "Entpacke Komponenten",
};

// The label stands on the same row as the seven-cell track, which fills columns 12 to 18.
constexpr int labelRow = 9;
constexpr int labelColumn = 28;

// The 38 lines of vorma.dat; lines 26 and 27 hold grave accents (60h).
constexpr std::array<std::string_view, 38> vormaLines = {
    "/////////",
    "/U/////U/",
    "//T///T//",
    "///S/S///",
    "////R////",
    "///S/S///",
    "//T///T//",
    "/U/////U/",
    "////O////",
    "////O////",
    "////O////",
    "////O////",
    "/////////",
    "/Y///////",
    "/Y///////",
    "/Z///////",
    "/ZY[_ace/",
    "/[///////",
    "/[///////",
    "/]/]]]]]/",
    "/]/]/]///",
    "/^/^/^///",
    "/^/^/^^//",
    "/_//_//_/",
    "/_///////",
    "\x2F\x60\x2F\x60\x60\x60\x60\x60\x2F",  // line 26
    "\x2F\x60\x2F\x60\x2F\x60\x2F\x60\x2F",  // line 27
    "/a/a/a/a/",
    "/a/a///a/",
    "/b/b///b/",
    "/b///////",
    "/c/ccccc/",
    "/c//c////",
    "/d///d///",
    "/d//d////",
    "/e/eeeee/",
    "/e///////",
    "/////////",
};

constexpr std::size_t desktopLineCount = 30;

// Adds the separator itself, relying on withoutTrailingBackslash having run: C:\velor gives
// C:\velor\pfad.dat.
std::string inTarget(const Installer& installer, std::string_view name) {
    return installer.targetPath + "\\" + std::string(name);
}

// For the target C:\velor the first line reads "C:\velor","",0 with the quotes as part of the
// file's text.
std::vector<std::string> pfadLines(const Installer& installer) {
    return {"\"" + installer.targetPath + "\",\"\",0", "1,0,14,3,11,12,4"};
}

std::vector<std::string> freeVelDatLines() {
    // Default-made records stand for free ones, so changing RegistryRecord's defaults also changes
    // what a new vel.dat holds.
    const std::vector<registry::RegistryRecord> records(registry::velDatRecords);
    return registry::recordLines(records);
}

std::vector<std::string> mausLines() {
    return {mouse::interruptStubText.begin(), mouse::interruptStubText.end()};
}

std::vector<std::string> desktopLines() {
    return std::vector<std::string>(desktopLineCount, "0,0,0,0,\"\"");
}

std::vector<std::string> vormaFileLines() {
    // The iterator pair picks the range constructor, which makes a std::string of each view; views
    // do not convert to strings implicitly.
    return {vormaLines.begin(), vormaLines.end()};
}

void createTargetDirectory(Installer& installer) {
    platform::VideoMemory& video = installer.pc.video();
    video.locate(1, 1);
    video.setColors(7, 0);
    const std::string command = "MD " + installer.targetPath;
    const int status = installer.pc.runCommand(command);
    // MD of a directory that exists fails (a reinstall, or a target typed
    // as an existing folder): the step has what it is for, and the failure
    // is not recorded. Any other failure is.
    if (status != 0 && (status != static_cast<int>(platform::DosError::accessDenied) ||
                        installer.files.files().checkDirectory(installer.targetPath) !=
                            platform::DosError::none)) {
        installer.failures.skip(Operation::command, command,
                                static_cast<platform::DosError>(status));
    }
    screen::paintDesktop(installer.screen, 1, 1);
}

// vel.dat gets its free records only when it is missing or empty. Under the
// registry lock: another installer into the same directory may be entering
// a packet into it at this moment.
void createVelDat(Installer& installer, RuledFiles& files) {
    const std::string path = inTarget(installer, velDatName);
    const registry::RegistryLock lock(installer, files);
    if (lock.interrupted()) {
        lock.leftUnwritten(path);
        return;
    }
    const Ruled<platform::FileHandle> handle = files.openByteAccess(path);
    const Ruled<std::uint32_t> length = files.length(handle.value);
    const platform::DosError closeError = files.close(handle.value);
    // A vel.dat that could not be measured may hold records: it is not emptied.
    if (length.value > 0 || handle.failed() || length.failed() ||
        closeError != platform::DosError::none) {
        return;
    }
    files.replaceTextFile(path, freeVelDatLines());
}

void unpackSelectedPackets(Installer& installer) {
    mouse::MouseService& mouse = installer.mouse;
    mouse::mouseHide(mouse);
    // The same rows, columns and background as the box installPacket draws for each entry; change
    // them together.
    screen::openWindow(installer.screen, 15, 10, 20, 60, 1);
    mouse::mouseShow(mouse);
    mouse::mouseShow(mouse);
    // The slot after the listed packets is taken too: it holds the 1001st
    // archive when there are more than 1000.
    const int lastSlot = std::clamp(installer.packetCount, 0, maxListedPackets);
    // The upper bound is inclusive: with 3 packets slots 0 to 3 are tested, and with 1000 or more
    // the last index is 1000, the end of the 1001-slot array. A slot never filled keeps selected
    // at 0 and is passed over.
    for (int i = 0; i <= lastSlot; ++i) {
        const PacketSlot& slot = installer.packetList[static_cast<std::size_t>(i)];
        if (slot.selected == 1) {
            mouse::mouseShow(mouse);
            // The name goes in as a view of the slot's own string, so the packet list must not
            // change while the packet is being installed.
            installPacket(installer, slot.name);
            mouse::mouseShow(mouse);
        }
    }
    mouse::mouseShow(mouse);
    mouse::mouseShow(mouse);
}

// `value` in decimal, at least `width` characters wide with zeros after the
// sign (12 in 4 is "0012", -5 in 4 is "-005").
std::string zeroPadded(int value, std::size_t width) {
    const bool negative = value < 0;
    std::string digits = std::to_string(negative ? -static_cast<long long>(value) : value);
    const std::size_t length = digits.size() + (negative ? 1 : 0);
    if (length < width) {
        digits.insert(0, width - length, '0');
    }
    return negative ? "-" + digits : digits;
}

// mm-dd-yyyy.
std::string dateText(const platform::DosDate& date) {
    return zeroPadded(date.month, 2) + "-" + zeroPadded(date.day, 2) + "-" +
           zeroPadded(date.year, 4);
}

// Whether the byte before the append position of an autoexec.bat opened for
// appending is there and is not LF. Reading it moves the position, which is
// put back; when the byte cannot be read, nothing is added (false).
bool endsInsideALine(RuledFiles& files, platform::FileHandle handle) {
    const Ruled<std::uint32_t> position = files.seek(handle, platform::SeekOrigin::current, 0);
    if (position.failed() || position.value == 0) {
        return false;
    }
    if (files.seek(handle, platform::SeekOrigin::current, -1).failed()) {
        return false;
    }
    std::uint8_t byte = 0;
    const Ruled<std::size_t> got = files.read(handle, std::span<std::uint8_t>(&byte, 1));
    if (got.failed() || got.value != 1) {
        // The block must still start where the append rule put it.
        static_cast<void>(files.seek(handle, platform::SeekOrigin::start,
                                     static_cast<std::int32_t>(position.value)));
        return false;
    }
    return byte != '\n';
}

}  // namespace

void runInstallSteps(Installer& installer) {
    screen::Screen& screen = installer.screen;
    mouse::MouseService& mouse = installer.mouse;
    RuledFiles& files = installer.files;

    mouse::mouseHide(mouse);
    screen::paintDesktop(screen, 1, 25);
    screen::openWindow(screen, 5, 10, 10, 60, 3);
    screen::writeAt(screen, 6, 12, 10, 3, "Installation - Bitte warten !");
    screen::writeAt(screen, 7, 12, 10, 3, std::string(41, '-'));
    screen::writeAt(screen, 9, 12, 7, 3, std::string(7, static_cast<char>(0xB0)));
    mouse::mouseShow(mouse);

    std::string_view label;
    for (int n = 1; n <= static_cast<int>(stepLabels.size()); ++n) {
        mouse::mouseHide(mouse);
        screen::writeAt(screen, labelRow, labelColumn, 15, 3, std::string(label.size(), ' '));
        label = stepLabels[static_cast<std::size_t>(n - 1)];
        screen::writeAt(screen, labelRow, labelColumn, 15, 3, label);
        screen::writeAt(screen, labelRow, 11 + n, 14, 3, std::string(1, static_cast<char>(0xDB)));
        installer.pc.video().setColors(1, 1);
        installer.pc.video().locate(1, 1);
        mouse::mouseShow(mouse);

        switch (n) {
            case 1:
                createTargetDirectory(installer);
                break;
            case 2:
                files.writeTextFile(inTarget(installer, pfadDatName), pfadLines(installer));
                break;
            case 3:
                createVelDat(installer, files);
                break;
            case 4:
                files.writeTextFile(inTarget(installer, mausDatName), mausLines());
                break;
            case 5:
                files.writeTextFile(inTarget(installer, desktopDatName), desktopLines());
                break;
            case 6:
                files.writeTextFile(inTarget(installer, vormaDatName), vormaFileLines());
                break;
            default:
                unpackSelectedPackets(installer);
                break;
        }
    }
}

void appendAutostartBlock(Installer& installer) {
    RuledFiles& files = installer.files;
    const std::string& target = installer.targetPath;
    // Each line's failure is recorded; the block goes on as far as it can.
    const auto line = [&](platform::FileHandle handle, const std::string& text) {
        static_cast<void>(files.write(handle, text + "\r\n"));
    };

    const platform::FileHandle handle = files.openAppend("C:\\autoexec.bat").value;
    // A last line without its line end would have the block's first line
    // joined to it.
    if (handle != platform::noHandle && endsInsideALine(files, handle)) {
        static_cast<void>(files.write(handle, "\r\n"));
    }
    // The date is taken anew for each line that shows it.
    line(handle, "rem ***** " + dateText(installer.pc.date()) + " *********");
    line(handle, "@echo VELOR Autostart " + dateText(installer.pc.date()));
    line(handle, "@echo ----------------" + std::string(dateText(installer.pc.date()).size(), '-'));
    line(handle, target.substr(0, 2));
    line(handle, "cd\\" + (target.size() > 3 ? target.substr(3) : std::string()));
    line(handle, target + "\\velor.exe");
    line(handle, "rem *****************************");
    static_cast<void>(files.close(handle));
}

}  // namespace installer
