// The velins command line: the options and the help text.
#include "velins/options.h"

#include <sstream>

#include <string_view>
#include <vector>
#include "platform/host/command_line.h"

namespace velins {

namespace {
// Turns argv into a filled Options or a one-line reason for refusing it, and builds the help text.
// parseOptions has the platform parser split the arguments by the optionSpecs table, stores each
// option through its OptionId, then hands the operands to checkModeOptions and ends with the rules
// for headless, unattended and DOSBox runs. These rules run once the whole line is read, so the
// order in which options were typed does not matter to them. They take an empty string for "not
// given", which works because an empty value is refused before it is stored.
constexpr const char* programName = "velins";
}  // namespace

// The text is written out by hand and takes nothing from optionSpecs, so a new option has to be
// described here as well. The exit statuses near the end state a second time what outcomeStatus
// and removeStatus return; change them together. Some places spell the program's name out, such as
// the drive_c path, and do not follow a change of programName.
std::string usageText() {
    const std::string name = programName;
    std::ostringstream text;
    text << "Usage: " << name << " [OPTION]...\n"
         << "       " << name << " [OPTION]... --headless --script FILE\n"
         << "       " << name << " [OPTION]... --unattended FILE\n"
         << "       " << name << " [OPTION]... --verify TARGET [PACKET]...\n"
         << "       " << name << " [OPTION]... --remove TARGET PACKET...\n"
         << "       " << name << " -h | --help | --version\n"
         << "\n"
         << name << " installs VELOR v3.00 from the packet archives (*.vpk) of the\n"
         << "current folder (or of --packets DIR). It runs full-screen in the terminal\n"
         << "on an emulated PC with an 80 x 25 colour text screen; the terminal's mouse\n"
         << "and keyboard are its mouse and keyboard.\n"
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
         << "                     write its answers to FILE as an answer file (the\n"
         << "                     packets chosen by name)\n"
         << "  --dosbox-conf FILE  once the installation has run, write a DOSBox\n"
         << "                     configuration that mounts the drives and runs\n"
         << "                     C:\\autoexec.bat, for DOSBox to start what was installed;\n"
         << "                     DOSBox closes when C:\\autoexec.bat has run\n"
         << "  --dosbox-stay      (with --dosbox-conf) leave DOSBox at the DOS prompt\n"
         << "                     when C:\\autoexec.bat has run\n"
         << "  --verify TARGET    check the installation in the DOS directory TARGET\n"
         << "                     against the packet archives, file by file: the PACKETs\n"
         << "                     named, or the kernel and every add-on of vel.dat whose\n"
         << "                     archive is there; reads only\n"
         << "  --remove TARGET    take the add-on PACKETs out of TARGET: delete their files\n"
         << "                     that are as installed (a changed file, and one another\n"
         << "                     packet of the installation brings, are kept), their\n"
         << "                     program lists and their vel.dat records\n"
         << "  --json             (with --unattended, --verify, --remove) print one JSON\n"
         << "                     object instead of the lines\n"
         << "  -h, --help         show this text\n"
         << "  --version          show the version\n"
         << "Long options may be shortened to any unique prefix; -- ends the options.\n"
         << "A value may not be empty. The files of --cwd-file, --save-answers and\n"
         << "--dosbox-conf must be in an existing folder and not be folders themselves;\n"
         << "the name of --dosbox-conf may hold no control character.\n"
         << "\n"
         << "Drives: like a DOS emulator's mount, each drive letter stands for a host\n"
         << "folder. Drive C: is $XDG_DATA_HOME/velins/drive_c\n"
         << "(~/.local/share/velins/drive_c when XDG_DATA_HOME is unset), created on\n"
         << "first use, unless it is set otherwise; other letters are unmapped unless\n"
         << "set. A mapped folder must exist.\n"
         << "\n"
         << "Mouse keys: without a mouse, press F12 in the full screen to steer the\n"
         << "pointer with the keyboard: Tab and Shift-Tab move it to the next and the\n"
         << "previous label or list line, the arrow keys one cell (with Shift 4 rows or\n"
         << "8 columns), Space clicks the left button; F12 again turns them off.\n"
         << "\n"
         << "Environment:\n"
         << "  VELINS_DRIVE_A .. VELINS_DRIVE_Z=DIR   map a drive letter onto a host folder\n"
         << "  VELINS_LOG=FILE    log every failure the installer skips to FILE (appended;\n"
         << "                     a regular file, else velins ends at once with status 2)\n"
         << "  XDG_DATA_HOME      where the default drive C: folder lives\n"
         << "  NO_COLOR           when set and not empty, the picture has no colours\n"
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
         << "  2    bad usage, a bad answer file (also a target on an unmapped drive or\n"
         << "       without the folder to make it in), a VELINS_LOG that cannot be\n"
         << "       opened, or no terminal\n"
         << "  3    a headless script failed (a screen never came)\n"
         << "  4    installed incompletely (VELINS_LOG names what failed), no packet\n"
         << "       archive found, or what was to be written for the host (standard\n"
         << "       output, --cwd-file, --save-answers, --dosbox-conf) could not be\n"
         << "       written\n"
         << "  128+N  as a shell shows it: ended by signal N (Ctrl-C gives 128+2); the\n"
         << "         files are closed, the terminal given back and the summary so\n"
         << "         far printed, then velins dies of the signal. A second signal\n"
         << "         within a second waits for that; a later one ends it at once\n"
         << "  with --verify and --remove: 0 every file as installed (removing: deleted or\n"
         << "       kept for another packet), 4 a file changed or missing (removing: a\n"
         << "       changed file kept, or something not deleted), 2 refused\n";
    return text.str();
}

namespace {

// An id ties a row of optionSpecs to its case in parseOptions. The values count up from 1, so
// --packets is 2 and --version 14. No two rows may share one, since parseOptions finds the row
// again by its id.
enum OptionId {
    driveOption = 1,
    packetsOption,
    cwdFileOption,
    headlessOption,
    scriptOption,
    unattendedOption,
    saveAnswersOption,
    dosboxConfOption,
    dosboxStayOption,
    verifyOption,
    removeOption,
    jsonOption,
    helpOption,
    versionOption,
};

// Every option, in the order --help lists them.
constexpr platform::OptionSpec optionSpecs[] = {
    {"drive", 0, true, driveOption},
    {"packets", 0, true, packetsOption},
    {"cwd-file", 0, true, cwdFileOption},
    {"headless", 0, false, headlessOption},
    {"script", 0, true, scriptOption},
    {"unattended", 0, true, unattendedOption},
    {"save-answers", 0, true, saveAnswersOption},
    {"dosbox-conf", 0, true, dosboxConfOption},
    {"dosbox-stay", 0, false, dosboxStayOption},
    {"verify", 0, true, verifyOption},
    {"remove", 0, true, removeOption},
    {"json", 0, false, jsonOption},
    {"help", 'h', false, helpOption},
    {"version", 0, false, versionOption},
};

// The rules of --verify, --remove and --json: operands only for the first
// two, which go with no option of an installation run.
bool checkModeOptions(Options& options, const std::vector<std::string>& operands,
                      std::string& error) {
    const bool verifying = !options.verify.empty();
    const bool removing = !options.remove.empty();
    // Reads --remove also when neither mode is given, so it may be used only where one of the two
    // is known to be set, as in the check of combinations below.
    const char* mode = verifying ? "--verify" : "--remove";
    // In an installation run a stray word is refused, not ignored: velins C:\velor ends with
    // "unexpected argument 'C:\velor'". Of several operands the first is named.
    if (!verifying && !removing && !operands.empty()) {
        error = "unexpected argument '" + operands.front() +
                "' (only --verify and --remove take PACKETs)";
        return false;
    }
    // Tested before the other combinations, whose message names one mode: with both targets given,
    // mode would say --verify and hide the other.
    if (verifying && removing) {
        error = "--verify and --remove cannot be combined";
        return false;
    }
    // Beside a mode, --drive, --packets and --json stay allowed. --dosbox-stay is not in this
    // list, yet --verify T --dosbox-stay still fails: without --dosbox-conf it runs into the last
    // check of parseOptions, and with it into this one.
    if ((verifying || removing) &&
        (options.headless || !options.script.empty() || !options.unattended.empty() ||
         !options.saveAnswers.empty() || !options.dosboxConf.empty() || !options.cwdFile.empty())) {
        error = std::string(mode) +
                " cannot be combined with --headless, --script, --unattended, --save-answers,"
                " --dosbox-conf or --cwd-file";
        return false;
    }
    // --verify may come without operands and then has a default choice of packets. A removal has
    // none: what is to be deleted must be named.
    if (removing && operands.empty()) {
        error = "--remove needs the PACKETs to take out";
        return false;
    }
    if (options.json && !verifying && !removing && options.unattended.empty()) {
        error = "--json needs --unattended, --verify or --remove";
        return false;
    }
    // The operands are kept as typed; whether such an archive exists is found out later, for a
    // removal by removePackets. In an installation run the list is empty by now.
    options.targetPackets = operands;
    return true;
}

}  // namespace

// Stops at the first mistake. By then options may hold the values read so far, so they are not to
// be used after false. The struct is filled, not reset: a flag or value whose option is absent
// stays as the caller passed it, so it should come in with its defaults.
bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    // Leaves out argv[0]. With argc 0 both ends are argv and the list is empty, where argv + 1
    // would lie beyond the end of the range.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    platform::ParsedCommandLine parsed;
    if (!platform::parseCommandLine(args, optionSpecs, parsed, error)) {
        return false;
    }
    for (const platform::GivenOption& given : parsed.options) {
        const std::string& value = given.argument;
        // An empty value names nothing: "--cwd-file=" is a mistake, not a
        // way to leave the option out.
        for (const platform::OptionSpec& spec : optionSpecs) {
            // The row is looked up for the option's full name and for whether a value is due at
            // all; a flag such as --headless takes none and must pass. --script= gives "option
            // '--script' requires a non-empty argument".
            if (spec.id == given.id && spec.takesArgument && value.empty()) {
                error =
                    std::string("option '--") + spec.longName + "' requires a non-empty argument";
                return false;
            }
        }
        switch (given.id) {
            case driveOption: {
                const char letter = value.empty() ? '\0' : value[0];
                const bool isLetter =
                    (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
                // The size is tested before value[1] is read, and 3 is the least that leaves a
                // folder after the equals sign. C=. passes; C= is too short, and C:=/dos fails
                // because its second character is a colon.
                if (!isLetter || value.size() < 3 || value[1] != '=') {
                    error = "--drive needs X=DIR with a drive letter A to Z, not '" + value + "'";
                    return false;
                }
                // Clearing bit 0x20 turns a small ASCII letter into its capital, c (0x63) into C
                // (0x43), and leaves a capital alone. That holds for letters, which the test above
                // has made sure of. c=/games is stored as C and /games. Pairs are added in the
                // order typed, and a letter given twice stays in the list twice.
                options.drives.emplace_back(static_cast<char>(letter & ~0x20), value.substr(2));
                break;
            }
            case packetsOption:
                // This and the other single values are overwritten, not collected: of two
                // --packets in the parsed list the later one counts.
                options.packets = value;
                break;
            case cwdFileOption:
                options.cwdFile = value;
                break;
            case headlessOption:
                options.headless = true;
                break;
            case scriptOption:
                options.script = value;
                break;
            case unattendedOption:
                options.unattended = value;
                break;
            case saveAnswersOption:
                options.saveAnswers = value;
                break;
            case dosboxConfOption:
                options.dosboxConf = value;
                break;
            case dosboxStayOption:
                options.dosboxStay = true;
                break;
            case verifyOption:
            case removeOption:
                if (value.empty()) {
                    error = std::string(given.id == verifyOption ? "--verify" : "--remove") +
                            " needs a TARGET directory such as C:\\velor";
                    return false;
                }
                (given.id == verifyOption ? options.verify : options.remove) = value;
                break;
            case jsonOption:
                options.json = true;
                break;
            case helpOption:
                options.help = true;
                break;
            case versionOption:
                options.version = true;
                break;
            // Each id of the table has its case above. One without a case would be dropped here
            // with no message, so a new option needs a case besides its row.
            default:
                break;
        }
    }
    // Needs all fields at once, so it waits for the end of the loop. It is the first of the rules:
    // --verify T --headless is told that the two cannot be combined, not that --script is missing.
    if (!checkModeOptions(options, parsed.operands, error)) {
        return false;
    }
    if (options.headless && options.script.empty()) {
        error = "--headless needs --script FILE";
        return false;
    }
    // Comes before the check that --script needs --headless, so that --unattended A --script S is
    // told of the conflict itself and not sent to add --headless, which would be refused as well.
    if (!options.unattended.empty() && (options.headless || !options.script.empty())) {
        error = "--unattended cannot be combined with --headless or --script";
        return false;
    }
    // --headless without --script was refused above, so past this check the two are either both
    // given or both absent.
    if (!options.headless && !options.script.empty()) {
        error = "--script needs --headless";
        return false;
    }
    // The flag changes what the written configuration does at its end, so without a file to write
    // it has nothing to act on.
    if (options.dosboxStay && options.dosboxConf.empty()) {
        error = "--dosbox-stay needs --dosbox-conf FILE";
        return false;
    }
    return true;
}

}  // namespace velins
