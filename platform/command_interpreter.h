// The built-in command interpreter that stands for COMSPEC: it runs the few
// command lines the installer issues and never hands anything to a host shell.
#pragma once

#include <string_view>

namespace platform {

class DosFiles;
class VideoMemory;

// Runs one command line as COMMAND.COM would: "MD path" (also MKDIR), a drive
// change "X:", "CD path" (also CHDIR, and "cd\path" without a blank). Messages
// ("Unable to create directory", "Invalid drive specification", "Invalid
// directory", "Bad command or file name") go to the screen at the cursor in
// the current colours, each followed by a line end. Returns the DOS error of
// the command (none on success); the caller decides what that means.
class CommandInterpreter {
public:
    CommandInterpreter(DosFiles& files, VideoMemory& video) : files_(files), video_(video) {}
    int run(std::string_view commandLine);

private:
    DosFiles& files_;
    VideoMemory& video_;
};

}  // namespace platform
