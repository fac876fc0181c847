// Packet discovery and selection: the directory search, the scan of the
// current directory for *.vpk archives and the scrollable selection list.
#include <algorithm>
#include <string>

#include "installer/installer.h"

namespace installer {
namespace {

constexpr int listBackground = 1;
constexpr int listLines = layout::listLines;
constexpr int firstListRow = layout::firstListRow;
constexpr char escKey = '\x1B';
constexpr std::string_view kernelName = layout::kernelPacketName;
constexpr std::string_view installText = "install";
constexpr std::string_view noStatusText = "       ";

// `text` padded with blanks on the right, or cut, to exactly `width` characters.
std::string fitted(std::string_view text, std::size_t width) {
    std::string field(text.substr(0, width));
    field.resize(width, ' ');
    return field;
}

PacketSlot& slot(Installer& installer, int index) {
    return installer.packetList[static_cast<std::size_t>(index)];
}

void write(Installer& installer, int row, int column, int foreground, int background,
           std::string_view text) {
    screen::writeAt(installer.screen, row, column, foreground, background, text);
}

// What the scan searches the current directory for.
constexpr std::string_view packetPattern = "*.vpk";

// The name a search found: the name field up to its first NUL byte.
std::string nameField(const platform::FoundFile& found) {
    return found.name.substr(0, found.name.find('\0'));
}

// The scan's loop after its first name: `next(i)` gives the name of slot i,
// taken while the name before it was not empty and fewer than 1000 are
// listed. Gives the number of listed names (the slot at that index holds
// the name after them, "" unless there are more than 1000).
template <typename NextName>
int collectNames(const std::string& first, NextName next) {
    int i = 0;
    bool named = !first.empty();
    while (named && i < maxListedPackets) {
        ++i;
        named = !next(i).empty();
    }
    return i;
}

// Size of the named file, taken by opening it for byte access, asking its
// length and closing it; 0 when it cannot be opened (the skip is recorded)
// or there is no name.
std::int32_t measuredLength(Installer& installer, std::string_view name) {
    // The free slot after the list has no name, and the open of no name
    // fails: that is the scan's normal course, not a failure of the
    // installation, so it is neither tried on the host nor recorded.
    if (name.empty()) {
        return 0;
    }
    RuledFiles& files = installer.files;
    const Ruled<platform::FileHandle> handle = files.openByteAccess(name);
    if (handle.failed()) {
        return 0;  // the measuring is skipped; the open's failure is recorded
    }
    const std::uint32_t sizeBytes = files.length(handle.value).value;
    static_cast<void>(files.close(handle.value));
    // The slot holds a signed 32-bit length; DOS files stay below 2 GiB.
    return static_cast<std::int32_t>(
        std::min<std::uint32_t>(sizeBytes, static_cast<std::uint32_t>(INT32_MAX)));
}

// The scan: fills PacketList and packetCount. False when no archive was found
// (after the no-packets message).
bool scanPackets(Installer& installer) {
    mouse::mouseHide(installer.mouse);
    screen::paintDesktop(installer.screen, 1, 25);
    screen::openWindow(installer.screen, 5, 10, 7, 68, 3);
    write(installer, 6, 26, 15, 3, layout::scanningText);
    mouse::mouseShow(installer.mouse);

    slot(installer, 0).name = findFile(installer, packetPattern, platform::attributeDirectory);
    slot(installer, 0).selected = 0;
    if (slot(installer, 0).name.empty()) {
        screen::openWindow(installer.screen, 5, 10, 7, 68, 4);
        write(installer, 6, 26, 15, 4, "    No Packets found !    ");
        screen::waitRetraces(installer.screen, 100);
        return false;
    }
    const int i = collectNames(slot(installer, 0).name, [&](int index) {
        slot(installer, index).name = findFile(installer, "", platform::attributeDirectory);
        slot(installer, index).selected = 0;
        return slot(installer, index).name;
    });
    installer.packetCount = i;
    // The slot after the list is measured too: it holds the 1001st name when
    // there are more archives than the list shows.
    for (int j = 0; j <= installer.packetCount; ++j) {
        PacketSlot& entry = slot(installer, j);
        entry.length = measuredLength(installer, entry.name);
        if (isKernelPacketName(entry.name)) {
            entry.selected = 1;
        }
    }
    return true;
}

void drawSeparator(Installer& installer, int row) {
    write(installer, row, 10, 9, listBackground, "\xC3");
    write(installer, row, 68, 11, listBackground, "\xB4");
    write(installer, row, 11, 7, listBackground, std::string(57, '\xC4'));
}

void drawSelectionWindow(Installer& installer) {
    screen::openWindow(installer.screen, 5, 10, 23, 68, listBackground);
    write(installer, 6, 24, 14, listBackground, layout::selectionHeading);
    drawSeparator(installer, 7);
    drawSeparator(installer, 21);
    // The button row: [Install], then the up and down arrows at their columns.
    std::string buttons(layout::installLabel.text);
    buttons.resize(
        static_cast<std::size_t>(layout::scrollUpLabel.column - layout::installLabel.column), ' ');
    buttons += layout::scrollUpLabel.text;
    buttons.resize(
        static_cast<std::size_t>(layout::scrollDownLabel.column - layout::installLabel.column),
        ' ');
    buttons += layout::scrollDownLabel.text;
    write(installer, layout::installLabel.row, layout::installLabel.column, 15, listBackground,
          buttons);
}

void drawPacketLines(Installer& installer, int firstVisible) {
    mouse::mouseHide(installer.mouse);
    for (int k = 0; k < listLines; ++k) {
        const PacketSlot& entry = slot(installer, firstVisible + k);
        const int row = firstListRow + k;
        write(installer, row, layout::listNameColumn, 15, listBackground, fitted(entry.name, 12));
        const bool named = !entry.name.empty();
        const std::string_view status = entry.selected == 1 && named ? installText : noStatusText;
        if (named) {
            const std::string length = "(" + std::to_string(entry.length) + ")";
            write(installer, row, 25, 14, listBackground, fitted(length, 10));
        }
        write(installer, row, 40, 11, listBackground, status);
    }
    mouse::mouseShow(installer.mouse);
}

// Shown before the kernel packet is deselected; restores the screen it covered.
void kernelWarning(Installer& installer) {
    platform::VideoMemory& video = installer.pc.video();
    mouse::mouseHide(installer.mouse);
    video.copyPage(0, 1);
    screen::openWindow(installer.screen, 10, 3, 14, 77, 4);
    write(installer, 11, 36, 14, 4, layout::kernelWarningHeading);
    write(installer, 12, 12, 15, 4, "Entfernen Sie das Kernel nur, wenn Sie VELOR v3.00 schon");
    write(installer, 13, 10, 15, 4, "einmal in das angegebene Ziel-Verzeichnis installiert haben.");
    mouse::mouseShow(installer.mouse);
    mouse::waitLeftClick(installer.mouse);
    mouse::mouseHide(installer.mouse);
    video.copyPage(1, 0);
    mouse::mouseShow(installer.mouse);
}

// Tells the host which packets the list shows and which were chosen.
void reportSelection(Installer& installer) {
    InstallReport& report = installer.report;
    report.selectionMade = true;
    report.packets.clear();
    for (int i = 0; i < installer.packetCount; ++i) {
        const PacketSlot& entry = slot(installer, i);
        PacketOutcome& listed = report.packets.emplace_back();
        listed.name = entry.name;
        listed.selected = entry.selected == 1;
    }
}

// Polls the mouse and the keyboard until the left button alone is down; Esc
// ends the program.
void waitForListClick(Installer& installer) {
    do {
        mouse::mouseRead(installer.mouse);
        const std::string key = installer.pc.readKey();
        if (key.size() == 1 && key[0] == escKey) {
            screen::exitWipe(installer.screen);
        }
    } while (installer.mouse.state().buttons != 1);
}

// The selection list's wait loop; returns after "[Install]".
void runSelectionList(Installer& installer) {
    int firstVisible = 0;
    drawPacketLines(installer, firstVisible);
    mouse::mouseShow(installer.mouse);
    for (;;) {
        waitForListClick(installer);
        const mouse::PointerCell cell = mouse::pointerCell(installer.mouse.state());
        const int cx = cell.column;
        const int cy = cell.row;
        const auto on = [&](const layout::Label& label) {
            return cy == label.pointerRow() && cx >= label.firstPointerColumn() &&
                   cx <= label.lastPointerColumn();
        };
        if (on(layout::installLabel)) {
            mouse::waitButtonsReleased(installer.mouse);
            reportSelection(installer);
            return;
        }
        if (on(layout::scrollUpLabel) && firstVisible > 0) {
            --firstVisible;
            drawPacketLines(installer, firstVisible);
            screen::waitRetraces(installer.screen, 6);
            continue;
        }
        if (on(layout::scrollDownLabel) && firstVisible + listLines < installer.packetCount) {
            ++firstVisible;
            drawPacketLines(installer, firstVisible);
            screen::waitRetraces(installer.screen, 6);
            continue;
        }
        if (cx >= layout::firstListClickColumn - 1 && cx <= layout::lastListClickColumn - 1 &&
            cy >= firstListRow - 1 && cy <= firstListRow + listLines - 2) {
            PacketSlot& entry = slot(installer, cy - (firstListRow - 1) + firstVisible);
            if (!entry.name.empty()) {
                if (isKernelPacketName(entry.name) && entry.selected == 1) {
                    kernelWarning(installer);
                }
                entry.selected = static_cast<std::int16_t>(1 - entry.selected);
                drawPacketLines(installer, firstVisible);
                mouse::waitButtonsReleased(installer.mouse);
            }
        }
    }
}

}  // namespace

bool isKernelPacketName(std::string_view name) {
    while (!name.empty() && name.back() == ' ') {
        name.remove_suffix(1);
    }
    if (name.size() != kernelName.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper != kernelName[i]) {
            return false;
        }
    }
    return true;
}

