// Real resource failures, not injected ones: a full disk, read-only folders
// (read-only mounts, since root ignores permission bits), a target folder or
// an archive that vanishes or shrinks while it is in use, and an unmapped
// drive letter as the target. velins must finish its screens and exit 0;
// devpk must stop with its report and keep what it wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "platform/dos/dos_types.h"
#include "tests/faults/fault_fixture.h"
#include "tests/support/archives.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "velins/exit_status.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// Bigger than a 64k disk, and than two of the file services' buffers (the
// read-ahead that may hold the archive when it shrinks, and the output's).
const std::string velorHelp(3 * platform::fileBufferBytes, 'h');

constexpr velins::ExitStatus installed = velins::ExitStatus::installed;
constexpr velins::ExitStatus incomplete = velins::ExitStatus::installedIncomplete;

// A run that ended by itself after its last screen, with nothing left open
// and no message, and the status velins would end with.
void expectFinished(const faulttest::InstallResult& run, velins::ExitStatus hostStatus) {
    EXPECT_EQ(run.failure, "") << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.hostStatus, velins::exitCode(hostStatus)) << run.err;
    EXPECT_TRUE(run.scriptDone) << run.err;
    EXPECT_EQ(run.openFiles, 0);
    EXPECT_FALSE(run.messageSeen);
}

class ResourceFailure : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(work());
        writeFile(work() / "VELINS.VPK",
                  testsupport::archiveBytes(
                      {{"velor.exe", std::string(20, 'V')}, {"velor.hlp", velorHelp}}, true));
        writeFile(work() / "EDITOR.VPK",
                  testsupport::archiveBytes({{"edit.exe", std::string(30, 'E')}}, false));
    }
    fs::path work() const { return root_.path() / "work"; }
    fs::path folder(const std::string& name) const { return root_.path() / name; }
    static platform::DriveTable drives(const fs::path& c, const fs::path& d = {}) {
        platform::DriveTable table;
        table.map('C', c.string());
        if (!d.empty()) {
            table.map('D', d.string());
        }
        return table;
    }
    testsupport::TempFolder root_;
};

const std::string kernelAndEditor = faulttest::installScript("", 8, true);

TEST_F(ResourceFailure, FullDiskKeepsTheFilesThatFitted) {
    faulttest::TmpfsMount disk(folder("c"));
    if (!disk.mounted) {
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    }
    writeFile(folder("c") / "autoexec.bat", "@echo off\r\n");
    const faulttest::InstallResult run =
        faulttest::runInstall(work(), drives(folder("c")), kernelAndEditor);
    expectFinished(run, incomplete);
    EXPECT_EQ(readFile(folder("c") / "velor" / "velor.exe"), std::string(20, 'V'));
    const std::string help = readFile(folder("c") / "velor" / "velor.hlp");
    EXPECT_LT(help.size(), velorHelp.size());
    EXPECT_TRUE(velorHelp.starts_with(help)) << "the help file holds other bytes than its own";
}

