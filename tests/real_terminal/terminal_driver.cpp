// A small DOS program on the terminal front end, for the tmux tests and the
// idle-CPU bench: a framed box in colours, the pointer shown, keys and mouse
// echoed on screen, Esc ends it. It ends through the end path the programs
// have, dying of the signal that ended it.
//   terminal_driver [--late | --fatal | --stall FILE]
//     --late: read no key until one second after the first one came (lets a
//             paste pile up)
//     --fatal: the first key ends the run with a fatal error
//     --stall: the first key shows "Stalling", then makes it work for 30
//              seconds without a device call (as a program stuck in long
//              work); then it goes on. FILE is made as the stall begins, so
//              that a test knows when it may send its signals
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/frontend/end_signals.h"
#include "platform/frontend/terminal.h"
#include "platform/machine/machine.h"
#include "platform/machine/process_end.h"
#include "tests/support/text.h"

namespace {

using platform::Machine;
using platform::Registers;
using testsupport::hexBytes;
using testsupport::padded;

void mouseCall(Machine& machine, std::uint16_t ax, std::uint16_t cx = 0, std::uint16_t dx = 0) {
    Registers registers;
    registers.ax = ax;
    registers.cx = cx;
    registers.dx = dx;
    machine.mouseInterrupt(registers);
}

void drawScreen(Machine& machine) {
    platform::VideoMemory& video = machine.video();
    video.setColors(15, 1);
    video.clear();
    video.setColors(0, 7);
    video.writeText(1, 1, padded(" Terminal test", 80));
    // A double-line box in yellow on red, with German text (CP437 umlauts).
    video.setColors(14, 4);
    video.writeText(3, 10, "\xC9" + std::string(30, '\xCD') + "\xBB");
    video.writeText(4, 10,
                    "\xBA" +
                        padded(" Gr\x81\xE1"
                               "e aus K\x94ln \x84\x94\x81",
                               30) +
                        "\xBA");
    video.writeText(5, 10, "\xC8" + std::string(30, '\xCD') + "\xBC");
    // Shades and blocks, and the sixteen foregrounds and eight backgrounds.
    video.setColors(15, 1);
    video.writeText(7, 10, "\xB0\xB1\xB2\xDB\xDC\xDF\xDD\xDE");
    for (int colour = 0; colour < 16; ++colour) {
        video.setColors(colour, colour == 0 ? 7 : 0);
        video.writeText(8, 10 + colour, std::string(1, "0123456789ABCDEF"[colour]));
    }
    for (int colour = 0; colour < 8; ++colour) {
        video.setColors(15, colour);
        video.writeText(9, 10 + colour, std::string(1, static_cast<char>('0' + colour)));
    }
    video.setColors(7, 0);
    video.writeText(25, 1, "bottom row");
    video.writeText(25, 71, "row 25 end");
}

}  // namespace

int main(int argc, char** argv) {
    const bool late = argc > 1 && std::strcmp(argv[1], "--late") == 0;
    const bool fatal = argc > 1 && std::strcmp(argv[1], "--fatal") == 0;
    bool stall = argc > 2 && std::strcmp(argv[1], "--stall") == 0;
    const std::string stallFile = stall ? argv[2] : "";
    platform::TerminalFrontEnd frontEnd;
    std::string error;
    if (!frontEnd.start(error)) {
        std::fprintf(stderr, "terminal_driver: %s\n", error.c_str());
        return 1;
    }
    Machine machine(platform::DriveTable{}, ".", frontEnd);
    platform::ProcessEnd end("terminal_driver", machine.files(), frontEnd, {},
                             platform::dieOfEndSignal);
    machine.setEndPath(end);
    frontEnd.attach(machine);

    drawScreen(machine);
    mouseCall(machine, 7, 0, 639);
    mouseCall(machine, 8, 0, 198);
    mouseCall(machine, 1);

    std::string typed;
    int clicks = 0;
    int lastButtons = 0;
    Registers lastMouse{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    bool waitedLate = !late;
    for (;;) {
        if (!waitedLate && machine.keyboard().size() > 0) {
            // Let the rest of a paste arrive while nothing is read.
            for (int retrace = 0; retrace < 2 * 70; ++retrace) {
                machine.readPort(0x3DA);
            }
            waitedLate = true;
        }
        const std::string key = waitedLate ? machine.readKey() : std::string();
        if (key == "\x1b") {
            machine.exit(0);
        }
        if (fatal && !key.empty()) {
            machine.fatal("the driver was told to fail");
        }
        if (stall && !key.empty()) {
            stall = false;
            machine.video().writeText(15, 1, "Stalling");
            for (int retrace = 0; retrace < 10; ++retrace) {
                machine.readPort(0x3DA);  // shown before the stall
            }
            { std::ofstream mark(stallFile); }
            // Real time passes; signals only interrupt the sleeps.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (!key.empty()) {
            machine.video().setColors(15, 1);
            machine.video().writeText(12, 1, padded("Key: " + hexBytes(key), 40));
            if (key.size() == 1 && static_cast<unsigned char>(key[0]) >= 0x20) {
                typed += key;
            } else if (key == "\x08" && !typed.empty()) {
                typed.pop_back();
            }
            machine.video().writeText(13, 1, padded("Text: " + typed, 80));
        }
        Registers registers;
        registers.ax = 3;
        machine.mouseInterrupt(registers);
        if (registers.bx == 1 && lastButtons != 1) {
            ++clicks;
        }
        lastButtons = registers.bx;
        if (!(registers == lastMouse)) {
            lastMouse = registers;
            machine.video().setColors(15, 1);
            machine.video().writeText(
                14, 1,
                padded("Mouse: row " + std::to_string(registers.dx / 8 + 1) + " col " +
                           std::to_string(registers.cx / 8 + 1) + " buttons " +
                           std::to_string(registers.bx) + " clicks " + std::to_string(clicks),
                       60));
        }
    }
}
