// Unattended installation: the answer file parser, the script that clicks and
// types the answers into the installer's screens, and the answer file and
// outcome lines made from a run's report.
#include "velins/unattended.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/dos/cp437.h"

namespace platform {
namespace {

// Lets the installer run from an answer file by driving its normal screens. parseAnswers checks
// the file against the names from listedPackets, wantedSelection turns the answers into one flag
// per visible archive, and unattendedScript turns those into waits, clicks and keys. All three
// need the same list in the same order, because an archive's index decides the row that is
// clicked. After a run, answerFileText writes the report back as an answer file and
// unattendedOutput makes the closing lines.
constexpr std::string_view kernelName = "VELINS.VPK";
constexpr std::string_view defaultTarget = "C:\\velor";

// The selection list: 13 lines from row 8, the name at column 14.
constexpr int listLines = 13;
// Index 0 of an unscrolled list is on row 8 and index 12 on row 20, the last visible one.
constexpr int firstListRow = 8;
constexpr int listNameColumn = 14;

// A carriage return is removed at the end only, which lets files with CR LF line ends be read.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Case does not matter. Anything else, an empty value included, gives no result, so the caller can
// tell a bad value from "no".
std::optional<bool> yesNo(std::string_view value) {
    const std::string word = asciiLower(value);
    if (word == "yes") {
        return true;
    }
    if (word == "no") {
        return false;
    }
    return std::nullopt;
}

// Why the installer or its field would not take `target`, or "" when it would.
std::string targetProblem(std::string_view utf8, std::string& cp437) {
    // The converted text is stored in cp437 even when a problem is returned. Control characters
    // and length are tested on it, so a letter that takes two bytes in UTF-8 counts once.
    bool complete = true;
    cp437 = utf8ToCp437(utf8, &complete);
    if (!complete) {
        return "target holds characters that CP437 lacks";
    }
    for (const char c : cp437) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7F) {
            return "target holds a control character";
        }
    }
    // The length includes a trailing backslash, since that is typed into the field as well.
    if (cp437.size() > maxTargetLength) {
        return "target is longer than " + std::to_string(maxTargetLength) + " characters";
    }
    // The installer removes one trailing backslash, then wants a drive
    // letter, ":\" and at least one more character.
    std::string_view path = cp437;
    if (!path.empty() && path.back() == '\\') {
        path.remove_suffix(1);
    }
    if (path.size() < 4 || path.substr(1, 2) != ":\\") {
        return "target '" + std::string(utf8) +
               "' is not a directory the installer takes (a drive, \":\\\" and a name, as "
               "C:\\velor)";
    }
    return "";
}

ScriptCommand waitFor(std::string_view text) {
    ScriptCommand command;
    command.kind = ScriptCommand::Kind::wait;
    command.text = std::string(text);
    return command;
}

// Rows and columns are passed on unchanged; the callers below give fixed screen positions of the
// installer.
ScriptCommand click(int row, int column) {
    ScriptCommand command;
    command.kind = ScriptCommand::Kind::click;
    command.row = row;
    command.column = column;
    command.buttons = 1;
    return command;
}

ScriptCommand key(std::uint8_t code, std::uint8_t scanCode) {
    ScriptCommand command;
    command.kind = ScriptCommand::Kind::key;
    command.code = code;
    command.scanCode = scanCode;
    return command;
}

ScriptCommand typeText(std::string_view text) {
    ScriptCommand command;
    command.kind = ScriptCommand::Kind::type;
    command.text = std::string(text);
    return command;
}

ScriptCommand frames(std::int64_t count) {
    ScriptCommand command;
    command.kind = ScriptCommand::Kind::frames;
    command.count = count;
    return command;
}

std::string yesNoText(bool value) {
    return value ? "yes" : "no";
}

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

// Keeps the order in which the search finds the archives, which the row arithmetic in
// unattendedScript relies on. The search mask includes directories.
std::vector<std::string> listedPackets(DosFiles& files) {
    std::vector<std::string> names;
    FoundFile found;
    for (DosError error = files.findFirst("*.vpk", attributeDirectory, found);
         error == DosError::none; error = files.findNext(found)) {
        // The name ends at its first NUL. Without one, find gives npos and the whole name is kept.
        names.push_back(found.name.substr(0, found.name.find('\0')));
        if (names.back().empty()) {
            names.pop_back();
            break;  // the installer's scan stops at an empty name as well
        }
    }
    return names;
}

// Trailing blanks and case are ignored, so "velins.vpk " is the kernel too.
bool isKernelName(std::string_view name) {
    while (!name.empty() && name.back() == ' ') {
        name.remove_suffix(1);
    }
    return dosUpper(name) == kernelName;
}

