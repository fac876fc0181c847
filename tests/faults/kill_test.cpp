// Kill sweep: a reinstall of the velins program of the build tree, traced
// with ptrace, is killed with SIGKILL before each of its system calls on the
// drive folder in turn (the call never runs), then the same installation is
// run again to its end. The registry must then hold every packet exactly
// once, and no replacement file may be left anywhere on the drive.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/archives.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"

namespace {

namespace fs = std::filesystem;
using testsupport::crlfLines;
using testsupport::Listing;

// Where a system call names a file: the argument that holds a path (with the
// folder it is relative to, -1 for the current one), or the one that holds a
// file descriptor.
struct CallShape {
    long number;
    int dirArgument;   // -1: relative to the current folder
    int pathArgument;  // -1: none
    int fdArgument;    // -1: none
};

constexpr CallShape pathCall(long number, int dir, int path) {
    return {number, dir, path, -1};
}
constexpr CallShape fdCall(long number) {
    return {number, -1, -1, 0};
}

// Every call by which the programs reach a file or a folder.
const std::vector<CallShape>& fileCalls() {
    static const std::vector<CallShape> calls = {
        pathCall(SYS_openat, 0, 1),
        pathCall(SYS_renameat2, 0, 1),
        pathCall(SYS_unlinkat, 0, 1),
        pathCall(SYS_mkdirat, 0, 1),
        pathCall(SYS_newfstatat, 0, 1),
        pathCall(SYS_statx, 0, 1),
        pathCall(SYS_faccessat, 0, 1),
        pathCall(SYS_faccessat2, 0, 1),
        pathCall(SYS_fchmodat, 0, 1),
        pathCall(SYS_readlinkat, 0, 1),
        pathCall(SYS_utimensat, 0, 1),
        pathCall(SYS_truncate, -1, 0),
#ifdef SYS_open
        pathCall(SYS_open, -1, 0),
        pathCall(SYS_creat, -1, 0),
        pathCall(SYS_rename, -1, 0),
        pathCall(SYS_renameat, 0, 1),
        pathCall(SYS_unlink, -1, 0),
        pathCall(SYS_mkdir, -1, 0),
        pathCall(SYS_rmdir, -1, 0),
        pathCall(SYS_stat, -1, 0),
        pathCall(SYS_lstat, -1, 0),
        pathCall(SYS_access, -1, 0),
        pathCall(SYS_chmod, -1, 0),
        pathCall(SYS_readlink, -1, 0),
        fdCall(SYS_fstat),
#endif
        fdCall(SYS_read),
        fdCall(SYS_write),
        fdCall(SYS_pread64),
        fdCall(SYS_pwrite64),
        fdCall(SYS_readv),
        fdCall(SYS_writev),
        fdCall(SYS_close),
        fdCall(SYS_fsync),
        fdCall(SYS_fdatasync),
        fdCall(SYS_flock),
        fdCall(SYS_ftruncate),
        fdCall(SYS_fchmod),
        fdCall(SYS_lseek),
        fdCall(SYS_getdents64),
        fdCall(SYS_fcntl),
    };
    return calls;
}

std::string linkOf(const std::string& path) {
    std::error_code error;
    const fs::path target = fs::read_symlink(path, error);
    return error ? std::string() : target.string();
}

// A traced process: reads its memory and its file descriptors.
class Tracee {
public:
    explicit Tracee(pid_t pid) : pid_(pid), proc_("/proc/" + std::to_string(pid)) {
        memory_ = ::open((proc_ + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~Tracee() {
        if (memory_ >= 0) {
            ::close(memory_);
        }
    }
    Tracee(const Tracee&) = delete;
    Tracee& operator=(const Tracee&) = delete;

    // The host path a system call about to run names, or "" for none.
    std::string pathOf(const CallShape& shape, const std::array<std::uint64_t, 6>& args) const {
        if (shape.fdArgument >= 0) {
            return fdPath(static_cast<int>(args[static_cast<std::size_t>(shape.fdArgument)]));
        }
        const std::string path = text(args[static_cast<std::size_t>(shape.pathArgument)]);
        if (!path.empty() && path.front() == '/') {
            return path;
        }
        const int dir = shape.dirArgument < 0
                            ? AT_FDCWD
                            : static_cast<int>(args[static_cast<std::size_t>(shape.dirArgument)]);
        const std::string base = dir == AT_FDCWD ? linkOf(proc_ + "/cwd") : fdPath(dir);
        return path.empty() ? base : base + "/" + path;
    }

private:
    std::string fdPath(int fd) const { return linkOf(proc_ + "/fd/" + std::to_string(fd)); }

    // The NUL-terminated string at `address` in the tracee.
    std::string text(std::uint64_t address) const {
        std::string result;
        char chunk[256];
        while (result.size() < 4096) {
            const ssize_t got = pread(memory_, chunk, sizeof chunk, static_cast<off_t>(address));
            if (got <= 0) {
                break;
            }
            const auto* end = static_cast<const char*>(std::memchr(chunk, 0, std::size_t(got)));
            if (end != nullptr) {
                result.append(chunk, static_cast<std::size_t>(end - chunk));
                break;
            }
            result.append(chunk, static_cast<std::size_t>(got));
            address += static_cast<std::uint64_t>(got);
        }
        return result;
    }

    pid_t pid_;
    std::string proc_;
    int memory_ = -1;
};

struct VelinsRun {
    int status = -1;          // exit status; 128 + n when ended by signal n
    std::uint64_t calls = 0;  // system calls on the watched folder that began
    bool killed = false;      // killed before call number killAt
    std::string failure;      // the run could not be made or traced
};

// Runs velins in `work` with `args`; when `trace`, counts its system calls
// whose file lies in `watched` and kills it with SIGKILL on entry to call
// number `killAt` (0: never), before the kernel carries it out.
VelinsRun runVelins(const fs::path& work, const std::vector<std::string>& args, bool trace,
                    const std::string& watched, std::uint64_t killAt) {
    const std::string program = (fs::path(VELOR_BUILD_DIR) / "velins").string();
    std::vector<std::string> words = {"velins"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // The leak checker of a sanitizer build refuses to run under ptrace.
    std::vector<std::string> environment;
    std::string sanitizer = "ASAN_OPTIONS=detect_leaks=0";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        if (variable.starts_with("ASAN_OPTIONS=")) {
            sanitizer = std::string(variable) + ":detect_leaks=0";
        } else {
            environment.emplace_back(variable);
        }
    }
    if (trace) {
        environment.push_back(sanitizer);
    }
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    const std::string folder = work.string();
    VelinsRun run;
    const pid_t child = fork();
    if (child < 0) {
        run.failure = "fork failed";
        return run;
    }
    if (child == 0) {
        // Only calls that are safe after a fork of a threaded process.
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || chdir(folder.c_str()) != 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 ||
            dup2(null, 2) < 0) {
            _exit(126);
        }
        if (trace && (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || raise(SIGSTOP) != 0)) {
            _exit(125);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    const auto ended = [&] {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return run;
    };
    if (!trace) {
        waitpid(child, &status, 0);
        return ended();
    }
    // The stop before exec, or the end of a child that could not be traced.
    if (waitpid(child, &status, __WALL) != child || !WIFSTOPPED(status)) {
        run.failure = "the child could not be traced (status " + std::to_string(status) + ")";
        return run;
    }
    ptrace(PTRACE_SETOPTIONS, child, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    const Tracee tracee(child);
    const std::string inside = watched + "/";
    int deliver = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, child, nullptr, deliver);
        deliver = 0;
        if (waitpid(child, &status, __WALL) != child) {
            run.failure = "lost the child";
            kill(child, SIGKILL);
            return run;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            return ended();
        }
        const int signal = WSTOPSIG(status);
        if (signal != (SIGTRAP | 0x80)) {
            // An exec event goes on; a signal is passed on to the program.
            deliver = signal == SIGTRAP ? 0 : signal;
            continue;
        }
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0 ||
            info.op != PTRACE_SYSCALL_INFO_ENTRY) {
            continue;
        }
        const auto number = static_cast<long>(info.entry.nr);
        const auto shape = std::find_if(fileCalls().begin(), fileCalls().end(),
                                        [&](const CallShape& s) { return s.number == number; });
        if (shape == fileCalls().end()) {
            continue;
        }
        std::array<std::uint64_t, 6> callArgs{};
        std::copy(std::begin(info.entry.args), std::end(info.entry.args), callArgs.begin());
        const std::string path = tracee.pathOf(*shape, callArgs);
        if (path != watched && !path.starts_with(inside)) {
            continue;
        }
        if (++run.calls == killAt) {
            kill(child, SIGKILL);
            run.killed = true;
            while (waitpid(child, &status, __WALL) == child && !WIFSIGNALED(status) &&
                   !WIFEXITED(status)) {
            }
            return ended();
        }
    }
}

const std::string freeRecord = "\"\",\"\"";

struct Packet {
    std::string name;
    std::vector<std::string> programs;  // program file names
};
const std::vector<Packet> packets = {
    {"EDITOR", {"edit.exe", "tools.vel"}},
    {"GAMES", {"games.exe"}},
    {"TOOLS", {"tool.exe", "util.vel"}},
};

// Why the drive after the rerun is not whole ("" when it is): every file as
// the complete reinstall leaves it, except that a program list may hold a
// program recorded again by the killed run (each list 40 whole lines, only
// its packet's programs in it, each at least once); nothing else, and no
// replacement file, anywhere on the drive.
std::string judgeDrive(const Listing& complete, const Listing& after) {
    std::string problems;
    for (const auto& [name, bytes] : after) {
        if (fs::path(name).filename().string().front() == '.') {
            problems += " left " + name + ";";
            continue;
        }
        const auto full = complete.find(name);
        if (full == complete.end()) {
            problems += " unexpected " + name + ";";
            continue;
        }
        const auto packet = std::find_if(packets.begin(), packets.end(), [&](const Packet& p) {
            return name == "velor/" + p.name + ".hrp";
        });
        if (packet == packets.end()) {
            if (bytes != full->second) {
                problems += " " + name + " differs;";
            }
            continue;
        }
        const std::vector<std::string> lines = crlfLines(bytes);
        std::vector<std::string> seen;
        for (const std::string& line : lines) {
            if (line == freeRecord) {
                continue;
            }
            const auto program = std::find_if(
                packet->programs.begin(), packet->programs.end(), [&](const std::string& file) {
                    return line == "\"" + file.substr(0, file.find('.')) + "\",\"" + file + "\"";
                });
            if (program == packet->programs.end()) {
                problems += " " + name + " holds " + line + ";";
            } else {
                seen.push_back(*program);
            }
        }
        for (const std::string& file : packet->programs) {
            if (std::find(seen.begin(), seen.end(), file) == seen.end()) {
                problems += " " + name + " lacks " + file + ";";
            }
        }
        if (lines.size() != 40) {
            problems += " " + name + " has " + std::to_string(lines.size()) + " lines;";
        }
    }
    for (const auto& [name, bytes] : complete) {
        if (!after.contains(name)) {
            problems += " " + name + " missing;";
        }
    }
    return problems;
}

std::size_t replacementsIn(const Listing& drive) {
    return static_cast<std::size_t>(std::count_if(drive.begin(), drive.end(), [](const auto& file) {
        const std::string name = fs::path(file.first).filename().string();
        return name.front() == '.' && name.ends_with(".$$$");
    }));
}

TEST(KillSweep, EveryReinstallKilledBeforeAFileCallIsHealedByTheNextRun) {
    testsupport::TempFolder root;
    const fs::path templ = root / "template";
    fs::create_directories(templ / "work");
    fs::create_directories(templ / "c");
    for (const Packet& packet : packets) {
        std::vector<testsupport::ArchiveEntry> entries;
        for (const std::string& file : packet.programs) {
            entries.push_back({file, std::string(300, file[0])});
        }
        entries.push_back({packet.name + ".txt", std::string(900, 't')});
        testsupport::writeArchive(templ / "work" / (packet.name + ".VPK"), entries);
    }
    testsupport::writeFile(templ / "first", "packets = EDITOR.VPK\nkernel = no\n");
    testsupport::writeFile(templ / "again", "packets = all\nkernel = no\n");
    const auto argsFor = [](const fs::path& copy, const char* answers) {
        return std::vector<std::string>{"--drive", "C=" + (copy / "c").string(), "--unattended",
                                        (copy / answers).string()};
    };
    // The finished installation that is reinstalled, with two more add-ons.
    const VelinsRun first = runVelins(templ / "work", argsFor(templ, "first"), false, "", 0);
    ASSERT_EQ(first.status, 0);

    const auto copyFor = [&](const std::string& name) {
        const fs::path copy = root / name;
        fs::copy(templ, copy, fs::copy_options::recursive);
        return copy;
    };
    const fs::path base = copyFor("base");
    const VelinsRun baseline =
        runVelins(base / "work", argsFor(base, "again"), true, (base / "c").string(), 0);
    if (baseline.failure.find("could not be traced") != std::string::npos) {
        GTEST_SKIP() << "ptrace is not allowed here: " << baseline.failure;
    }
    ASSERT_EQ(baseline.failure, "");
    ASSERT_EQ(baseline.status, 0);
    ASSERT_GT(baseline.calls, 0u);
    const Listing complete = testsupport::listing(base / "c");
    ASSERT_EQ(crlfLines(complete.at("velor/vel.dat")).size(), 20u);
    ASSERT_EQ(replacementsIn(complete), 0u);

    // Each point in a copy of its own, as many at once as there are cores.
    std::mutex lock;
    std::vector<std::string> failures;
    std::size_t healed = 0;
    std::size_t leftByKills = 0;
    std::atomic<std::uint64_t> next{1};
    const auto work = [&] {
        for (std::uint64_t n; (n = next++) <= baseline.calls;) {
            const fs::path copy = copyFor("p" + std::to_string(n));
            const VelinsRun killed =
                runVelins(copy / "work", argsFor(copy, "again"), true, (copy / "c").string(), n);
            const std::size_t left = replacementsIn(testsupport::listing(copy / "c"));
            const VelinsRun rerun = runVelins(copy / "work", argsFor(copy, "again"), false, "", 0);
            std::string problems;
            if (!killed.failure.empty() || !killed.killed) {
                problems += " not killed (" + killed.failure + ");";
            }
            if (rerun.status != 0) {
                problems += " the rerun ended with status " + std::to_string(rerun.status) + ";";
            }
            problems += judgeDrive(complete, testsupport::listing(copy / "c"));
            fs::remove_all(copy);
            const std::lock_guard<std::mutex> hold(lock);
            leftByKills += left;
            if (problems.empty()) {
                ++healed;
            } else {
                failures.push_back("killed before call " + std::to_string(n) + ":" + problems);
            }
        }
    };
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i) {
        workers.emplace_back(work);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::sort(failures.begin(), failures.end());
    for (std::size_t i = 0; i < std::min<std::size_t>(failures.size(), 10); ++i) {
        ADD_FAILURE() << failures[i];
    }
    EXPECT_EQ(healed, baseline.calls);
    std::cout << "[ kills    ] velins reinstall: " << baseline.calls
              << " file-system calls on the drive, killed before each: " << healed
              << " healed by the next run; " << leftByKills
              << " replacement files left by the kills, all removed\n";
    RecordProperty("kill points healed",
                   std::to_string(healed) + "/" + std::to_string(baseline.calls));
}

}  // namespace
