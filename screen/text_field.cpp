// The one-line text entry field: typing at the end, Backspace, Enter to finish
// and Esc to end the program, in a box centred on rows 16 to 18.
#include "screen/text_field.h"

#include <string>

namespace screen {
namespace {

// Edits the caller's string one key at a time, changing it only at its end. editTextField applies
// a key after the redraw check, so an edit is drawn by redrawBox on a later pass, when readKey
// gives an empty result or a plain key other than Enter.
constexpr char enterKey = '\x0D';
constexpr char backspaceKey = '\x08';
constexpr char tabKey = '\x09';
constexpr char escKey = '\x1B';

constexpr int boxTopRow = 16;
constexpr int boxTextRow = 17;
constexpr int boxBottomRow = 18;
constexpr int frameForeground = 15;
constexpr int textForeground = 10;
constexpr int boxBackground = 3;

void redrawBox(Screen& screen, const std::string& text) {
    mouse::mouseHide(screen.mouse);
    // Repainting the three rows removes the old box, which a narrower one would not cover after a
    // Backspace.
    paintDesktop(screen, boxTopRow, boxBottomRow);
    const int boxColumn = textFieldBoxColumn(text.size());
    // One blank on each side of the text: 60 characters make a box 64 wide, columns 9 to 72.
    const int inner = static_cast<int>(text.size()) + 2;
    const auto edge = std::string(static_cast<std::size_t>(inner), static_cast<char>(0xC4));
    const auto blanks = std::string(static_cast<std::size_t>(inner), ' ');
    const std::string side(1, static_cast<char>(0xB3));
    writeAt(screen, boxTopRow, boxColumn, frameForeground, boxBackground,
            static_cast<char>(0xDA) + edge + static_cast<char>(0xBF));
    writeAt(screen, boxTextRow, boxColumn, frameForeground, boxBackground, side + blanks + side);
    writeAt(screen, boxBottomRow, boxColumn, frameForeground, boxBackground,
            static_cast<char>(0xC0) + edge + static_cast<char>(0xD9));
    writeAt(screen, boxTextRow, boxColumn + 2, textForeground, boxBackground, text);
    mouse::mouseShow(screen.mouse);
}

}  // namespace

// Halves go to the even column, so lengths 5, 6 and 7 all give 36 (from 36.5, 36 and 35.5).
int textFieldBoxColumn(std::size_t length) {
    return roundHalfEven(39.0 - static_cast<double>(length) / 2.0);
}

void editTextField(Screen& screen, std::string& text) {
    mouse::mouseShow(screen.mouse);
    mouse::mouseShow(screen.mouse);
    mouse::mouseHide(screen.mouse);
    // Esc can never stay in the text, so the first pass always draws.
    std::string displayed(1, escKey);
    for (;;) {
        const std::string key = screen.pc.readKey();
        if (key.size() >= 2) {
            continue;  // extended keys are not used
        }
        if (key.size() == 1 && key[0] == enterKey) {
            return;
        }
        if (text != displayed) {
            redrawBox(screen, text);
            displayed = text;
        }
        // An empty result has done its work once the box is up to date.
        if (key.size() != 1) {
            continue;
        }
        const char c = key[0];
        // On an empty text Backspace falls through, and the next test keeps it from being
        // appended.
        if (c == backspaceKey && !text.empty()) {
            text.pop_back();
            continue;
        }
        // A text passed in at or above the limit is not cut; it only refuses more characters.
        if (c != tabKey && c != backspaceKey && c != escKey && text.size() < textFieldMaxLength) {
            text += c;
        }
        if (c == escKey) {
            // Does not return, so the loop needs no exit here.
            exitWipe(screen);
        }
    }
}

}  // namespace screen
