// The installer's main routine: start-up, the terms screen, the directory
// dialog with its validation, the autostart question, the finish screen and
// the hand-over to the command interpreter.
#include <string>

#include "installer/installer.h"
#include "screen/text_field.h"

namespace installer {
namespace {

constexpr int dialogBackground = 3;
constexpr int headingColor = 10;
constexpr int textColor = 15;
constexpr int labelColor = 14;
constexpr int textColumn = 12;

// The mouse button tests of the wait loops.
constexpr int leftButtonAlone = 1;

std::string hyphens(int count) {
    return std::string(static_cast<std::size_t>(count), '-');
}

void write(Installer& installer, int row, int foreground, std::string_view text) {
    screen::writeAt(installer.screen, row, textColumn, foreground, dialogBackground, text);
}

// Reads the mouse until the left button alone is down.
void readUntilLeftAlone(Installer& installer) {
    do {
        mouse::mouseRead(installer.mouse);
    } while (installer.mouse.state().buttons != leftButtonAlone);
}

// Reads the mouse until any button is down.
void readUntilAnyButton(Installer& installer) {
    do {
        mouse::mouseRead(installer.mouse);
    } while (installer.mouse.state().buttons == 0);
}

bool hit(const Installer& installer, int row, int firstColumn, int lastColumn) {
    return mouse::hits(installer.mouse.state(), row, firstColumn, lastColumn);
}

void startUp(Installer& installer) {
    // The failure rule is in force from here on: it was set up with the
    // program's state. The text area covers all 25 rows on this machine.
    mouse::buildInterruptStub(installer.mouse);
    mouse::mouseShow(installer.mouse);
    mouse::mouseShow(installer.mouse);
    mouse::mouseHide(installer.mouse);
    // Text mode 0 starts with a cleared screen.
    installer.machine.video.setColors(7, 0);
    installer.machine.video.clear();
    screen::clearScreen(installer.screen);
    screen::paintDesktop(installer.screen, 1, 25);
    screen::openWindow(installer.screen, 5, 10, 17, 60, dialogBackground);
}

[[noreturn]] void declineScreen(Installer& installer) {
    mouse::mouseHide(installer.mouse);
    screen::openWindow(installer.screen, 5, 10, 17, 60, dialogBackground);
    write(installer, 6, headingColor, "Sie haben die Bedingungen abgelehnt");
    write(installer, 7, headingColor, hyphens(35));
    write(installer, 9, textColor, "Da Sie die Bedingungen nicht akzeptieren, kann");
    write(installer, 10, textColor, "die VELOR Installation nicht fortfahren.");
    write(installer, 16, labelColor, "[OK]");
    mouse::mouseShow(installer.mouse);
    mouse::mouseShow(installer.mouse);
    do {
        readUntilLeftAlone(installer);
    } while (!hit(installer, 15, 11, 14));
    mouse::mouseHide(installer.mouse);
    screen::exitWipe(installer.screen);
}

// The terms screen and its wait: returns on "[AKZEPTIEREN]"; "[ABLEHNEN]"
// ends the program through the decline screen.
void termsScreen(Installer& installer) {
    write(installer, 6, headingColor, "Willkommen zur VELOR v3.00 Installation");
    write(installer, 7, headingColor, hyphens(39));
    write(installer, 9, textColor,
          "Allgemeine Gesch\x84"
          "ftsbedingungen:");
    write(installer, 16, labelColor, "[AKZEPTIEREN]                        [ABLEHNEN]");
    mouse::mouseShow(installer.mouse);
    for (;;) {
        readUntilLeftAlone(installer);
        if (hit(installer, 15, 11, 23)) {
            return;
        }
        if (hit(installer, 15, 48, 57)) {
            declineScreen(installer);
        }
    }
}

// Repaints the dialog area and opens the small dialog window.
void openDialog(Installer& installer) {
    mouse::mouseHide(installer.mouse);
    screen::paintDesktop(installer.screen, 1, 11);
    screen::openWindow(installer.screen, 5, 10, 10, 60, dialogBackground);
}

void invalidDirectoryMessage(Installer& installer) {
    openDialog(installer);
    write(installer, 6, headingColor, "Ung\x81ltiges Verzeichnis eingegeben !");
    write(installer, 7, headingColor, hyphens(35));
    write(installer, 9, textColor, "[OK]");
    mouse::mouseShow(installer.mouse);
    do {
        readUntilAnyButton(installer);
    } while (!hit(installer, 8, 11, 14));
}

// The confirmation: true for "[JA]", false for "[NEIN]".
bool confirmation(Installer& installer) {
    openDialog(installer);
    write(installer, 6, headingColor, "Ist folgender Pfad richtig ?");
    write(installer, 7, headingColor, hyphens(28));
    write(installer, 9, textColor, "[JA]                        [NEIN]");
    mouse::mouseShow(installer.mouse);
    mouse::mouseShow(installer.mouse);
    mouse::mouseShow(installer.mouse);
    for (;;) {
        readUntilAnyButton(installer);
        if (hit(installer, 8, 11, 14)) {
            return true;
        }
        if (hit(installer, 8, 39, 44)) {
            return false;
        }
    }
}

// Repeats the directory dialog until a valid TargetPath is confirmed.
void directoryDialog(Installer& installer) {
    installer.targetPath = "C:\\velor";
    mouse::mouseHide(installer.mouse);
    screen::paintDesktop(installer.screen, 1, 25);
    for (;;) {
        openDialog(installer);
        write(installer, 6, headingColor, "Wohin soll VELOR installiert werden ?");
        write(installer, 7, headingColor, hyphens(41));
        write(installer, 9, textColor, "Geben Sie bitte Laufwerk und Pfad ein !");
        mouse::mouseShow(installer.mouse);
        screen::editTextField(installer.screen, installer.targetPath);
        const std::string typed = installer.targetPath;
        installer.targetPath = withoutTrailingBackslash(installer.targetPath);
        if (!isValidTargetPath(installer.targetPath)) {
            invalidDirectoryMessage(installer);
            continue;
        }
        if (confirmation(installer)) {
            platform::ProgramReport& report = installer.machine.report;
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
    write(installer, 6, headingColor, "Soll VELOR automatisch starten ?");
    write(installer, 7, headingColor, hyphens(36));
    write(installer, 8, textColor, "Wenn Sie auf Ja klicken, wird an die Datei");
    write(installer, 9, textColor, "autoexec.bat ein Autostart-Eintrag ange-");
    write(installer, 10, textColor, "h\x84ngt.");
    write(installer, 14, textColor, "[JA]                        [NEIN]");
    mouse::mouseShow(installer.mouse);
    for (;;) {
        readUntilAnyButton(installer);
        if (hit(installer, 13, 11, 14)) {
            installer.autostart = true;
            installer.machine.report.autostartAnswered = true;
            installer.machine.report.autostart = true;
            appendAutostartBlock(installer);
            return;
        }
        if (hit(installer, 13, 39, 44)) {
            installer.autostart = false;
            installer.machine.report.autostartAnswered = true;
            installer.machine.report.autostart = false;
            return;
        }
    }
}

void finishScreen(Installer& installer) {
    mouse::mouseHide(installer.mouse);
    screen::paintDesktop(installer.screen, 1, 25);
    screen::openWindow(installer.screen, 5, 10, 11, 60, dialogBackground);
    write(installer, 6, headingColor, "Installation fertig !");
    write(installer, 7, headingColor, hyphens(35));
    if (installer.autostart) {
        write(installer, 8, textColor, "Booten Sie ihren Computer neu.");
    }
    write(installer, 10, textColor, "[OK]");
    mouse::mouseShow(installer.mouse);
    do {
        readUntilAnyButton(installer);
    } while (!hit(installer, 9, 11, 14));
    installer.machine.report.finished = true;
    mouse::mouseHide(installer.mouse);
}

// Makes the target drive and directory current; both outlive the program.
[[noreturn]] void exitToTarget(Installer& installer) {
    const std::string& target = installer.targetPath;
    runRuledCommand(installer.machine, installer.failures, target.substr(0, 2));
    runRuledCommand(installer.machine, installer.failures, "cd" + target.substr(2));
    screen::exitWipe(installer.screen);
}

}  // namespace

Installer::Installer(platform::Machine& host) : machine(host), mouse(host), screen(host, mouse) {}

std::string withoutTrailingBackslash(std::string_view text) {
    if (!text.empty() && text.back() == '\\') {
        text.remove_suffix(1);
    }
    return std::string(text);
}

bool isValidTargetPath(std::string_view targetPath) {
    return targetPath.size() >= 4 && targetPath.substr(1, 2) == ":\\";
}

void runInstaller(platform::Machine& machine) {
    // All of the run's shared state, the failure rule first among it.
    Installer installer(machine);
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
