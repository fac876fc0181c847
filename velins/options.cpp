// The velins command line: the options and the help text.
#include "velins/options.h"

#include <sstream>

namespace velins {

namespace {
constexpr const char* programName = "velins";
}  // namespace

std::string usageText() {
    const std::string name = programName;
    std::ostringstream text;
    text << "Usage: " << name << " [--drive X=DIR]... [--cwd-file FILE] [--save-answers FILE]\n"
         << "       " << name << " [--drive X=DIR]... [--cwd-file FILE] --headless --script FILE\n"
         << "       " << name << " [--drive X=DIR]... [--cwd-file FILE] --unattended FILE\n"
         << "       " << name << " --help | --version\n"
         << "\n"
         << name
         << " installs VELOR v3.00 from the packet archives (*.vpk) of the current folder.\n"
         << "It runs full-screen in the terminal on an emulated PC with an 80 x 25 colour\n"
         << "text screen; the terminal's mouse and keyboard are its mouse and keyboard.\n"
         << "\n"
         << "Options:\n"
         << "  --drive X=DIR      map DOS drive X: (A to Z) onto the host folder DIR\n"
         << "                     (repeatable; wins over VELINS_DRIVE_X)\n"
         << "  --cwd-file FILE    at the end, write the host folder of the final DOS\n"
         << "                     directory to FILE (for a shell to change into it)\n"
         << "  --headless         run without a terminal, in virtual time, fed by --script\n"
         << "  --script FILE      the script of a headless run\n"
         << "  --unattended FILE  install without a person, from the answer file FILE;\n"
         << "                     prints one line per packet and a summary\n"
         << "  --save-answers FILE  at the end of a run that reached the finish screen,\n"
         << "                     write its answers to FILE as an answer file\n"
         << "  --help             show this text\n"
         << "  --version          show the version\n"
         << "\n"
         << "Drives: like a DOS emulator's mount, each drive letter stands for a host\n"
         << "folder. Drive C: is $XDG_DATA_HOME/velins/drive_c (~/.local/share/velins/drive_c\n"
         << "when XDG_DATA_HOME is unset), created on first use, unless it is set otherwise;\n"
         << "other letters are unmapped unless set. A mapped folder must exist. The host's\n"
         << "current folder is the program's current directory at the start.\n"
         << "\n"
         << "Environment:\n"
         << "  VELINS_DRIVE_A .. VELINS_DRIVE_Z=DIR   map a drive letter onto a host folder\n"
         << "  VELINS_LOG=FILE    log every failure the installer skips to FILE\n"
         << "  XDG_DATA_HOME      where the default drive C: folder lives\n"
         << "\n"
         << "Headless scripts: one command per line, # starts a comment, texts in quotes:\n"
         << "  wait \"TEXT\"                 until TEXT shows on the screen (600 s at most)\n"
         << "  click ROW COL [left|right|both]   press on a cell, release once read\n"
         << "  move ROW COL | press left|right|both | release\n"
         << "  key NAME                    Enter Esc Backspace Tab Up Down Left Right\n"
         << "                              Home End PgUp PgDn Ins Del F1..F12\n"
         << "  type \"TEXT\"                 type the characters of TEXT\n"
         << "  frames N                    let N display frames (1/70 s) pass\n"
         << "  dump FILE                   write the screen as text, colours, pointer\n"
         << "                              (an SVG picture when FILE ends in .svg)\n"
         << "  date YYYY-MM-DD             from here on DOS gives this date (default: today)\n"
         << "\n"
         << "Answer files: one key = value line each, lines starting with # are comments,\n"
         << "keys in any case, each at most once:\n"
         << "  target = DIR                the target directory as typed (C:\\velor)\n"
         << "  packets = NAME, NAME ... | all   archives of the current folder to install\n"
         << "                              (commas or blanks; default: the kernel only)\n"
         << "  kernel = yes|no             keep the kernel packet selected (yes)\n"
         << "  autostart = yes|no          add VELOR to C:\\autoexec.bat (no)\n"
         << "\n"
         << "Exit status: 0 normal end, 2 bad usage, bad answer file or no terminal,\n"
         << "3 headless script failed, 4 an unattended installation could not write\n"
         << "every file (VELINS_LOG names them), 130 interrupted.\n";
    return text.str();
}

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // --name VALUE or --name=VALUE
        auto value = [&](const std::string& name, std::string& out) {
            if (argument == name) {
                if (i + 1 >= argc) {
                    error = name + " needs a value";
                    return false;
                }
                out = argv[++i];
                return true;
            }
            out = argument.substr(name.size() + 1);
            return true;
        };
        auto is = [&](const std::string& name) {
            return argument == name || argument.rfind(name + "=", 0) == 0;
        };
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--headless") {
            options.headless = true;
        } else if (is("--script")) {
            if (!value("--script", options.script)) {
                return false;
            }
        } else if (is("--unattended")) {
            if (!value("--unattended", options.unattended)) {
                return false;
            }
        } else if (is("--save-answers")) {
            if (!value("--save-answers", options.saveAnswers)) {
                return false;
            }
        } else if (is("--cwd-file")) {
            if (!value("--cwd-file", options.cwdFile)) {
                return false;
            }
        } else if (is("--drive")) {
            std::string mapping;
            if (!value("--drive", mapping)) {
                return false;
            }
            const char letter = mapping.empty() ? '\0' : mapping[0];
            const bool isLetter =
                (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
            if (!isLetter || mapping.size() < 3 || mapping[1] != '=') {
                error = "--drive needs X=DIR with a drive letter A to Z, not '" + mapping + "'";
                return false;
            }
            options.drives.emplace_back(static_cast<char>(letter & ~0x20), mapping.substr(2));
        } else {
            error = "unknown option '" + argument + "'";
            return false;
        }
    }
    if (options.headless && options.script.empty()) {
        error = "--headless needs --script FILE";
        return false;
    }
    if (!options.unattended.empty() && (options.headless || !options.script.empty())) {
        error = "--unattended cannot be combined with --headless or --script";
        return false;
    }
    if (!options.headless && !options.script.empty()) {
        error = "--script needs --headless";
        return false;
    }
    return true;
}

}  // namespace velins