// A full disk while the registry is rewritten: the program list that would
// grow past its last page and vel.dat keep their old bytes, whole, and no
// replacement is left behind. (A list emptied and written again in place
// would be cut where the disk ran out.)
TEST_F(ResourceFailure, FullDiskKeepsTheRegistryFilesWhole) {
    faulttest::TmpfsMount disk(folder("c"));
    if (!disk.mounted) {
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    }
    const fs::path target = folder("c") / "velor";
    fs::create_directories(target);
    std::string velDat = "\"EDITOR\",\"EDITOR.hrp\"\r\n";
    std::string others;
    for (int i = 0; i < 19; ++i) {
        velDat += "\"\",\"\"\r\n";
    }
    for (int i = 3; i <= 40; ++i) {
        others += "\"e" + std::to_string(i) + "\",\"e" + std::to_string(i) + ".exe\"\r\n";
    }
    // 4091 bytes: entering edit.exe into the free first record makes 4103.
    const std::string head = "\"\",\"\"\r\n\"e2\",\"";
    const std::string tail = ".exe\"\r\n";
    const std::string list =
        head + std::string(4091 - head.size() - tail.size() - others.size(), 'x') + tail + others;
    ASSERT_EQ(list.size(), 4091u);
    writeFile(target / "vel.dat", velDat);
    writeFile(target / "EDITOR.hrp", list);
    {
        // Fill the disk to its last byte.
        std::FILE* filler = std::fopen((folder("c") / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        std::setvbuf(filler, nullptr, _IONBF, 0);
        const std::string block(512, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        while (std::fputc('f', filler) != EOF) {
        }
        std::fclose(filler);
    }

    const faulttest::InstallResult run =
        faulttest::runInstall(work(), drives(folder("c")), faulttest::installScript("", 8, false));
    expectFinished(run, incomplete);
    const std::string after = readFile(target / "EDITOR.hrp");
    EXPECT_TRUE(after == list) << "the list holds " << after.size() << " bytes";
    EXPECT_EQ(readFile(target / "vel.dat"), velDat);
    for (const auto& entry : fs::directory_iterator(target)) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

// Drive C read-only (a read-only mount): with the target on C nothing can be
// written at all; with the target on D only C:\autoexec.bat cannot be
// appended to, and the rest of the installation is complete.
TEST_F(ResourceFailure, ReadOnlyDriveC) {
    struct Case {
        const char* name;
        const char* typedTarget;  // "" keeps C:\velor
        bool targetOnD;
    };
    const Case cases[] = {{"target on the read-only drive", "", false},
                          {"only autoexec.bat read-only", "D:\\velor", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path driveC = folder(std::string("ro_") + (c.targetOnD ? "d" : "c"));
        faulttest::TmpfsMount mount(driveC);
        if (!mount.mounted) {
            GTEST_SKIP() << "mounting a tmpfs is not allowed here";
        }
        writeFile(driveC / "autoexec.bat", "@echo off\r\n");
        fs::create_directories(driveC / "velor");
        ASSERT_TRUE(mount.remountReadOnly());
        const testsupport::Listing before = testsupport::listing(driveC);
        const fs::path driveD = folder(std::string("d_") + (c.targetOnD ? "d" : "c"));
        fs::create_directories(driveD);

        const faulttest::InstallResult run = faulttest::runInstall(
            work(), drives(driveC, driveD), faulttest::installScript(c.typedTarget, 8, true));
        expectFinished(run, incomplete);
        EXPECT_EQ(testsupport::listing(driveC), before);
        if (c.targetOnD) {
            EXPECT_EQ(readFile(driveD / "velor" / "velor.hlp"), velorHelp);
            EXPECT_EQ(readFile(driveD / "velor" / "edit.exe"), std::string(30, 'E'));
        }
    }
}

// A drive letter that names no host folder: the interpreter says so, every
// file operation is skipped, and only C:\autoexec.bat gets its block.
TEST_F(ResourceFailure, UnmappedDriveAsTarget) {
    fs::create_directories(folder("c"));
    writeFile(folder("c") / "autoexec.bat", "@echo off\r\n");
    const faulttest::InstallResult run = faulttest::runInstall(
        work(), drives(folder("c")), faulttest::installScript("E:\\velor", 8, true));
    expectFinished(run, incomplete);
    const testsupport::Listing after = testsupport::listing(folder("c"));
    EXPECT_EQ(after.size(), 1u);
    EXPECT_NE(readFile(folder("c") / "autoexec.bat").find("E:\\velor\\velor.exe"),
              std::string::npos);
}

// Things vanishing while the kernel's help file is being unpacked.
TEST_F(ResourceFailure, FilesVanishDuringTheInstallation) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& work, const fs::path& c)> action;
        std::function<void(const fs::path& c)> check;
        velins::ExitStatus hostStatus;
    };
    const Case cases[] = {
        {"target folder deleted",
         [](const fs::path&, const fs::path& c) { fs::remove_all(c / "velor"); },
         [](const fs::path& c) {
             EXPECT_FALSE(fs::exists(c / "velor" / "velor.exe"));
             EXPECT_FALSE(fs::exists(c / "velor" / "edit.exe"));
         },
         // Every file was written whole (the last one into the folder that
         // was already gone): what went away behind the program's back it
         // cannot know of.
         installed},
        // An open file that is deleted stays readable: the copy completes.
        {"archive deleted",
         [](const fs::path& w, const fs::path&) { fs::remove(w / "VELINS.VPK"); },
         [](const fs::path& c) {
             EXPECT_EQ(readFile(c / "velor" / "velor.hlp"), velorHelp);
             EXPECT_EQ(readFile(c / "velor" / "edit.exe"), std::string(30, 'E'));
         },
         installed},
        // A shrunken archive is a failed read: the file keeps the bytes
        // that were read and is not padded.
        {"archive truncated",
         [](const fs::path& w, const fs::path&) { fs::resize_file(w / "VELINS.VPK", 80'000); },
         [](const fs::path& c) {
             const std::string help = readFile(c / "velor" / "velor.hlp");
             EXPECT_LT(help.size(), velorHelp.size());
             EXPECT_TRUE(velorHelp.starts_with(help)) << "padded or garbled";
             EXPECT_EQ(readFile(c / "velor" / "edit.exe"), std::string(30, 'E'))
                 << "the next packet is unpacked as usual";
         },
         incomplete},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path driveC = folder("c" + std::to_string(index));
        const fs::path packets = folder("w" + std::to_string(index++));
        fs::create_directories(driveC);
        fs::copy(work(), packets);
        writeFile(driveC / "autoexec.bat", "@echo off\r\n");
        const faulttest::InstallResult run =
            faulttest::runInstallWith(packets, drives(driveC), kernelAndEditor,
                                      "Extracting velor.hlp", [&] { c.action(packets, driveC); });
        expectFinished(run, c.hostStatus);
        c.check(driveC);
    }
}

// devpk on a full disk, into a read-only folder, and with its archive cut or
// deleted while it reads: a report line and status 1 for each failure, the
// files written so far kept; a deleted archive stays readable and completes.
TEST_F(ResourceFailure, Extractor) {
    const std::string big(3 * platform::fileBufferBytes, 'b');
    const std::string archive =
        testsupport::archiveBytes({{"A.BIN", std::string(1000, 'a')}, {"B.BIN", big}}, true);
    struct Case {
        const char* name;
        bool tmpfs;
        bool readOnly;
        std::string archiveAt;  // where the archive lies ("" = in the folder)
        std::function<void(const fs::path& archive)> duringCopy;
        const char* reason;  // "" = regular end
    };
    const Case cases[] = {
        {"full disk", true, false, "", {}, "disk full"},
        {"read-only folder", true, true, "", {}, "access denied"},
        {"archive truncated", false, false, "",
         [](const fs::path& a) {
             if (fs::file_size(a) > 100'000) {
                 fs::resize_file(a, 100'000);
             }
         },
         "read fault"},
        {"archive deleted", false, false, "", [](const fs::path& a) { fs::remove(a); }, ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = folder("x" + std::to_string(index++));
        std::unique_ptr<faulttest::TmpfsMount> mount;
        if (c.tmpfs) {
            mount = std::make_unique<faulttest::TmpfsMount>(out, "64k");
            if (!mount->mounted) {
                GTEST_SKIP() << "mounting a tmpfs is not allowed here";
            }
        } else {
            fs::create_directories(out);
        }
        // The archive lies in the folder, except on a full disk, where the
        // output alone has to fill it: there it is named by its host path.
        fs::path archivePath = out / "t.vpk";
        std::string typed = "t.vpk";
        if (c.tmpfs) {
            archivePath = folder("archive" + std::to_string(index)) / "t.vpk";
            fs::create_directories(archivePath.parent_path());
            typed = archivePath.string();
        }
        writeFile(archivePath, archive);
        if (c.readOnly) {
            ASSERT_TRUE(mount->remountReadOnly());
        }
        bool acted = false;
        std::function<void()> during;
        if (c.duringCopy) {
            during = [&] {
                if (!acted && fs::exists(out / "B.BIN") && fs::file_size(out / "B.BIN") > 0) {
                    acted = true;
                    c.duringCopy(archivePath);
                }
            };
        }
        const faulttest::ExtractResult run = faulttest::runExtract(out, typed, {}, during);
        EXPECT_EQ(run.openFiles, 0);
        if (std::string(c.reason).empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(readFile(out / "B.BIN"), big);
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        if (!c.readOnly) {
            EXPECT_EQ(readFile(out / "A.BIN"), std::string(1000, 'a'));
            const std::string partial = readFile(out / "B.BIN");
            EXPECT_LT(partial.size(), big.size());
            EXPECT_TRUE(big.starts_with(partial));
        }
    }
}

}  // namespace
