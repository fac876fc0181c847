// The host runner: reads the host options, maps the drive letters onto host
// folders, builds the machine with the headless or the terminal front end,
// runs the program and reports the final DOS directory when it ends.
#include "platform/host/host_program.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/cp437.h"
#include "platform/frontend/headless.h"
#include "platform/frontend/terminal.h"
#include "platform/machine/machine.h"
#include "velins/unattended.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr int exitUsage = 2;
// An unattended installation that could not write every file.
constexpr int exitIncomplete = 4;

struct Options {
    bool help = false;
    bool version = false;
    bool headless = false;
    std::string script;
    std::vector<std::pair<char, std::string>> drives;
    std::string cwdFile;
    std::string unattended;   // the answer file
    std::string saveAnswers;  // where to write the answers at the end
};

std::string usage(const DosProgram& program) {
    const std::string name = program.name;
    std::ostringstream text;
    text << "Usage: " << name << " [--drive X=DIR]... [--cwd-file FILE] [--save-answers FILE]\n"
         << "       " << name << " [--drive X=DIR]... [--cwd-file FILE] --headless --script FILE\n"
         << "       " << name << " [--drive X=DIR]... [--cwd-file FILE] --unattended FILE\n"
         << "       " << name << " --help | --version\n"
         << "\n"
         << name << " " << program.summary << ".\n"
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

int usageError(const DosProgram& program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n%s", program.name, message.c_str(), usage(program).c_str());
    return exitUsage;
}

// Reads the options; false with a message for an unknown or incomplete one.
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

// An absolute, normalised folder name without a trailing separator.
std::string absoluteFolder(const std::string& folder) {
    std::error_code ignored;
    fs::path path = fs::absolute(fs::path(folder), ignored).lexically_normal();
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::optional<std::string> defaultDriveC(std::string& error) {
    fs::path base;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            const passwd* entry = getpwuid(getuid());
            home = entry != nullptr ? entry->pw_dir : nullptr;
        }
        if (home == nullptr) {
            error = "cannot find the home folder for drive C: (set VELINS_DRIVE_C)";
            return std::nullopt;
        }
        base = fs::path(home) / ".local" / "share";
    }
    const fs::path folder = base / "velins" / "drive_c";
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure) {
        error = "cannot create " + folder.string() + " for drive C: " + failure.message();
        return std::nullopt;
    }
    return absoluteFolder(folder.string());
}

// The drive table from the environment and the options (the options win).
bool buildDrives(const Options& options, DriveTable& drives, std::string& error) {
    std::array<std::string, 26> folders;
    for (int i = 0; i < 26; ++i) {
        const std::string variable = std::string("VELINS_DRIVE_") + static_cast<char>('A' + i);
        const char* value = std::getenv(variable.c_str());
        if (value != nullptr && value[0] != '\0') {
            folders[static_cast<std::size_t>(i)] = value;
        }
    }
    for (const auto& [letter, folder] : options.drives) {
        folders[static_cast<std::size_t>(letter - 'A')] = folder;
    }
    for (int i = 0; i < 26; ++i) {
        const char letter = static_cast<char>('A' + i);
        std::string folder = folders[static_cast<std::size_t>(i)];
        if (folder.empty()) {
            if (letter != 'C') {
                continue;
            }
            const auto driveC = defaultDriveC(error);
            if (!driveC) {
                return false;
            }
            folder = *driveC;
        }
        std::error_code failure;
        if (!fs::is_directory(folder, failure)) {
            error = std::string("drive ") + letter + ": " + folder + " is not an existing folder";
            return false;
        }
        drives.map(letter, absoluteFolder(folder));
    }
    return true;
}

// What the host does once the program has ended.
struct ClosingWork {
    const char* programName = "";
    Machine* machine = nullptr;
    char startDrive = 0;
    std::string startFolder;
    std::string cwdFile;
    bool unattended = false;  // print the packets and the summary instead
    std::string saveAnswers;
};

// The answers of a run that reached the finish screen, as an answer file.
void saveAnswers(const ClosingWork& work) {
    const ProgramReport& report = work.machine->report;
    if (work.saveAnswers.empty() || !report.finished) {
        return;
    }
    std::ofstream out(work.saveAnswers, std::ios::binary | std::ios::trunc);
    out << answerFileText(report);
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", work.programName, work.saveAnswers.c_str());
    }
}

