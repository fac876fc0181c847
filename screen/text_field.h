// The one-line text entry field, centred on rows 16 to 18.
#pragma once

#include <string>

#include "screen/screen.h"

namespace screen {

inline constexpr std::size_t textFieldMaxLength = 60;

// Edits `text` in place in a box centred on rows 16 to 18 until Enter: typing
// appends (up to 60 characters), Backspace removes the last character, Tab and
// extended keys are ignored. Esc ends the program through exitWipe.
void editTextField(Screen& screen, std::string& text);

// Box column b and text column t for a text of n characters (t = b + 2).
int textFieldBoxColumn(std::size_t length);

}  // namespace screen
