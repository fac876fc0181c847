// Whole unattended runs of the velins program: the installation equals that
// of a person's run, a file that cannot be written gives exit status 4, a bad
// answer file exit status 2, and saved answers replay the same installation.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/archives.h"
#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"
#include "velins/exit_status.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CommandRun;
using testsupport::readFile;
using testsupport::shellQuoted;
using testsupport::writeFile;

// Starts the built velins program in temporary folders and judges it by exit status, printed
// lines, log and the files left on the drive. The fixture fills a work folder with the kernel and
// two add-ons; unattended writes an answer file and hands over to velins, which puts the shell
// command together. Scripted headless runs take the part of a person and set the standard that
// unattended runs are compared with. The test of failed outcomes damages archives and so uses work
// folders of its own, and the signal test forks by itself because it needs the process id.
fs::path velinsProgram() {
    return fs::path(VELOR_BUILD_DIR) / "velins";
}

// A person's run in script form: accept, keep C:\velor, choose both add-ons
// (list lines 1 and 2), install, answer the autostart question.
std::string personScript(bool autostart) {
    return std::string(
               "wait \"[ABLEHNEN]\"\nclick 16 12\nwait \"Geben Sie bitte\"\nkey Enter\n"
               "wait \"Ist folgender\"\nclick 9 12\nwait \"[Install]\"\nframes 20\n"
               "click 8 13\nframes 5\nclick 9 13\nframes 5\nclick 22 13\n"
               "wait \"Soll VELOR automatisch\"\n") +
           (autostart ? "click 14 12\n" : "click 14 40\n") +
           "wait \"Installation fertig\"\nclick 10 12\n";
}

// The archives in work_ are what the installer lists, since it is the current folder of a run;
// answer files and logs go to files_ to stay out of it. Each test gets a new fixture, so archives
// added by one test don't show up in the next.
class UnattendedRun : public testing::Test {
protected:
    UnattendedRun() { testsupport::writeKernelAndAddOns(work_.path()); }

    // velins in the work folder with drive C on `driveC` and `arguments`.
    CommandRun velins(const fs::path& driveC, const std::string& arguments,
                      const std::string& env = "") {
        // The environment and the arguments are inserted as raw shell words, so callers must quote
        // any paths in them; only the program and the drive folder are quoted here.
        return testsupport::runInFolder(work_.path(), env + " " + shellQuoted(velinsProgram()) +
                                                          " --drive C=" + shellQuoted(driveC) +
                                                          " " + arguments);
    }
    // Writes the same answers file anew at each call, so a test that needs two different ones at a
    // time must name its own. Whatever is in more follows as further arguments.
    CommandRun unattended(const fs::path& driveC, const std::string& answers,
                          const std::string& more = "", const std::string& env = "") {
        writeFile(files_.path() / "answers", answers);
        return velins(driveC, "--unattended " + shellQuoted(files_.path() / "answers") + " " + more,
                      env);
    }
    fs::path file(const std::string& name) const { return files_.path() / name; }

    testsupport::TempFolder work_;
    testsupport::TempFolder files_;  // answer files, scripts, outputs
};

TEST_F(UnattendedRun, InstallsWhatAPersonWouldAndReportsEachPacket) {
    testsupport::TempFolder byHand;
    testsupport::TempFolder byAnswers;
    writeFile(file("script"), personScript(true));
    const CommandRun person =
        velins(byHand.path(), "--headless --script " + shellQuoted(file("script")));
    // Without a good run to compare with, the rest would mean nothing, so the test stops here.
    ASSERT_EQ(person.status, 0) << person.err;

    // The answers name the packets in another order and case than the list; the report below still
    // comes in list order with the names of the archives.
    const CommandRun run = unattended(byAnswers.path(),
                                      "# two add-ons and autostart\n"
                                      "target = C:\\velor\npackets = games.vpk, Editor.vpk\n"
                                      "autostart = yes\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "EDITOR.VPK: installed, 3 files\n"
              "GAMES.VPK: installed, 2 files\n"
              "VELINS.VPK: installed, 2 files\n"
              "velins: installed 3 packets into C:\\velor (" +
                  (byAnswers.path() / "velor").string() + "); autostart yes\n");
    const auto installed = testsupport::listing(byAnswers.path());
    EXPECT_EQ(installed, testsupport::listing(byHand.path()));
    // The comparison alone would also hold for two equally empty drives, so two files are checked
    // by name: one from an add-on and the one that the autostart answer leads to.
    EXPECT_TRUE(installed.count("velor/edit.exe") == 1 && installed.count("autoexec.bat") == 1);
}

