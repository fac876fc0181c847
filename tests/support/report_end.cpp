// A parent for a program in a tmux pane that tells how it ended: starts the
// program, waits for it, and writes "exit=STATUS" or, for a death by signal,
// "signal=NAME" (SIGTERM: "signal=TERM") to a status file and to the pane,
// then keeps the pane open for ten minutes, so that it can be read.
//   report_end STATUS_FILE|- PROGRAM [ARGUMENT]...
// While the program runs it outlives a closed pane (it ignores SIGHUP); the
// program gets SIGHUP as report_end was started with it (its default action,
// or ignored under `trap '' HUP`). A shell cannot tell the two ends apart:
// its $? is 128 + the signal for both.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: report_end STATUS_FILE|- PROGRAM [ARGUMENT]...\n");
        return 2;
    }
    struct sigaction started {};
    ::sigaction(SIGHUP, nullptr, &started);
    struct sigaction ignore {};
    sigemptyset(&ignore.sa_mask);
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGHUP, &ignore, nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("report_end: fork");
        return 2;
    }
    if (child == 0) {
        ::sigaction(SIGHUP, &started, nullptr);
        ::execvp(argv[2], argv + 2);
        std::fprintf(stderr, "report_end: cannot run %s: %s\n", argv[2], ::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::string line;
    if (WIFSIGNALED(status)) {
        const char* name = ::sigabbrev_np(WTERMSIG(status));
        line = "signal=" + (name != nullptr ? std::string(name) : std::to_string(WTERMSIG(status)));
    } else {
        line = "exit=" + std::to_string(WEXITSTATUS(status));
    }
    line += "\n";
    if (std::string(argv[1]) != "-") {
        const int file = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file >= 0) {
            writeAll(file, line);
            ::close(file);
        }
    }
    if (!writeAll(STDOUT_FILENO, line)) {
        return 0;  // the pane is gone
    }
    ::sigaction(SIGHUP, &started, nullptr);
    ::sleep(600);
    return 0;
}
