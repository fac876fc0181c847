// Command lines of the host tools: options read with the host's getopt_long,
// its complaints handed back as text, the standard descriptors kept taken,
// and output into a closed pipe made a failure to report.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One option a program accepts.
struct OptionSpec {
    const char* longName;  // without the leading "--"; nullptr when there is none
    char shortName;        // 0 when there is none
    bool takesArgument;    // a required argument: "-C DIR", "-CDIR", "--directory=DIR"
    int id;                // what the parse reports for it
};

// One option as it was given.
struct GivenOption {
    int id = 0;
    std::string argument;  // empty for an option without one
};

struct ParsedCommandLine {
    std::vector<GivenOption> options;   // in the order given
    std::vector<std::string> operands;  // in the order given
};

// Reads `args` (without the program name) the GNU way: options and operands
// may mix, "--" ends the options, unique prefixes of long options are taken.
// On an unknown, ambiguous or incomplete option (or an argument given to one
// that takes none) gives false with `error` set to getopt's one-line wording
// without the program name ("unrecognized option '--x'"); `parsed` then holds
// what came before.
bool parseCommandLine(const std::vector<std::string>& args, std::span<const OptionSpec> specs,
                      ParsedCommandLine& parsed, std::string& error);

// Puts /dev/null, opened so that every transfer fails or reads nothing, on any
// of the descriptors 0, 1 and 2 that is closed, so that no file the program
// opens can take a standard stream's number; writes to a closed standard
// output then fail (EBADF) where the program can see it. Failures to open are
// ignored: the descriptor stays closed.
void reserveStandardDescriptors();

// Ignores SIGPIPE from here on: a write into a pipe whose reader has gone
// (`devpk ARCHIVE | head`) fails with EPIPE, which the program reports as
// an output failure and goes on with its work, instead of dying of it.
void ignoreBrokenPipes();

// Writes all of `text` to the descriptor `fd`; gives 0, or the error number
// of the write that failed.
int writeText(int fd, std::string_view text);

// The host's wording for the error number `code` ("No space left on device").
std::string hostErrorText(int code);

}  // namespace platform