void doClosingWork(int status, void* context) {
    auto& work = *static_cast<ClosingWork*>(context);
    if (work.machine == nullptr) {
        return;
    }
    saveAnswers(work);
    DosFiles& files = work.machine->files;
    const ProgramReport& report = work.machine->report;
    // A failed script has said why on stderr; its run has no outcome to show.
    const bool showOutcome = work.unattended && status != 3;
    if (showOutcome) {
        std::string hostFolder;
        if (files.hostPathOf(report.target, hostFolder) != DosError::none) {
            hostFolder = "no host folder";
        }
        std::fputs(unattendedOutput(report, work.programName, hostFolder).c_str(), stdout);
    }
    const std::string& folder = files.currentHostFolder();
    const char drive = files.currentDrive();
    if (!work.unattended && drive != 0 &&
        (drive != work.startDrive || folder != work.startFolder)) {
        std::printf("%s: %s is %s\n", work.programName,
                    cp437NameToUtf8(files.currentDosDirectory()).c_str(), folder.c_str());
    }
    if (!work.cwdFile.empty()) {
        std::ofstream out(work.cwdFile, std::ios::binary | std::ios::trunc);
        out << absoluteFolder(folder);
        out.close();
        if (!out) {
            std::fprintf(stderr, "%s: cannot write %s\n", work.programName, work.cwdFile.c_str());
        }
    }
    std::fflush(stdout);
    // The status of an unattended run says whether the installation is whole.
    if (showOutcome && status == 0 && !installationComplete(report)) {
        std::fflush(stderr);
        std::exit(exitIncomplete);
    }
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    text = contents.str();
    return !in.bad();
}

}  // namespace

int runDosProgram(const DosProgram& program, int argc, char** argv) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        return usageError(program, error);
    }
    if (options.help) {
        std::fputs(usage(program).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s (VELOR v3.00 Setup) 3.0.0\n", program.name);
        return 0;
    }

    Script script;
    if (options.headless) {
        std::string text;
        if (!readFile(options.script, text)) {
            std::fprintf(stderr, "%s: cannot read %s: %s\n", program.name, options.script.c_str(),
                         std::strerror(errno));
            return exitUsage;
        }
        if (!parseScript(text, script, error)) {
            std::fprintf(stderr, "%s: %s %s\n", program.name, options.script.c_str(),
                         error.c_str());
            return exitUsage;
        }
    } else if (options.unattended.empty() &&
               (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0)) {
        std::fprintf(stderr, "%s: needs a terminal (or --headless --script FILE)\n", program.name);
        return exitUsage;
    }

    DriveTable drives;
    if (!buildDrives(options, drives, error)) {
        std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
        return exitUsage;
    }
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) {
            std::fprintf(stderr, "%s: cannot read the current folder: %s\n", program.name,
                         std::strerror(errno));
            return exitUsage;
        }
        buffer.resize(buffer.size() * 2);
    }
    const std::string currentFolder = buffer.data();

    if (!options.unattended.empty()) {
        std::string text;
        if (!readFile(options.unattended, text)) {
            std::fprintf(stderr, "%s: cannot read %s: %s\n", program.name,
                         options.unattended.c_str(), std::strerror(errno));
            return exitUsage;
        }
        // The packets as the installer will list them, from the same search.
        DosFiles listing(drives, currentFolder);
        const std::vector<std::string> packets = listedPackets(listing);
        Answers answers;
        if (!parseAnswers(text, packets, answers, error)) {
            std::fprintf(stderr, "%s: %s %s\n", program.name, options.unattended.c_str(),
                         error.c_str());
            return exitUsage;
        }
        script = unattendedScript(answers, packets);
        options.headless = true;
    }

    // The front end, the machine and the closing work live until the process
    // ends inside the front end's endProgram.
    static ClosingWork work;
    work.programName = program.name;
    work.unattended = !options.unattended.empty();
    if (!options.saveAnswers.empty()) {
        work.saveAnswers = absoluteFolder(options.saveAnswers);
    }
    if (!options.cwdFile.empty()) {
        work.cwdFile = absoluteFolder(options.cwdFile);
    }
    std::unique_ptr<HeadlessFrontEnd> headless;
    std::unique_ptr<TerminalFrontEnd> terminal;
    FrontEnd* frontEnd = nullptr;
    if (options.headless) {
        headless = std::make_unique<HeadlessFrontEnd>(std::move(script));
        headless->setProgramName(program.name);
        frontEnd = headless.get();
    } else {
        terminal = std::make_unique<TerminalFrontEnd>();
        frontEnd = terminal.get();
    }
    auto machine = std::make_unique<Machine>(std::move(drives), currentFolder, *frontEnd);
    work.machine = machine.get();
    work.startDrive = machine->files.currentDrive();
    work.startFolder = machine->files.currentHostFolder();
    if (headless) {
        headless->attach(*machine);
        headless->setOnEnd(&doClosingWork, &work);
    } else {
        if (!terminal->start(error)) {
            std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
            return exitUsage;
        }
        terminal->attach(*machine);
        terminal->setOnEnd(&doClosingWork, &work);
    }

    program.run(*machine);
    // A run function that returns has ended normally.
    frontEnd->endProgram(0);
    return 0;  // not reached: endProgram ends the process
}

}  // namespace platform
