// Test support for the screen kit and the mouse service: the virtual-time
// front end and the region pictures.
#include "tests/kit/kit_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "platform/dos/cp437.h"

namespace kit_test {

void TestFrontEnd::advanceTo(std::uint64_t time) {
    if (time <= now_) {
        return;
    }
    // A retrace ends where the next frame begins.
    const std::uint64_t endedRetraces =
        platform::FrameTiming::frameAt(time) - platform::FrameTiming::frameAt(now_);
    now_ = time;
    if (machine_ != nullptr) {
        for (std::uint64_t i = 0; i < endedRetraces; ++i) {
            frames.push_back(machine_->video().page(0));
        }
    }
}

void TestFrontEnd::waitUntil(std::uint64_t time) {
    advanceTo(time);
}

void TestFrontEnd::poll(platform::PollKind kind) {
    if (machine_ == nullptr) {
        return;
    }
    if (quietWhen && !quietWhen(*machine_)) {
        std::string page;
        for (const platform::Cell& cell : machine_->video().page(0)) {
            page += static_cast<char>(cell.character);
        }
        seenPolls.push_back(SeenPoll{kind, machine_->mouse().visibility(), std::move(page)});
    }
    switch (kind) {
        case platform::PollKind::keyboardRead:
            ++keyboardPolls;
            videoVersionAtKeyPolls.push_back(machine_->video().version());
            if (keys.empty()) {
                if (++idleKeyboardPolls_ > idleKeyboardPollLimit) {
                    std::fprintf(stderr, "test front end: the program keeps reading keys\n");
                    std::_Exit(90);
                }
            } else {
                if (keys.front().has_value()) {
                    machine_->keyboard().push(*keys.front());
                }
                keys.pop_front();
            }
            break;
        case platform::PollKind::mouseRead:
            if (mouseInputs.empty()) {
                if (++idleMousePolls_ > idleMousePollLimit) {
                    std::fprintf(stderr, "test front end: the program keeps reading the mouse\n");
                    std::_Exit(91);
                }
            } else {
                machine_->mouse().moveToCell(mouseInputs.front().row, mouseInputs.front().column);
                machine_->mouse().setButtons(mouseInputs.front().buttons);
                mouseInputs.pop_front();
            }
            break;
        case platform::PollKind::statusPort:
            ++statusPolls;
            break;
        case platform::PollKind::other:
            break;
    }
}

// The callback runs before the flush, so that what it writes to stderr gets out before the process
// ends.
void TestFrontEnd::stop(platform::ProgramEnd& /*end*/) {
    if (onEnd) {
        onEnd();
    }
    std::fflush(stderr);
}

// The members are built in the order of their declaration, each from those before it. The front
// end comes first and can learn of the machine only here; until then its polls do nothing.
KitRun::KitRun()
    : machine(platform::DriveTable{}, ".", frontEnd), mouse(machine), screen(machine, mouse) {
    frontEnd.attach(machine);
    mouse::buildInterruptStub(mouse);
}

void KitRun::fillWithDots() {
    machine.video().setColors(7, 0);
    for (int row = 1; row <= platform::screenRows; ++row) {
        machine.video().writeText(row, 1, std::string(platform::screenColumns, '.'));
    }
}

void KitRun::typeKeys(std::string_view text) {
    for (char c : text) {
        // The cast keeps bytes above 127 as they are where char is signed.
        frontEnd.keys.push_back(platform::Key{static_cast<std::uint8_t>(c), 0});
    }
}

void KitRun::typeExtended(std::uint8_t scanCode) {
    // A character of 0 marks an extended key, and the second value tells which one.
    frontEnd.keys.push_back(platform::Key{0, scanCode});
}

// Rows and columns count from 1, so row 2 column 1 is the cell right after the first row. Callers
// must stay on the page, as the range isn't checked here.
platform::Cell cellAt(const platform::Page& page, int row, int column) {
    return page[static_cast<std::size_t>((row - 1) * platform::screenColumns + (column - 1))];
}

std::string pictureChars(const platform::Page& page, int top, int left, int rows, int columns) {
    std::string out;
    for (int row = top; row < top + rows; ++row) {
        std::string cp437;
        for (int column = left; column < left + columns; ++column) {
            cp437 += static_cast<char>(cellAt(page, row, column).character);
        }
        // Converted a row at a time. One character may take several UTF-8 bytes, so a byte offset
        // in the result is not a column.
        out += platform::cp437ToUtf8(cp437) + '\n';
    }
    return out;
}

std::string pictureColors(const platform::Page& page, int top, int left, int rows, int columns,
                          const Legend& legend) {
    std::string out;
    for (int row = top; row < top + rows; ++row) {
        for (int column = left; column < left + columns; ++column) {
            char letter = '?';
            for (const auto& [name, attribute] : legend) {
                // The first match wins: if two letters share an attribute, the earlier one in the
                // legend is shown.
                if (cellAt(page, row, column).attribute == attribute) {
                    letter = name;
                    break;
                }
            }
            out += letter;
        }
        out += '\n';
    }
    return out;
}

std::string lines(const std::vector<std::string>& rows) {
    std::string out;
    for (const std::string& row : rows) {
        out += row + '\n';
    }
    return out;
}

std::string pageDifference(const platform::Page& actual, const platform::Page& expected) {
    for (int row = 1; row <= platform::screenRows; ++row) {
        for (int column = 1; column <= platform::screenColumns; ++column) {
            // Compares character and attribute, so a change of colour alone counts as a
            // difference.
            if (cellAt(actual, row, column) != cellAt(expected, row, column)) {
                return "row " + std::to_string(row) + " column " + std::to_string(column);
            }
        }
    }
    return "";
}

bool rowIsBlank(const platform::Page& page, int row, std::uint8_t attribute) {
    for (int column = 1; column <= platform::screenColumns; ++column) {
        // Only the character 0x20 counts as a blank; a 0 byte fails even though it looks the same
        // on the screen.
        if (cellAt(page, row, column) != platform::Cell{0x20, attribute}) {
            return false;
        }
    }
    return true;
}

}  // namespace kit_test