bool parseAnswers(std::string_view text, const std::vector<std::string>& listed, Answers& answers,
                  std::string& error) {
    // Starts from the defaults, so keys missing from the file keep them and nothing is left of an
    // earlier parse. After a failure the answers may be partly filled.
    answers = Answers{};
    answers.target = std::string(defaultTarget);
    // The line each key was given on (0: not given), in the order
    // target, packets, kernel, autostart.
    constexpr std::array<std::string_view, 4> keys = {"target", "packets", "kernel", "autostart"};
    std::array<int, 4> keyLine{};
    // Archives past this limit exist in the folder but cannot be reached in the installer's list.
    const std::size_t choosable = std::min(listed.size(), maxChoosablePackets);
    // Always returns false, so a caller can set the message and leave in one statement.
    auto fail = [&](int line, const std::string& reason) {
        error = "line " + std::to_string(line) + ": " + reason;
        return false;
    };

    int lineNumber = 0;
    std::size_t start = 0;
    // The comparison includes the end so that a last line without a newline is read. At the end of
    // the text find gives npos, min turns it into the size, and start then moves past it and ends
    // the loop.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = trimmed(text.substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Only the first equals sign splits the line, so a value may contain more of them.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return fail(lineNumber, "expected key = value");
        }
        const std::string name = asciiLower(trimmed(line.substr(0, equals)));
        const std::string_view value = trimmed(line.substr(equals + 1));
        const auto known = std::find(keys.begin(), keys.end(), name);
        if (known == keys.end()) {
            return fail(lineNumber, "unknown key '" + name + "'");
        }
        const auto index = static_cast<std::size_t>(known - keys.begin());
        // Line numbers begin at 1, which leaves 0 free to mean that the key has not been seen.
        if (keyLine[index] != 0) {
            return fail(lineNumber, "'" + name + "' is given twice (first on line " +
                                        std::to_string(keyLine[index]) + ")");
        }
        keyLine[index] = lineNumber;

        if (name == "target") {
            const std::string problem = targetProblem(value, answers.target);
            if (!problem.empty()) {
                return fail(lineNumber, problem);
            }
        } else if (name == "packets") {
            std::vector<std::string> words;
            std::string word;
            // The added blank ends the last word, so it needs no separate step after the loop.
            // Separators in a row give no empty words: "A.VPK, B.VPK" yields two.
            for (const char c : std::string(value) + " ") {
                if (c == ',' || c == ' ' || c == '\t') {
                    if (!word.empty()) {
                        words.push_back(word);
                    }
                    word.clear();
                } else {
                    word += c;
                }
            }
            // The word is special only when it stands alone; packets stays empty and allPackets
            // carries the choice.
            if (words.size() == 1 && asciiLower(words[0]) == "all") {
                answers.allPackets = true;
                continue;
            }
            for (const std::string& packet : words) {
                if (asciiLower(packet) == "all") {
                    return fail(lineNumber, "'all' cannot be combined with packet names");
                }
                // Both sides are compared as upper-case CP437, so the user may type a name in any
                // case.
                const std::string wanted = dosUpper(utf8ToCp437(packet));
                const auto found =
                    std::find_if(listed.begin(), listed.end(),
                                 [&](const std::string& n) { return dosUpper(n) == wanted; });
                if (found == listed.end()) {
                    return fail(lineNumber, "no packet " + packet + " in the current folder");
                }
                if (static_cast<std::size_t>(found - listed.begin()) >= choosable) {
                    return fail(lineNumber, "packet " + packet + " is beyond the first " +
                                                std::to_string(maxChoosablePackets) +
                                                " archives, which are all the list shows");
                }
                // Naming a packet twice is harmless. What is stored is the listed spelling, not
                // the typed one, because wantedSelection compares the names exactly.
                if (std::find(answers.packets.begin(), answers.packets.end(), *found) ==
                    answers.packets.end()) {
                    answers.packets.push_back(*found);
                }
            }
        } else {
            const std::optional<bool> flag = yesNo(value);
            if (!flag) {
                return fail(lineNumber,
                            name + " must be yes or no, not '" + std::string(value) + "'");
            }
            (name == "kernel" ? answers.kernel : answers.autostart) = *flag;
        }
    }
    if (!answers.kernel) {
        for (const std::string& packet : answers.packets) {
            if (isKernelName(packet)) {
                return fail(std::max(keyLine[1], keyLine[2]),
                            "kernel = no, but packets names " + packet);
            }
        }
    }
    return true;
}

// The result has one flag for each archive the list can show, in list order. The kernel follows
// its own key alone; neither "all" nor its name in packets changes it.
std::vector<bool> wantedSelection(const Answers& answers, const std::vector<std::string>& listed) {
    const std::size_t choosable = std::min(listed.size(), maxChoosablePackets);
    std::vector<bool> wanted(choosable, false);
    for (std::size_t i = 0; i < choosable; ++i) {
        const bool kernel = isKernelName(listed[i]);
        if (kernel) {
            wanted[i] = answers.kernel;
        } else if (answers.allPackets) {
            wanted[i] = true;
        } else {
            wanted[i] = std::find(answers.packets.begin(), answers.packets.end(), listed[i]) !=
                        answers.packets.end();
        }
    }
    return wanted;
}

