// The velins program's command line: its options, checked before anything
// runs, and the help text that describes them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velins {

struct Options {
    bool help = false;
    bool version = false;
    bool headless = false;
    std::string script;                                // --script FILE
    std::vector<std::pair<char, std::string>> drives;  // --drive X=DIR, letters upper case
    std::string cwdFile;                               // --cwd-file FILE
    std::string unattended;                            // --unattended FILE: the answer file
    std::string saveAnswers;                           // --save-answers FILE
    std::string packets;                               // --packets DIR ("": the current folder)
    std::string dosboxConf;                            // --dosbox-conf FILE
    bool dosboxStay = false;                           // --dosbox-stay
    // The modes on an installation, and JSON in place of the outcome lines.
    std::string verify;                      // --verify TARGET
    std::string remove;                      // --remove TARGET
    std::vector<std::string> targetPackets;  // the PACKET operands of --verify and --remove
    bool json = false;                       // --json
};

// Reads the command line (argv[0] is the program); false with a one-line
// reason for an unknown, ambiguous or incomplete option, an argument, or a
// combination that cannot be. `--` ends the options; long options may be
// shortened to a unique prefix.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);

// The --help text.
std::string usageText();

}  // namespace velins