TEST_F(UnattendedRun, ScrollsAndDeselectsTheKernelInALongList) {
    // With the three archives of the fixture the list has 17 entries. P24 and the kernel come last
    // in name order, beyond what the window shows at first, so both need scrolling before they can
    // be clicked.
    for (int i = 1; i <= 14; ++i) {
        testsupport::writeArchive(work_.path() / ("P" + std::to_string(10 + i) + ".VPK"),
                                  {{"p" + std::to_string(10 + i) + ".txt", "text"}});
    }
    testsupport::TempFolder driveC;
    const CommandRun run = unattended(driveC.path(),
                                      "target = C:\\x\npackets = p24.vpk games.vpk\n"
                                      "kernel = no\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path target = driveC.path() / "x";
    EXPECT_TRUE(fs::exists(target / "p24.txt"));
    EXPECT_TRUE(fs::exists(target / "games.exe"));
    EXPECT_FALSE(fs::exists(target / "velor.exe"));
    // P23 is the neighbour of P24 in the list; it would be installed if the scrolling were off by
    // one line.
    EXPECT_FALSE(fs::exists(target / "p23.txt"));
    EXPECT_NE(run.out.find("VELINS.VPK: not selected\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("velins: installed 2 packets into C:\\x"), std::string::npos) << run.out;
}

TEST_F(UnattendedRun, AFileThatCannotBeWrittenGivesStatusFour) {
    testsupport::TempFolder driveC;
    const fs::path log = file("log");
    // A file where the target directory is to be: MD fails, and so does
    // every file meant for the directory. Both are failures, and logged.
    writeFile(driveC.path() / "velor", "a file");
    const CommandRun run =
        unattended(driveC.path(), "target = C:\\velor\n", "", "VELINS_LOG=" + shellQuoted(log));
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(run.out.find("VELINS.VPK: 2 files could not be written\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("velins: the installation into C:\\velor is incomplete: "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(" (see the log " + log.string() + ")\n"), std::string::npos) << run.out;
    const std::string text = readFile(log);
    EXPECT_NE(text.find("skipped command MD C:\\velor: access denied"), std::string::npos) << text;
    EXPECT_NE(text.find("skipped create C:\\velor\\pfad.dat"), std::string::npos) << text;
}

TEST_F(UnattendedRun, TheNormalCourseOfARunLogsNothing) {
    // A second run into the same directory: MD fails on it because the
    // directory exists, and every scan opens the free slot after the list
    // in vain. Neither is a failure of the installation.
    testsupport::TempFolder driveC;
    const fs::path log = file("log");
    for (int pass = 0; pass < 2; ++pass) {
        const CommandRun run =
            unattended(driveC.path(), "packets = all", "", "VELINS_LOG=" + shellQuoted(log));
        EXPECT_EQ(run.status, 0) << "pass " << pass << ": " << run.out << run.err;
    }
    // The log was opened (and made) at the start, and holds nothing.
    EXPECT_TRUE(fs::exists(log));
    EXPECT_EQ(readFile(log), "");
}

// A target of an answer file that the installer could not make is refused
// before anything is written: an unmapped drive, or a folder to make it in
// that does not exist (MD makes the last level only).
TEST_F(UnattendedRun, ATargetThatCannotBeMadeIsRefusedFirst) {
    const std::string oneLevel = " (the installer makes only the last folder of a target)";
    const struct {
        const char* target;
        std::string reason;
    } cases[] = {
        {"D:\\X", "target D:\\X is on drive D:, which is not mapped (map it with --drive D=DIR)"},
        {"C:\\velor\\sub\\deep",
         "target C:\\velor\\sub\\deep cannot be made: there is no folder C:\\velor\\sub" +
             oneLevel},
        {"c:\\velor\\sub\\deep\\",
         "target c:\\velor\\sub\\deep cannot be made: there is no folder c:\\velor\\sub" +
             oneLevel},
        {"C:\\keep.txt\\x",
         "target C:\\keep.txt\\x cannot be made: there is no folder C:\\keep.txt" + oneLevel},
    };
    for (const auto& c : cases) {
        testsupport::TempFolder driveC;
        fs::create_directory(driveC.path() / "velor");
        writeFile(driveC.path() / "keep.txt", "kept");
        const auto before = testsupport::listing(driveC.path());
        const auto packetsBefore = testsupport::listing(work_.path());
        const CommandRun run =
            unattended(driveC.path(), "# where\ntarget = " + std::string(c.target) + "\n");
        EXPECT_EQ(run.status, 2) << c.target;
        EXPECT_EQ(run.out, "") << c.target;
        EXPECT_EQ(run.err, "velins: " + file("answers").string() + " line 2: " + c.reason + "\n")
            << c.target;
        EXPECT_EQ(testsupport::listing(driveC.path()), before) << c.target;
        EXPECT_EQ(testsupport::listing(work_.path()), packetsBefore) << c.target;
    }
    // One level below an existing folder is made.
    testsupport::TempFolder driveC;
    fs::create_directory(driveC.path() / "velor");
    const CommandRun run = unattended(driveC.path(), "target = C:\\velor\\sub\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(driveC.path() / "velor" / "sub" / "velor.exe"));
}

TEST_F(UnattendedRun, ABadAnswerFileGivesStatusTwoWithTheLine) {
    testsupport::TempFolder driveC;
    const CommandRun run = unattended(driveC.path(), "target = C:\\velor\n\npackets = sound.vpk\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "velins: " + file("answers").string() +
                           " line 3: no packet sound.vpk in the current folder\n");
    // The answers are refused before anything is created on the drive, even though the target line
    // itself was good.
    EXPECT_TRUE(fs::is_empty(driveC.path()));
}

TEST_F(UnattendedRun, SavedAnswersReplayTheSameInstallation) {
    testsupport::TempFolder byHand;
    testsupport::TempFolder replayed;
    // A person types a target with a trailing backslash, deselects the
    // kernel (line 3) and chooses GAMES (line 2).
    std::string script = "wait \"[ABLEHNEN]\"\nclick 16 12\nwait \"Geben Sie bitte\"\n";
    // Clears the eight characters of the preset C:\velor before the new target is typed.
    for (int i = 0; i < 8; ++i) {
        script += "key Backspace\n";
    }
    script +=
        "type \"D:\\inst\\\\\"\nkey Enter\nwait \"Ist folgender\"\nclick 9 12\n"
        "wait \"[Install]\"\nframes 20\nclick 9 13\nframes 5\nclick 10 13\n"
        "wait \"ACHTUNG\"\nclick 12 40\nframes 5\nclick 22 13\n"
        "wait \"Soll VELOR automatisch\"\nclick 14 40\nwait \"Installation fertig\"\n"
        "click 10 12\n";
    writeFile(file("script"), script);
    // Drives C and D both point to the same folder, so a single listing shows everything the run
    // wrote, whichever drive it used.
    const CommandRun person =
        velins(byHand.path(), "--drive D=" + shellQuoted(byHand.path()) + " --headless --script " +
                                  shellQuoted(file("script")) + " --save-answers " +
                                  shellQuoted(file("saved")));
    ASSERT_EQ(person.status, 0) << person.err;
    // The trailing backslash is kept as typed. The autostart question was answered with no, and
    // that is written out although it is also the default.
    EXPECT_EQ(readFile(file("saved")),
              "# velins answers: replay with velins --unattended FILE\n"
              "target = D:\\inst\\\npackets = GAMES.VPK\nkernel = no\nautostart = no\n");

    const CommandRun run =
        velins(replayed.path(), "--drive D=" + shellQuoted(replayed.path()) + " --unattended " +
                                    shellQuoted(file("saved")));
    ASSERT_EQ(run.status, 0) << run.err;
    // The replay had only the saved file to go by, so equal listings mean that target, packets,
    // kernel and autostart all survived the round trip.
    EXPECT_EQ(testsupport::listing(replayed.path()), testsupport::listing(byHand.path()));
    EXPECT_TRUE(fs::exists(replayed.path() / "inst" / "games.exe"));
}

// --- one account of the outcome -------------------------------------------------

// What a case does to the work folder (and the limits of the run) before it.
struct OutcomeCase {
    const char* name;
    std::string target;                                // as typed
    std::function<void(const fs::path& work)> damage;  // nothing when empty
    std::string limit;                                 // shell words before the command
    std::string packetLine;                            // a line the run must print
    std::string summary;                               // how its summary starts
    bool typedOnly = false;  // an answer file with this target is refused before the run
};

// The same account in both modes: a person's headless run and an unattended
// one end with status 4, a line for the packet that failed and a summary
// that names what failed.
TEST_F(UnattendedRun, EveryModeTellsWhatWasNotInstalled) {
    const std::string incomplete = "velins: the installation into ";
    const std::vector<OutcomeCase> cases = {
        {"unmapped drive",
         "D:\\velor",
         {},
         "",
         "VELINS.VPK: 2 files could not be written",
         incomplete + "D:\\velor is incomplete: 14 files could not be written (D:\\VELOR\\PFAD.DAT",
         true},
        {"missing parent",
         "C:\\a\\b\\c",
         {},
         "",
         "VELINS.VPK: 2 files could not be written",
         incomplete + "C:\\a\\b\\c is incomplete: 14 files could not be written",
         true},
        {"a packet that is a folder", "C:\\velor",
         [](const fs::path& work) {
             fs::remove(work / "GAMES.VPK");
             fs::create_directory(work / "GAMES.VPK");
         },
         "", "GAMES.VPK: could not be opened",
         incomplete + "C:\\velor is incomplete: 1 packet not installed whole (GAMES.VPK)"},
        {"a size the format cannot hold", "C:\\velor",
         [](const fs::path& work) {
             testsupport::writeArchive(work / "GAMES.VPK", {{"games.exe", "games", "99999999"}});
         },
         "", "GAMES.VPK: installed, 0 files; the rest of the archive is damaged",
         incomplete + "C:\\velor is incomplete: 1 packet not installed whole (GAMES.VPK)"},
        {"an archive cut short", "C:\\velor",
         [](const fs::path& work) {
             testsupport::writeArchive(work / "GAMES.VPK",
                                       {{"games.exe", std::string(200, 'g'), "500"}});
         },
         "",
         "GAMES.VPK: 1 file could not be written; the archive is cut short: games.exe has 200 "
         "of 500 bytes",
         incomplete + "C:\\velor is incomplete: 1 file could not be written "
                      "(C:\\VELOR\\GAMES.EXE); 1 packet not installed whole (GAMES.VPK)"},
        {"an entry name that is no file name", "C:\\velor",
         [](const fs::path& work) {
             testsupport::writeArchive(work / "GAMES.VPK", {{"A:B.EXE", "bad"}, {"ok.txt", "ok"}});
         },
         "", "GAMES.VPK:",
         incomplete + "C:\\velor is incomplete: 1 file could not be written (C:\\VELOR\\A:B.EXE)"},
        {"a file-size limit",
         "C:\\velor",
         {},
         "ulimit -f 2;",
         "EDITOR.VPK: 2 files could not be written",
         incomplete + "C:\\velor is incomplete: 3 files could not be written (C:\\VELOR\\EDIT.EXE, "
                      "C:\\VELOR\\README.TXT, C:\\VELOR\\VELOR.HLP)"},
    };
    for (const OutcomeCase& c : cases) {
        for (const bool unattendedRun : {false, true}) {
            if (unattendedRun && c.typedOnly) {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + (unattendedRun ? ", unattended" : ", headless"));
            testsupport::TempFolder work;
            testsupport::TempFolder driveC;
            testsupport::writeKernelAndAddOns(work.path());
            if (c.damage) {
                c.damage(work.path());
            }
            std::string arguments;
            if (unattendedRun) {
                writeFile(file("answers"), "target = " + c.target + "\npackets = all\n");
                arguments = "--unattended " + shellQuoted(file("answers"));
            } else {
                std::string script = "wait \"[ABLEHNEN]\"\nclick 16 12\nwait \"Geben Sie bitte\"\n";
                for (int i = 0; i < 8; ++i) {
                    script += "key Backspace\n";
                }
                script += "type \"" + c.target + "\"\n";
                script += personScript(false).substr(personScript(false).find("key Enter"));
                writeFile(file("script"), script);
                arguments = "--headless --script " + shellQuoted(file("script"));
            }
            const CommandRun run = testsupport::runInFolder(
                work.path(), c.limit + " " + shellQuoted(velinsProgram()) +
                                 " --drive C=" + shellQuoted(driveC.path()) + " " + arguments);
            const std::string& printed = run.out;
            EXPECT_EQ(run.status, velins::exitCode(velins::ExitStatus::installedIncomplete))
                << printed << run.err;
            EXPECT_NE(printed.find(c.packetLine), std::string::npos) << printed;
            EXPECT_NE(printed.find("\n" + c.summary), std::string::npos) << printed;
            EXPECT_NE(printed.find(" (set VELINS_LOG=FILE for a log of what failed)\n"),
                      std::string::npos)
                << printed;
        }
    }
}

// SIGTERM while a headless run unpacks: the run ends through its end path,
// with the bytes written so far in their files and the summary so far
// printed, and the process then dies of SIGTERM.
TEST_F(UnattendedRun, AnEndSignalKeepsWhatWasWrittenAndSaysSo) {
    std::string data;
    for (int i = 0; data.size() < 16'000'000; ++i) {
        data += std::to_string(i) + ",";
    }
    data.resize(16'000'000);
    testsupport::writeArchive(work_.path() / "BIG.VPK",
                              {{"one.bin", data}, {"two.bin", data}, {"three.bin", data}});
    testsupport::TempFolder driveC;
    writeFile(file("answers"), "packets = big.vpk\n");
    const std::string command = "cd " + shellQuoted(work_.path()) + " && exec " +
                                shellQuoted(velinsProgram()) +
                                " --drive C=" + shellQuoted(driveC.path()) + " --unattended " +
                                shellQuoted(file("answers")) + " >" + shellQuoted(file("out")) +
                                " 2>" + shellQuoted(file("err")) + " </dev/null";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Once the first entry has bytes on disk, the unpacking is under way.
    const fs::path first = driveC.path() / "velor" / "one.bin";
    for (int i = 0; i < 2000 && !(fs::exists(first) && fs::file_size(first) > 0); ++i) {
        usleep(5000);
    }
    kill(child, SIGTERM);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFSIGNALED(raw)) << "exited with " << WEXITSTATUS(raw);
    EXPECT_EQ(WTERMSIG(raw), SIGTERM) << readFile(file("err"));
    const std::string out = readFile(file("out"));
    EXPECT_NE(out.find("velins: ended by SIGTERM during the installation into C:\\velor, which is "
                       "incomplete"),
              std::string::npos)
        << out;
    // Every file holds a whole prefix of its entry: nothing buffered was lost,
    // nothing was padded.
    for (const char* name : {"one.bin", "two.bin", "three.bin"}) {
        const fs::path path = driveC.path() / "velor" / name;
        if (!fs::exists(path)) {
            continue;
        }
        const std::string bytes = readFile(path);
        EXPECT_EQ(bytes, data.substr(0, bytes.size())) << name;
    }
    EXPECT_GT(fs::file_size(first), 0u);
}

}  // namespace