std::string findFile(Installer& installer, std::string_view pattern, int attribute) {
    // The search buffer is installed anew for every call; the DOS services
    // keep the search position between find-first and find-next.
    platform::FoundFile& buffer = installer.searchBuffer;
    RuledFiles& files = installer.files;
    const Ruled<bool> found =
        pattern.empty() ? files.findNext(buffer)
                        : files.findFirst(pattern, static_cast<std::uint8_t>(attribute), buffer);
    if (!found.value) {
        // The end of the search, or a failure the rule has recorded: then
        // the list may lack archives, and the host is told.
        if (found.failed()) {
            installer.report.searchFailed = true;
        }
        return "";
    }
    return nameField(buffer);
}

std::vector<std::string> listedPacketNames(platform::DosFiles& files) {
    std::vector<std::string> names;
    platform::FoundFile buffer;
    const auto nameOf = [&](platform::DosError error) {
        return error == platform::DosError::none ? nameField(buffer) : std::string();
    };
    const std::string first =
        nameOf(files.findFirst(packetPattern, platform::attributeDirectory, buffer));
    if (first.empty()) {
        return names;
    }
    names.push_back(first);
    const int listed = collectNames(first, [&](int) {
        names.push_back(nameOf(files.findNext(buffer)));
        return names.back();
    });
    names.resize(static_cast<std::size_t>(listed));
    return names;
}

void selectPackets(Installer& installer) {
    if (!scanPackets(installer)) {
        reportSelection(installer);  // an empty list
        return;
    }
    screen::waitRetraces(installer.screen, 30);
    mouse::mouseHide(installer.mouse);
    drawSelectionWindow(installer);
    runSelectionList(installer);
}

}  // namespace installer
