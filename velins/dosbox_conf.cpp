// The DOSBox configuration written by --dosbox-conf.
#include "velins/dosbox_conf.h"

#include "platform/host/host_setup.h"

namespace velins {

// An empty path is refused too. The bytes are compared as unsigned because, where char is signed,
// a UTF-8 byte such as C3h would be negative and pass for a control character.
bool mountableAsTyped(std::string_view hostPath) {
    for (const char c : hostPath) {
        const auto code = static_cast<unsigned char>(c);
        if (c == '"' || code < 0x20 || code == 0x7F) {
            return false;
        }
    }
    return !hostPath.empty();
}

// Folders are put between the quotes as they are, without escaping, so each must already have
// passed mountableAsTyped.
std::string dosboxConfigText(const std::vector<DosboxMount>& mounts, bool runAutoexec,
                             bool stayAtPrompt, std::string_view configPath) {
    std::string text =
        "# Written by velins: the drives of the installation, mounted as velins saw\n"
        "# them. Start it with: dosbox -conf " +
        std::string(configPath) + "\n";
    if (!runAutoexec) {
        text += "# There was no C:\\AUTOEXEC.BAT to run: DOSBox opens at the DOS prompt.\n";
    } else if (stayAtPrompt) {
        text +=
            "# DOSBox stays at the DOS prompt once C:\\AUTOEXEC.BAT has run (velins\n"
            "# --dosbox-stay); type exit to close it.\n";
    } else {
        text +=
            "# DOSBox closes once C:\\AUTOEXEC.BAT has run (the exit below); velins\n"
            "# --dosbox-stay writes a configuration that stays at the DOS prompt instead.\n";
    }
    text += "\n[autoexec]\n";
    for (const auto& [letter, folder] : mounts) {
        text += "mount ";
        text += letter;
        text += " \"" + folder + "\"\n";
    }
    if (runAutoexec) {
        // `call` makes DOS come back to this section when the batch file ends; without it the
        // `exit` line below would not be reached.
        text += "C:\ncall C:\\AUTOEXEC.BAT\n";
        if (!stayAtPrompt) {
            text += "exit\n";
        }
    }
    return text;
}

bool writeDosboxConfig(const platform::DriveTable& drives, bool runAutoexec, bool stayAtPrompt,
                       const std::string& configPath, std::string& error) {
    std::vector<DosboxMount> mounts;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string& folder = drives.root(letter);
        if (folder.empty()) {
            continue;
        }
        if (mountableAsTyped(folder)) {
            mounts.emplace_back(letter, folder);
            continue;
        }
        // A folder whose name the config cannot quote is reached by a link
        // whose name it can.
        const std::string links = configPath + ".drives";
        // For a configuration named velins.conf, drive D gets the link velins.conf.drives/D.
        const std::string link = links + "/" + std::string(1, letter);
        // The link lies beside the configuration, so that folder's own path can hold a quote or
        // control character as well. This is tested before the link or its folder is made.
        if (!mountableAsTyped(platform::absoluteHostPath(link))) {
            error = "cannot name drive " + std::string(1, letter) + ": for DOSBox (the folder of " +
                    configPath + " has characters DOSBox cannot take)";
            return false;
        }
        // The order matters: the folder must exist before a link can be put in it.
        if (!platform::makeHostFolders(links, error) ||
            !platform::makeHostLink(folder, link, error)) {
            return false;
        }
        // An absolute path keeps the mount independent of the folder DOSBox is started from.
        mounts.emplace_back(letter, platform::absoluteHostPath(link));
    }
    // Written last, so a drive that cannot be named or linked returns before the configuration
    // file is touched.
    return platform::writeHostFile(
        configPath, dosboxConfigText(mounts, runAutoexec, stayAtPrompt, configPath), error);
}

}  // namespace velins
