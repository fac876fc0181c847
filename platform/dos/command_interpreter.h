// The built-in command interpreter that stands for COMSPEC: it runs the few
// command lines a DOS program issues and never hands anything to a host shell.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

class DosFiles;

// Runs one command line as COMMAND.COM would: "MD path" (also MKDIR), a drive
// change "X:", "CD path" (also CHDIR, and "cd\path" without a blank). Messages
// ("Unable to create directory", "Invalid drive specification" for a drive
// change or CD to a drive that is unmapped or no letter, "Invalid
// directory", "Bad command or file name") go to the screen at the cursor in
// the current colours, each followed by a line end. Returns the DOS error of
// the command (none on success); the caller decides what that means.
class CommandInterpreter {
public:
    // Where the interpreter's messages go: console output at the screen's cursor.
    using Output = std::function<void(std::string_view text)>;

    CommandInterpreter(DosFiles& files, Output output)
        : files_(files), output_(std::move(output)) {}
    int run(std::string_view commandLine);

private:
    DosFiles& files_;
    Output output_;
};

}  // namespace platform
