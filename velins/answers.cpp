// Answer files: the parser (keys, yes/no values, packets against the list,
// the target by the installer's own rule) and the file made from a report.
#include "velins/answers.h"

#include <algorithm>
#include <array>
#include <optional>

#include "installer/installer.h"
#include "installer/layout.h"
#include "platform/dos/cp437.h"

namespace velins {

namespace {

using platform::asciiLower;
using platform::cp437ToUtf8;
using platform::dosUpper;
using platform::utf8ToCp437;
namespace layout = installer::layout;

// The carriage return goes only from the end, so a file with CRLF line ends parses like one with
// LF. The result is a view into the caller's text and is valid only as long as that text.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The whole word must match, in upper or lower case. An empty value gives nullopt, not false, so
// `kernel =` with nothing after it is refused by parseAnswers instead of being read as no.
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
    // `cp437` is filled before the checks run, so it holds the converted text even when a problem
    // is returned. Callers must go by the returned string.
    bool complete = true;
    cp437 = utf8ToCp437(utf8, &complete);
    if (!complete) {
        return "target holds characters that CP437 lacks";
    }
    // trimmed() takes tabs only from the ends of the value, so a tab in the middle of a path gets
    // this far and is refused here.
    for (const char c : cp437) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7F) {
            return "target holds a control character";
        }
    }
    // Counted after the conversion, where a character is one byte: an accented letter that takes
    // two bytes in UTF-8 uses one place of the field.
    if (cp437.size() > layout::targetFieldCharacters) {
        return "target is longer than " + std::to_string(layout::targetFieldCharacters) +
               " characters";
    }
    // The installer's own rule, as it applies it to what the field returns.
    if (!installer::isValidTargetPath(installer::withoutTrailingBackslash(cp437))) {
        return "target '" + std::string(utf8) +
               "' is not a directory the installer takes (a drive, \":\\\" and a name, as "
               "C:\\velor)";
    }
    return "";
}

std::string yesNoText(bool value) {
    return value ? "yes" : "no";
}

}  // namespace

bool parseAnswers(std::string_view text, const std::vector<std::string>& listed, Answers& answers,
                  std::string& error, const UnlistedArchive& unlisted) {
    // Results of an earlier parse are dropped first. A file without a target line keeps the
    // default target and targetLine 0. After a failure `answers` may be partly filled, so it is
    // usable only when true is returned.
    answers = Answers{};
    answers.target = std::string(layout::defaultTarget);
    // The line each key was given on (0: not given), in the order
    // target, packets, kernel, autostart.
    constexpr std::array<std::string_view, 4> keys = {"target", "packets", "kernel", "autostart"};
    std::array<int, 4> keyLine{};
    auto fail = [&](int line, const std::string& reason) {
        error = "line " + std::to_string(line) + ": " + reason;
        return false;
    };

    int lineNumber = 0;
    std::size_t start = 0;
    // std::min turns "no newline found" into the end of the text, so a last line without a newline
    // is still read. For "a=b" `end` is 3 and `start` becomes 4, past the size of 3, which ends
    // the loop. Text that ends in a newline gives one more, empty line, which is skipped.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = trimmed(text.substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        // A `#` starts a comment only as the first character of the trimmed line; after a value it
        // is part of that value. Skipped lines are still counted, so messages give the line number
        // an editor shows.
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // The first `=` splits the line; later ones belong to the value.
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
        // Line numbers start at 1, so 0 can stand for a key not given yet.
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
            answers.targetLine = lineNumber;
        } else if (name == "packets") {
            std::vector<std::string> words;
            std::string word;
            // The added space ends the last word like the others. In "A.VPK, B.VPK" the comma
            // stores A.VPK, the space after it finds an empty word and stores nothing, and the
            // added space stores B.VPK. An empty value gives no words, which means no add-on
            // packets.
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
            if (words.size() == 1 && asciiLower(words[0]) == "all") {
                answers.allPackets = true;
                continue;
            }
            for (const std::string& packet : words) {
                if (asciiLower(packet) == "all") {
                    return fail(lineNumber, "'all' cannot be combined with packet names");
                }
                // Both sides are compared in CP437 and DOS upper case, so a name may be typed in
                // any case.
                const std::string wanted = dosUpper(utf8ToCp437(packet));
                const auto found =
                    std::find_if(listed.begin(), listed.end(),
                                 [&](const std::string& n) { return dosUpper(n) == wanted; });
                if (found == listed.end()) {
                    // The callback is optional, and calling an empty std::function throws, so it
                    // is tested first. It only chooses the message: the packet is refused either
                    // way.
                    if (unlisted && unlisted(wanted)) {
                        return fail(lineNumber, "packet " + packet + " is beyond the first " +
                                                    std::to_string(layout::maxListedPackets) +
                                                    " archives, which are all the list shows");
                    }
                    return fail(lineNumber, "no packet " + packet + " in the current folder");
                }
                // The list's own spelling is stored, not the typed one. A packet named twice in
                // different case is therefore kept once, and wantedSelection can compare names
                // exactly.
                if (std::find(answers.packets.begin(), answers.packets.end(), *found) ==
                    answers.packets.end()) {
                    answers.packets.push_back(*found);
                }
            }
        } else {
            // Only kernel and autostart reach this branch, because unknown keys were refused
            // above.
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
            if (installer::isKernelPacketName(packet)) {
                return fail(std::max(keyLine[1], keyLine[2]),
                            "kernel = no, but packets names " + packet);
            }
        }
    }
    return true;
}

