// Command lines of the host tools: getopt_long with its messages turned into
// text, placeholders for closed standard descriptors, and SIGPIPE ignored.
#include "platform/host/command_line.h"

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {

namespace {

// getopt_long reports an option by its short letter, or, for a long-only
// option, by a number no letter can have.
constexpr int firstLongOnlyValue = 256;

int valueOf(const OptionSpec& spec, std::size_t index) {
    return spec.shortName != 0 ? static_cast<unsigned char>(spec.shortName)
                               : firstLongOnlyValue + static_cast<int>(index);
}

const OptionSpec* specOfValue(std::span<const OptionSpec> specs, int value) {
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (valueOf(specs[i], i) == value) {
            return &specs[i];
        }
    }
    return nullptr;
}

// getopt's own wording for what it refused, built from what it leaves behind
// (its messages are switched off, so that the caller decides where they go).
std::string complaint(int result, std::span<const OptionSpec> specs, const char* element) {
    const std::string given = element != nullptr ? element : "";
    const bool longForm = given.rfind("--", 0) == 0;
    const OptionSpec* spec = specOfValue(specs, optopt);
    if (result == ':') {
        if (longForm && spec != nullptr && spec->longName != nullptr) {
            return std::string("option '--") + spec->longName + "' requires an argument";
        }
        return std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'";
    }
    if (optopt == 0) {
        // An unknown long option, or a prefix of several.
        const std::string typed = given.substr(2, given.find('=') - 2);
        std::string possibilities;
        int matches = 0;
        for (const auto& candidate : specs) {
            if (candidate.longName != nullptr &&
                std::string(candidate.longName).rfind(typed, 0) == 0) {
                ++matches;
                possibilities += std::string(" '--") + candidate.longName + "'";
            }
        }
        if (matches > 1) {
            return "option '--" + typed + "' is ambiguous; possibilities:" + possibilities;
        }
        return "unrecognized option '" + given + "'";
    }
    if (spec != nullptr && spec->longName != nullptr) {
        // A value getopt gives only for a long option given an argument.
        return std::string("option '--") + spec->longName + "' doesn't allow an argument";
    }
    return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& args, std::span<const OptionSpec> specs,
                      ParsedCommandLine& parsed, std::string& error) {
    parsed = ParsedCommandLine{};
    // ':' first: a missing argument is told apart from an unknown option.
    std::string shortOptions = ":";
    std::vector<option> longOptions;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const OptionSpec& spec = specs[i];
        if (spec.shortName != 0) {
            shortOptions += spec.shortName;
            if (spec.takesArgument) {
                shortOptions += ':';
            }
        }
        if (spec.longName != nullptr) {
            longOptions.push_back(option{spec.longName,
                                         spec.takesArgument ? required_argument : no_argument,
                                         nullptr, valueOf(spec, i)});
        }
    }
    longOptions.push_back(option{nullptr, 0, nullptr, 0});

    // getopt reorders its argument vector: give it copies.
    std::vector<std::string> words;
    words.reserve(args.size() + 1);
    words.emplace_back("program");
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    optind = 0;  // 0, not 1: glibc starts afresh, forgetting an earlier parse
    opterr = 0;
    while (true) {
        const int result =
            getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (result == -1) {
            break;
        }
        if (result == '?' || result == ':') {
            const char* element = optind >= 1 && optind <= argc
                                      ? argv[static_cast<std::size_t>(optind - 1)]
                                      : nullptr;
            error = complaint(result, specs, element);
            return false;
        }
        const OptionSpec* spec = specOfValue(specs, result);
        if (spec == nullptr) {
            error = "unexpected answer from getopt_long";
            return false;
        }
        parsed.options.push_back(GivenOption{spec->id, optarg != nullptr ? optarg : ""});
    }
    for (int i = optind; i < argc; ++i) {
        parsed.operands.emplace_back(argv[static_cast<std::size_t>(i)]);
    }
    return true;
}

void reserveStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // Read-only: input reads as empty, output fails with EBADF.
        const int opened = open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void ignoreBrokenPipes() {
    struct sigaction ignore {};
    sigemptyset(&ignore.sa_mask);
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

int writeText(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t done = write(fd, text.data(), text.size());
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(done));
    }
    return 0;
}

std::string hostErrorText(int code) {
    return std::generic_category().message(code);
}

}  // namespace platform
