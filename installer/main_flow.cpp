// The installer's main routine: start-up, the terms screen, the directory
// dialog with its validation, the autostart question, the finish screen and
// the hand-over to the command interpreter.
#include <string>
#include <utility>

#include "installer/installer.h"
#include "installer/layout.h"
#include "screen/text_field.h"

namespace installer {
namespace {

constexpr int dialogBackground = 3;
constexpr int headingColor = 10;
constexpr int textColor = 15;
constexpr int labelColor = 14;

// A negative count would turn into a huge unsigned length and make the string constructor throw,
// so callers pass plain positive widths.
std::string hyphens(int count) {
    return std::string(static_cast<std::size_t>(count), '-');
}

// Uses dialogBackground, the same value the windows here are opened with, so text blends into its
// window; a window opened in another colour would need its own write.
void write(Installer& installer, int row, int foreground, std::string_view text) {
    screen::writeAt(installer.screen, row, layout::textColumn, foreground, dialogBackground, text);
}

// The line of a two-choice question: both labels on their row, blanks between.
std::string labelLine(const layout::Label& first, const layout::Label& second) {
    std::string line(first.text);
    // Pads the first text to the distance between the two columns: with labels at columns 13 and
    // 40 it becomes 27 characters, so the second starts at 13 + 27 = 40. This fits the hit areas
    // only while the first label's column is the one write() starts at, and the gap must be at
    // least as wide as the first text, or resize cuts it off.
    line.resize(static_cast<std::size_t>(second.column - first.column), ' ');
    return line + std::string(second.text);
}

// Looks only at the state already held in installer.mouse and does not wait, so each caller runs
// one of the mouse waits first.
bool hit(const Installer& installer, const layout::Label& label) {
    return mouse::hits(installer.mouse.state(), label.pointerRow(), label.firstPointerColumn(),
                       label.lastPointerColumn());
}

void startUp(Installer& installer) {
    // The failure rule is in force from here on: it was set up with the
    // program's state. The text area covers all 25 rows on this machine.
    mouse::buildInterruptStub(installer.mouse);
    mouse::mouseShow(installer.mouse);
    mouse::mouseShow(installer.mouse);
    // The pointer stays hidden from here until termsScreen has written its texts and shows it.
    mouse::mouseHide(installer.mouse);
    // Text mode 0 starts with a cleared screen.
    installer.pc.video().setColors(7, 0);
    installer.pc.video().clear();
    screen::clearScreen(installer.screen);
    screen::paintDesktop(installer.screen, 1, 25);
    // termsScreen writes into this window and opens none of its own.
    screen::openWindow(installer.screen, 5, 10, 17, 60, dialogBackground);
}

// Does not return because exitWipe ends the run; report.termsAccepted is left untouched on this
// path.
[[noreturn]] void declineScreen(Installer& installer) {
    mouse::mouseHide(installer.mouse);
    screen::openWindow(installer.screen, 5, 10, 17, 60, dialogBackground);
    write(installer, 6, headingColor, layout::declineHeading);
    write(installer, 7, headingColor, hyphens(35));
    write(installer, 9, textColor, "Da Sie die Bedingungen nicht akzeptieren, kann");
    write(installer, 10, textColor, "die VELOR Installation nicht fortfahren.");
    write(installer, layout::declineOkLabel.row, labelColor, layout::declineOkLabel.text);
    mouse::mouseShow(installer.mouse);
    mouse::mouseShow(installer.mouse);
    // A click outside the label just starts the next wait. This screen and the terms screen wait
    // for a left click, while the later dialogs take any button.
    do {
        mouse::waitLeftClick(installer.mouse);
    } while (!hit(installer, layout::declineOkLabel));
    mouse::mouseHide(installer.mouse);
    screen::exitWipe(installer.screen);
}

// The terms screen and its wait: returns on "[AKZEPTIEREN]"; "[ABLEHNEN]"
// ends the program through the decline screen.
void termsScreen(Installer& installer) {
    write(installer, 6, headingColor, layout::termsHeading);
    write(installer, 7, headingColor, hyphens(39));
    write(installer, 9, textColor,
          "Allgemeine Gesch\x84"
          "ftsbedingungen:");
    write(installer, layout::acceptLabel.row, labelColor,
          labelLine(layout::acceptLabel, layout::declineLabel));
    mouse::mouseShow(installer.mouse);
    for (;;) {
        mouse::waitLeftClick(installer.mouse);
        if (hit(installer, layout::acceptLabel)) {
            installer.report.termsAccepted = true;
            return;
        }
        if (hit(installer, layout::declineLabel)) {
            // Needs no return or break after it: declineScreen is [[noreturn]], so the loop cannot
            // go on from here.
            declineScreen(installer);
        }
    }
}

// Repaints the dialog area and opens the small dialog window.
void openDialog(Installer& installer) {
    // Leaves the pointer hidden, so every caller shows it again once its texts are written.
    // Repainting rows 1 to 11 is enough because directoryDialog paints all 25 rows once before its
    // loop and the dialogs reopened in it span rows 5 to 10.
    mouse::mouseHide(installer.mouse);
    screen::paintDesktop(installer.screen, 1, 11);
    screen::openWindow(installer.screen, 5, 10, 10, 60, dialogBackground);
}

// Changes nothing in targetPath; directoryDialog goes round again with the rejected text still in
// place.
void invalidDirectoryMessage(Installer& installer) {
    openDialog(installer);
    write(installer, 6, headingColor, layout::invalidHeading);
    write(installer, 7, headingColor, hyphens(35));
    write(installer, layout::invalidOkLabel.row, textColor, layout::invalidOkLabel.text);
    mouse::mouseShow(installer.mouse);
    do {
        mouse::waitAnyButton(installer.mouse);
    } while (!hit(installer, layout::invalidOkLabel));
}

// The confirmation: true for "[JA]", false for "[NEIN]".
bool confirmation(Installer& installer) {
    openDialog(installer);
    write(installer, 6, headingColor, layout::confirmHeading);
    write(installer, 7, headingColor, hyphens(28));
    write(installer, layout::confirmYesLabel.row, textColor,
          labelLine(layout::confirmYesLabel, layout::confirmNoLabel));
    mouse::mouseShow(installer.mouse);
    mouse::mouseShow(installer.mouse);
    mouse::mouseShow(installer.mouse);
    for (;;) {
        mouse::waitAnyButton(installer.mouse);
        if (hit(installer, layout::confirmYesLabel)) {
            return true;
        }
        if (hit(installer, layout::confirmNoLabel)) {
            return false;
        }
    }
}

// Repeats the directory dialog until a valid TargetPath is confirmed.
void directoryDialog(Installer& installer) {
    // Set once, before the loop: after a rejected path or a "[NEIN]", the field is handed the last
    // entry, less one trailing backslash, and not the default again.
    installer.targetPath = std::string(layout::defaultTarget);
    mouse::mouseHide(installer.mouse);
    screen::paintDesktop(installer.screen, 1, 25);
    for (;;) {
        openDialog(installer);
        write(installer, 6, headingColor, layout::directoryHeading);
        write(installer, 7, headingColor, hyphens(41));
        write(installer, 9, textColor, layout::directoryPrompt);
        mouse::mouseShow(installer.mouse);
        screen::editTextField(installer.screen, installer.targetPath);
        // Copied before the backslash is removed, so the report keeps both forms: "C:\GAMES\" is
        // recorded as typedTarget and "C:\GAMES" as target.
        const std::string typed = installer.targetPath;
        // Must come before the check: "C:\" shrinks to "C:" and is rejected. Later code relies on
        // the stripped form too, as installPacket adds its own backslash before each file name.
        installer.targetPath = withoutTrailingBackslash(installer.targetPath);
        if (!isValidTargetPath(installer.targetPath)) {
            invalidDirectoryMessage(installer);
            continue;
        }
        if (confirmation(installer)) {
            InstallReport& report = installer.report;
            report.targetConfirmed = true;
            report.typedTarget = typed;
            report.target = installer.targetPath;
            // From here on, a failed write into the target costs a file.
            installer.failures.watchWrites(installer.targetPath, report);
            return;
        }
    }
}

void autostartQuestion(Installer& installer) {
    mouse::mouseHide(installer.mouse);
    screen::paintDesktop(installer.screen, 1, 25);
    screen::openWindow(installer.screen, 5, 10, 15, 60, dialogBackground);
    write(installer, 6, headingColor, layout::autostartHeading);
    write(installer, 7, headingColor, hyphens(36));
    write(installer, 8, textColor, "Wenn Sie auf Ja klicken, wird an die Datei");
    write(installer, 9, textColor, "autoexec.bat ein Autostart-Eintrag ange-");
    write(installer, 10, textColor, "h\x84ngt.");
    write(installer, layout::autostartYesLabel.row, textColor,
          labelLine(layout::autostartYesLabel, layout::autostartNoLabel));
    mouse::mouseShow(installer.mouse);
    for (;;) {
        mouse::waitAnyButton(installer.mouse);
        if (hit(installer, layout::autostartYesLabel)) {
            // finishScreen reads this flag to decide whether to ask for a reboot.
            installer.autostart = true;
            installer.report.autostartAnswered = true;
            installer.report.autostart = true;
            appendAutostartBlock(installer);
            return;
        }
        if (hit(installer, layout::autostartNoLabel)) {
            installer.autostart = false;
            // Tells a "no" apart from a question that was never reached, since report.autostart is
            // false here as well.
            installer.report.autostartAnswered = true;
            installer.report.autostart = false;
            return;
        }
    }
}

void finishScreen(Installer& installer) {
    mouse::mouseHide(installer.mouse);
    screen::paintDesktop(installer.screen, 1, 25);
    screen::openWindow(installer.screen, 5, 10, 11, 60, dialogBackground);
    write(installer, 6, headingColor, layout::finishHeading);
    write(installer, 7, headingColor, hyphens(35));
    // autoexec.bat is run at boot, so a new entry in it takes effect only after a restart.
    if (installer.autostart) {
        write(installer, 8, textColor, "Booten Sie ihren Computer neu.");
    }
    write(installer, layout::finishOkLabel.row, textColor, layout::finishOkLabel.text);
    mouse::mouseShow(installer.mouse);
    do {
        mouse::waitAnyButton(installer.mouse);
    } while (!hit(installer, layout::finishOkLabel));
    // Set only after the OK click, and before exitToTarget, which does not come back.
    installer.report.finished = true;
    mouse::mouseHide(installer.mouse);
}

// Makes the target drive and directory current; both outlive the program.
[[noreturn]] void exitToTarget(Installer& installer) {
    const std::string& target = installer.targetPath;
    // The drive comes first, because a cd without a drive letter acts on the current drive. For
    // "C:\VELOR" the commands are "C:" and "cd\VELOR". Both substr calls count on the length
    // isValidTargetPath has ensured.
    runRuledCommand(installer.pc, installer.failures, target.substr(0, 2));
    runRuledCommand(installer.pc, installer.failures, "cd" + target.substr(2));
    screen::exitWipe(installer.screen);
}

}  // namespace

// C++ initialises members in the order the class declares them, not in the order of this list, so
// keep mouse declared ahead of screen and failures ahead of files, which are built from them.
Installer::Installer(platform::Pc& host, LogSink log)
    : pc(host),
      mouse(host),
      screen(host, mouse),
      failures(std::move(log)),
      files(host.files(), failures) {}

// Removes one backslash at most, so "C:\A\\" becomes "C:\A\"; empty text comes back empty. Only
// the local view is shortened, never the caller's text.
std::string withoutTrailingBackslash(std::string_view text) {
    if (!text.empty() && text.back() == '\\') {
        text.remove_suffix(1);
    }
    return std::string(text);
}

bool isValidTargetPath(std::string_view targetPath) {
    // The length test has to stand first, since substr(1, 2) throws on an empty view. Four
    // characters mean a drive, ":\" and at least one more: "C:\A" passes, "C:\" does not. Nothing
    // is looked up on the disk.
    return targetPath.size() >= 4 && targetPath.substr(1, 2) == ":\\";
}

void runInstaller(platform::Pc& pc) {
    // All of the run's shared state, the failure rule first among it.
    Installer installer(pc);
    runInstaller(installer);
}

// The order matters: the terms come before any question, and directoryDialog settles targetPath
// and starts the watch on writes before the install steps run. The autostart answer must be in
// before finishScreen reads it. The call never returns, because exitToTarget ends the run.
void runInstaller(Installer& installer) {
    startUp(installer);
    termsScreen(installer);
    directoryDialog(installer);
    selectPackets(installer);
    runInstallSteps(installer);
    autostartQuestion(installer);
    finishScreen(installer);
    exitToTarget(installer);
}

}  // namespace installer