std::string targetPlaceProblem(std::string_view target, platform::DosFiles& files) {
    // `target` must not be empty: at(0) below throws when there is no first character.
    const std::string directory = installer::withoutTrailingBackslash(target);
    const std::string shown = cp437ToUtf8(directory);
    const char letter = static_cast<char>(dosUpper(static_cast<std::uint8_t>(directory.at(0))));
    if (letter < 'A' || letter > 'Z') {
        return "target " + shown + " is on no drive (a drive is a letter A to Z)";
    }
    if (files.drives().root(letter).empty()) {
        return "target " + shown + " is on drive " + std::string(1, letter) +
               ":, which is not mapped (map it with --drive " + std::string(1, letter) + "=DIR)";
    }
    // The folder MD makes the directory in: all before the last separator.
    const std::string parent = directory.substr(0, directory.find_last_of("\\/"));
    // For C:\GAMES\VELOR the parent is C:\GAMES, which must exist. For C:\VELOR it is just C:, two
    // characters, and the drive check above has already settled that.
    if (parent.size() <= 2) {
        return "";  // the drive's root
    }
    if (files.checkDirectory(parent) != platform::DosError::none) {
        return "target " + shown + " cannot be made: there is no folder " + cp437ToUtf8(parent) +
               " (the installer makes only the last folder of a target)";
    }
    return "";
}

// Element i answers for listed[i], up to the number of packets the list can show. The names must
// be spelled as in the list given to parseAnswers, since they are compared exactly here.
std::vector<bool> wantedSelection(const Answers& answers, const std::vector<std::string>& listed) {
    const std::size_t choosable =
        std::min(listed.size(), static_cast<std::size_t>(layout::maxListedPackets));
    std::vector<bool> wanted(choosable, false);
    for (std::size_t i = 0; i < choosable; ++i) {
        const bool kernel = installer::isKernelPacketName(listed[i]);
        // The kernel packet follows its own key alone: `packets = all` does not bring it back
        // after `kernel = no`, and it is selected by default without being named.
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

std::string answerFileText(const installer::InstallReport& report) {
    const std::size_t listed =
        std::min(report.packets.size(), static_cast<std::size_t>(layout::maxListedPackets));
    std::string packets;
    // Stays true when the report has no kernel packet, which matches the default parseAnswers uses
    // for a missing key.
    bool kernel = true;
    for (std::size_t i = 0; i < listed; ++i) {
        const installer::PacketOutcome& packet = report.packets[i];
        if (installer::isKernelPacketName(packet.name)) {
            // The kernel packet is written through its own key and kept out of the names, because
            // parseAnswers refuses a file that names it beside `kernel = no`.
            kernel = packet.selected;
        } else if (packet.selected) {
            // By name even when every add-on was chosen: replayed beside
            // more archives, the answers must choose the same packets.
            packets += (packets.empty() ? "" : ", ") + cp437ToUtf8(packet.name);
        }
    }
    // With no add-on chosen the packets line has an empty value, which parseAnswers reads back as
    // no names.
    return "# velins answers: replay with velins --unattended FILE\n"
           "target = " +
           cp437ToUtf8(report.typedTarget) + "\npackets = " + packets +
           "\nkernel = " + yesNoText(kernel) + "\nautostart = " + yesNoText(report.autostart) +
           "\n";
}

}  // namespace velins