Script unattendedScript(const Answers& answers, const std::vector<std::string>& listed) {
    Script script;
    auto add = [&](ScriptCommand command) {
        // Numbers the commands from 1, like the lines of a script file.
        command.line = static_cast<int>(script.commands.size()) + 1;
        script.commands.push_back(std::move(command));
    };
    // Each step waits for a text of the next screen before it clicks, so input does not reach a
    // screen too early. The texts have to match what the installer displays, in whichever language
    // it does so.
    add(waitFor("[AKZEPTIEREN]"));
    add(click(16, 13));
    add(waitFor("Geben Sie bitte"));
    // The field starts with the default directory: erase it, type the target.
    for (std::size_t i = 0; i < defaultTarget.size(); ++i) {
        add(key(0x08, 0x0E));
    }
    add(typeText(answers.target));
    add(key(0x0D, 0x1C));
    add(waitFor("Ist folgender Pfad richtig"));
    add(click(9, 13));

    // With no archive at all the installer shows no list.
    const std::vector<bool> wanted = wantedSelection(answers, listed);
    if (!wanted.empty()) {
        add(waitFor("Please select Packets"));
        std::size_t firstVisible = 0;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const bool kernel = isKernelName(listed[i]);
            // The list opens with the kernel selected and the rest not, and a click changes a
            // line. Only lines that differ from that state are clicked; clicking one that is
            // already right would undo it.
            if (wanted[i] == kernel) {
                continue;  // already as preselected
            }
            // Scrolls until index i is on the last visible line. For i = 15 from the top, three
            // clicks bring firstVisible to 3, and the packet is clicked on row 8 + 12 = 20. The
            // list is never scrolled back, so firstVisible keeps its value for the next packet.
            while (i >= firstVisible + listLines) {
                add(click(22, 35));  // the down arrow scrolls by one line
                add(frames(10));
                ++firstVisible;
            }
            add(click(firstListRow + static_cast<int>(i - firstVisible), listNameColumn));
            if (kernel) {
                // Deselecting the kernel first shows a warning; a click ends it.
                add(waitFor("ACHTUNG !"));
                add(click(12, 40));
            }
            add(frames(5));
        }
        // Leaves the list once every line is as wanted, also when nothing had to be changed.
        add(click(22, 14));
    }
    add(waitFor("Soll VELOR automatisch starten"));
    // Both answers are on row 14, yes at column 13 and no at column 41.
    add(answers.autostart ? click(14, 13) : click(14, 41));
    add(waitFor("Installation fertig"));
    add(click(10, 13));
    return script;
}

std::string answerFileText(const ProgramReport& report) {
    // Limited like the parser, which would refuse a name beyond the visible list.
    const std::size_t listed = std::min(report.packets.size(), maxChoosablePackets);
    std::vector<std::string> chosen;
    bool every = true;
    // Stays yes when the list holds no kernel packet, which is also what the installer preselects.
    bool kernel = true;
    for (std::size_t i = 0; i < listed; ++i) {
        const PacketOutcome& packet = report.packets[i];
        if (isKernelName(packet.name)) {
            // The kernel is kept out of the names and of the "every" test, since it has its own
            // key. So the file cannot name it in packets while saying kernel = no.
            kernel = packet.selected;
        } else if (packet.selected) {
            chosen.push_back(cp437NameToUtf8(packet.name));
        } else {
            every = false;
        }
    }
    std::string packets;
    // Without a chosen packet the value stays empty, which parseAnswers reads as no packets
    // besides the kernel. "all" is not tied to names: a replay takes whatever archives the folder
    // holds then.
    if (every && !chosen.empty()) {
        packets = "all";
    } else {
        for (const std::string& name : chosen) {
            packets += (packets.empty() ? "" : ", ") + name;
        }
    }
    // Uses the target as the user typed it, since a replay types it into the same field again.
    return "# velins answers: replay with velins --unattended FILE\n"
           "target = " +
           cp437ToUtf8(report.typedTarget) + "\npackets = " + packets +
           "\nkernel = " + yesNoText(kernel) + "\nautostart = " + yesNoText(report.autostart) +
           "\n";
}

// The list of failed files alone decides this.
bool installationComplete(const ProgramReport& report) {
    return report.failedFiles.empty();
}

std::string unattendedOutput(const ProgramReport& report, std::string_view programName,
                             std::string_view hostFolder) {
    std::string text;
    std::size_t installed = 0;
    for (const PacketOutcome& packet : report.packets) {
        text += cp437NameToUtf8(packet.name) + ": " +
                (packet.selected ? packet.outcome : std::string("not selected")) + "\n";
        // Only selected packets enter the count, though those left out get a line as well.
        installed += packet.selected ? 1 : 0;
    }
    const std::string target = cp437ToUtf8(report.target);
    text += std::string(programName) + ": ";
    // The host folder and the autostart choice are named only for a complete installation;
    // otherwise the number of failed files takes their place.
    if (installationComplete(report)) {
        text += "installed " + plural(installed, "packet", "packets") + " into " + target + " (" +
                std::string(hostFolder) + "); autostart " + yesNoText(report.autostart) + "\n";
    } else {
        text += "the installation into " + target +
                " is incomplete: " + plural(report.failedFiles.size(), "file", "files") +
                " could not be written (see VELINS_LOG)\n";
    }
    return text;
}

}  // namespace platform
