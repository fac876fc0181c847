// The built-in command interpreter: drive changes, MD/MKDIR and CD/CHDIR on
// the DOS file services, with COMMAND.COM's messages on the console.
#include "platform/dos/command_interpreter.h"

#include <string>
#include <vector>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_files.h"

namespace platform {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The pieces are views into `text`, not copies, so they are valid only while the command line
// handed to run exists. Runs of blanks count as one separator.
std::vector<std::string_view> splitParameters(std::string_view text) {
    std::vector<std::string_view> parameters;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        const std::size_t begin = i;
        while (i < text.size() && !isBlank(text[i])) {
            ++i;
        }
        // Blanks at the end leave nothing between `begin` and `i`. Without this test "MD X " would
        // yield a second, empty parameter and be refused as having too many.
        if (i > begin) {
            parameters.push_back(text.substr(begin, i - begin));
        }
    }
    return parameters;
}

int codeOf(DosError error) {
    return static_cast<int>(error);
}

}  // namespace

int CommandInterpreter::run(std::string_view commandLine) {
    const auto say = [this](std::string_view message) { output_(std::string(message) + "\r\n"); };
    std::string_view line = commandLine;
    // A line handed over by a caller may still carry its line end.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    while (!line.empty() && isBlank(line.front())) {
        line.remove_prefix(1);
    }
    if (line.empty()) {
        return 0;
    }

    // "X:" alone changes the drive; one that is no letter A to Z is invalid.
    std::string_view trimmed = line;
    while (!trimmed.empty() && isBlank(trimmed.back())) {
        trimmed.remove_suffix(1);
    }
    if (trimmed.size() == 2 && trimmed[1] == ':') {
        const DosError error = files_.setCurrentDrive(trimmed[0]);
        if (error != DosError::none) {
            say("Invalid drive specification");
        }
        return codeOf(error);
    }

    // The command word ends at a blank, a backslash, a slash or a dot.
    std::size_t wordEnd = 0;
    while (wordEnd < line.size() && !isBlank(line[wordEnd]) && line[wordEnd] != '\\' &&
           line[wordEnd] != '/' && line[wordEnd] != '.') {
        ++wordEnd;
    }
    const std::string word = dosUpper(line.substr(0, wordEnd));
    const std::vector<std::string_view> parameters = splitParameters(line.substr(wordEnd));

    if (word == "MD" || word == "MKDIR") {
        if (parameters.empty()) {
            say("Required parameter missing");
            return codeOf(DosError::invalidFunction);
        }
        if (parameters.size() > 1) {
            say("Too many parameters");
            return codeOf(DosError::invalidFunction);
        }
        const DosError error = files_.makeDirectory(parameters[0]);
        if (error != DosError::none) {
            say("Unable to create directory");
        }
        return codeOf(error);
    }
    if (word == "CD" || word == "CHDIR") {
        if (parameters.empty()) {
            say(files_.currentDosDirectory());
            return 0;
        }
        if (parameters.size() > 1) {
            say("Too many parameters");
            return codeOf(DosError::invalidFunction);
        }
        const DosError error = files_.changeDirectory(parameters[0]);
        if (error == DosError::invalidDrive) {
            say("Invalid drive specification");
        } else if (error != DosError::none) {
            say("Invalid directory");
        }
        return codeOf(error);
    }
    say("Bad command or file name");
    return codeOf(DosError::fileNotFound);
}

}  // namespace platform
