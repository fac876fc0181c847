// The installer's screen layout in one table: where each screen's bracketed
// labels stand, the texts that tell its screens apart, the packet list's
// rows and the limits of the directory field and the list. The installer
// draws and tests its clicks from here, and the unattended host program
// clicks and waits by the same table.
#pragma once

#include <cstddef>
#include <string_view>

#include "screen/text_field.h"

namespace installer::layout {

// A label as drawn: its text at a 1-based screen row and column. A click
// hits it when the pointer's 0-based cell lies on its row and within its
// columns (the label's row and columns less one).
struct Label {
    std::string_view text;
    int row = 0;
    int column = 0;

    constexpr int lastColumn() const { return column + static_cast<int>(text.size()) - 1; }
    constexpr int pointerRow() const { return row - 1; }
    constexpr int firstPointerColumn() const { return column - 1; }
    constexpr int lastPointerColumn() const { return lastColumn() - 1; }
};

// The column where every dialog text starts.
inline constexpr int textColumn = 12;
// Blanks between the two labels of a two-choice line.
inline constexpr int labelGap = 24;

// --- terms screen --------------------------------------------------------------
inline constexpr std::string_view termsHeading = "Willkommen zur VELOR v3.00 Installation";
inline constexpr Label acceptLabel{"[AKZEPTIEREN]", 16, textColumn};
inline constexpr Label declineLabel{
    "[ABLEHNEN]", 16, textColumn + static_cast<int>(acceptLabel.text.size()) + labelGap};
// --- decline screen ------------------------------------------------------------
inline constexpr std::string_view declineHeading = "Sie haben die Bedingungen abgelehnt";
inline constexpr Label declineOkLabel{"[OK]", 16, textColumn};
// --- directory dialog ----------------------------------------------------------
inline constexpr std::string_view directoryHeading = "Wohin soll VELOR installiert werden ?";
inline constexpr std::string_view directoryPrompt = "Geben Sie bitte Laufwerk und Pfad ein !";
inline constexpr std::string_view defaultTarget = "C:\\velor";
// The most characters the directory field takes by typing.
inline constexpr std::size_t targetFieldCharacters = screen::textFieldMaxLength;
// --- invalid-directory message -------------------------------------------------
inline constexpr std::string_view invalidHeading = "Ung\x81ltiges Verzeichnis eingegeben !";
inline constexpr Label invalidOkLabel{"[OK]", 9, textColumn};
// --- confirmation --------------------------------------------------------------
inline constexpr std::string_view confirmHeading = "Ist folgender Pfad richtig ?";
inline constexpr Label confirmYesLabel{"[JA]", 9, textColumn};
inline constexpr Label confirmNoLabel{
    "[NEIN]", 9, textColumn + static_cast<int>(confirmYesLabel.text.size()) + labelGap};
// --- packet selection ----------------------------------------------------------
inline constexpr std::string_view scanningText = "Scanning for VELOR Packets";
inline constexpr std::string_view selectionHeading = "Please select Packets to install";
inline constexpr std::string_view kernelPacketName = "VELINS.VPK";
// The most archives the list shows; the scan reads one name more.
inline constexpr int maxListedPackets = 1000;
inline constexpr int listLines = 13;
inline constexpr int firstListRow = 8;
inline constexpr int listNameColumn = 13;
// The columns of a list line that take a click (1-based).
inline constexpr int firstListClickColumn = 12;
inline constexpr int lastListClickColumn = 66;
inline constexpr Label installLabel{"[Install]", 22, 13};
inline constexpr Label scrollUpLabel{"[\x18]", 22, 28};
inline constexpr Label scrollDownLabel{"[\x19]", 22, 34};
inline constexpr std::string_view kernelWarningHeading = "ACHTUNG !";
// --- autostart question --------------------------------------------------------
inline constexpr std::string_view autostartHeading = "Soll VELOR automatisch starten ?";
inline constexpr Label autostartYesLabel{"[JA]", 14, textColumn};
inline constexpr Label autostartNoLabel{
    "[NEIN]", 14, textColumn + static_cast<int>(autostartYesLabel.text.size()) + labelGap};
// --- finish screen -------------------------------------------------------------
inline constexpr std::string_view finishHeading = "Installation fertig !";
inline constexpr Label finishOkLabel{"[OK]", 10, textColumn};

// The label regions as the click tests take them.
static_assert(acceptLabel.pointerRow() == 15 && acceptLabel.firstPointerColumn() == 11 &&
              acceptLabel.lastPointerColumn() == 23);
static_assert(declineLabel.firstPointerColumn() == 48 && declineLabel.lastPointerColumn() == 57);
static_assert(confirmNoLabel.firstPointerColumn() == 39 &&
              confirmNoLabel.lastPointerColumn() == 44);
static_assert(installLabel.firstPointerColumn() == 12 && installLabel.lastPointerColumn() == 20);
static_assert(scrollUpLabel.firstPointerColumn() == 27 &&
              scrollDownLabel.lastPointerColumn() == 35);

}  // namespace installer::layout
