// The velins command line: the options and the help text.
#include "velins/options.h"

#include <getopt.h>

#include <sstream>
#include <string_view>
#include <vector>

namespace velins {

namespace {
constexpr const char* programName = "velins";
}  // namespace

std::string usageText() {
    const std::string name = programName;
    std::ostringstream text;
    text << "Usage: " << name << " [OPTION]...\n"
         << "       " << name << " [OPTION]... --headless --script FILE\n"
         << "       " << name << " [OPTION]... --unattended FILE\n"
         << "       " << name << " -h | --help | --version\n"
         << "\n"
         << name << " installs VELOR v3.00 from the packet archives (*.vpk) of the current folder\n"
         << "(or of --packets DIR)."
         << " It runs full-screen in the terminal on an emulated PC with an\n"
         << "80 x 25 colour text screen; the terminal's mouse and keyboard are its mouse\n"
         << "and keyboard.\n"
         << "\n"
         << "Options:\n"
         << "  --drive X=DIR      map DOS drive X: (A to Z) onto the host folder DIR\n"
         << "                     (repeatable; wins over VELINS_DRIVE_X)\n"
         << "  --packets DIR      the folder that holds the packet archives; it is the\n"
         << "                     program's current directory at the start (default: .)\n"
         << "  --cwd-file FILE    at the end, write the host folder of the final DOS\n"
         << "                     directory to FILE (for a shell to change into it)\n"
         << "  --headless         run without a terminal, in virtual time, fed by --script\n"
         << "  --script FILE      the script of a headless run\n"
         << "  --unattended FILE  install without a person, from the answer file FILE;\n"
         << "                     prints one line per packet and a summary\n"
         << "  --save-answers FILE  at the end of a run that reached the finish screen,\n"
         << "                     write its answers to FILE as an answer file\n"
         << "  --dosbox-conf FILE  once the installation has run, write a DOSBox\n"
         << "                     configuration that mounts the drives and runs\n"
         << "                     C:\\autoexec.bat, for DOSBox to start what was installed\n"
         << "  -h, --help         show this text\n"
         << "  --version          show the version\n"
         << "Long options may be shortened to any unique prefix; -- ends the options.\n"
         << "\n"
         << "Drives: like a DOS emulator's mount, each drive letter stands for a host\n"
         << "folder. Drive C: is $XDG_DATA_HOME/velins/drive_c (~/.local/share/velins/drive_c\n"
         << "when XDG_DATA_HOME is unset), created on first use, unless it is set otherwise;\n"
         << "other letters are unmapped unless set. A mapped folder must exist.\n"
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
         << "Exit status: the same in every mode\n"
         << "  0    installed: every file of the installation written completely\n"
         << "  1    nothing installed, by the user's choice (terms declined, Esc)\n"
         << "  2    bad usage, a bad answer file, or no terminal\n"
         << "  3    a headless script failed (a screen never came)\n"
         << "  4    installed incompletely (VELINS_LOG names what failed), or what was\n"
         << "       to be written for the host (standard output, --cwd-file,\n"
         << "       --save-answers, --dosbox-conf) could not be written\n"
         << "  128+N  ended by signal N (Ctrl-C and SIGINT give 128+2)\n";
    return text.str();
}

namespace {

struct LongOption {
    const char* name;
    bool takesValue;
};

// Every long option, in the order --help lists them.
constexpr LongOption longOptions[] = {
    {"drive", true},  {"packets", true},    {"cwd-file", true},     {"headless", false},
    {"script", true}, {"unattended", true}, {"save-answers", true}, {"dosbox-conf", true},
    {"help", false},  {"version", false},
};

// Why getopt refused the option at `argument`: unknown, ambiguous among
// several long options, or missing its value.
std::string refusal(const std::string& argument, bool missingValue) {
    if (missingValue) {
        return "option '" + argument + "' requires an argument";
    }
    if (argument.rfind("--", 0) != 0) {
        return "invalid option '" + argument + "'";
    }
    const std::string name = argument.substr(2, argument.find('=') - 2);
    int matches = 0;
    for (const LongOption& option : longOptions) {
        matches += std::string_view(option.name).rfind(name, 0) == 0 ? 1 : 0;
    }
    if (matches > 1) {
        return "option '" + argument + "' is ambiguous";
    }
    return "unrecognized option '" + argument + "'";
}

}  // namespace

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    // Each long option gives its own value, so that getopt can tell an
    // abbreviation shared by two options (--s) from a unique one.
    constexpr int firstLongValue = 0x100;
    std::vector<option> table;
    for (const LongOption& entry : longOptions) {
        table.push_back(option{entry.name, entry.takesValue ? required_argument : no_argument,
                               nullptr, firstLongValue + static_cast<int>(table.size())});
    }
    table.push_back(option{nullptr, 0, nullptr, 0});
    opterr = 0;  // the messages are ours, with the program's name
    optind = 0;  // a fresh scan (also of GNU getopt's own state)
    for (;;) {
        const int found = getopt_long(argc, argv, ":h", table.data(), nullptr);
        if (found == -1) {
            break;
        }
        if (found == '?' || found == ':') {
            const std::string argument = optopt > 0 && optopt < firstLongValue
                                             ? std::string("-") + static_cast<char>(optopt)
                                             : argv[optind - 1];
            error = refusal(argument, found == ':');
            return false;
        }
        if (found == 'h') {
            options.help = true;
            continue;
        }
        const std::string name = longOptions[found - firstLongValue].name;
        const std::string value = optarg != nullptr ? optarg : "";
        if (name == "drive") {
            const char letter = value.empty() ? '\0' : value[0];
            const bool isLetter =
                (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
            if (!isLetter || value.size() < 3 || value[1] != '=') {
                error = "--drive needs X=DIR with a drive letter A to Z, not '" + value + "'";
                return false;
            }
            options.drives.emplace_back(static_cast<char>(letter & ~0x20), value.substr(2));
        } else if (name == "packets") {
            options.packets = value;
        } else if (name == "cwd-file") {
            options.cwdFile = value;
        } else if (name == "headless") {
            options.headless = true;
        } else if (name == "script") {
            options.script = value;
        } else if (name == "unattended") {
            options.unattended = value;
        } else if (name == "save-answers") {
            options.saveAnswers = value;
        } else if (name == "dosbox-conf") {
            options.dosboxConf = value;
        } else if (name == "help") {
            options.help = true;
        } else if (name == "version") {
            options.version = true;
        }
    }
    if (optind < argc) {
        error = std::string("unexpected argument '") + argv[optind] + "' (velins takes none)";
        return false;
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
