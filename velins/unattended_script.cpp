// The unattended install's script: waits for each screen by its text and
// clicks its labels where the installer's layout table puts them.
#include "velins/unattended_script.h"

#include <utility>

#include "installer/installer.h"
#include "installer/layout.h"

namespace velins {

namespace {

using platform::Script;
using platform::ScriptCommand;
namespace layout = installer::layout;

ScriptCommand waitFor(std::string_view text) {
    ScriptCommand command;
    command.kind = ScriptCommand::Kind::wait;
    command.text = std::string(text);
    return command;
}

ScriptCommand click(int row, int column) {
    ScriptCommand command;
    command.kind = ScriptCommand::Kind::click;
    command.row = row;
    command.column = column;
    command.buttons = 1;
    return command;
}

// A left click one cell inside the label's opening bracket.
ScriptCommand clickOn(const layout::Label& label) {
    return click(label.row, label.column + 1);
}

ScriptCommand key(std::uint8_t code, std::uint8_t scanCode) {
    ScriptCommand command;
    command.kind = ScriptCommand::Kind::key;
    command.code = code;
    command.scanCode = scanCode;
    return command;
}

ScriptCommand typeText(std::string_view text) {
    ScriptCommand command;
    command.kind = ScriptCommand::Kind::type;
    command.text = std::string(text);
    return command;
}

ScriptCommand frames(std::int64_t count) {
    ScriptCommand command;
    command.kind = ScriptCommand::Kind::frames;
    command.count = count;
    return command;
}

}  // namespace

Script unattendedScript(const Answers& answers, const std::vector<std::string>& listed) {
    Script script;
    auto add = [&](ScriptCommand command) {
        command.line = static_cast<int>(script.commands.size()) + 1;
        script.commands.push_back(std::move(command));
    };
    add(waitFor(layout::acceptLabel.text));
    add(clickOn(layout::acceptLabel));
    add(waitFor(layout::directoryPrompt));
    // The field starts with the default directory: erase it, type the target.
    for (std::size_t i = 0; i < layout::defaultTarget.size(); ++i) {
        add(key(0x08, 0x0E));  // Backspace
    }
    add(typeText(answers.target));
    add(key(0x0D, 0x1C));  // Enter
    add(waitFor(layout::confirmHeading));
    add(clickOn(layout::confirmYesLabel));

    // With no archive at all the installer shows no list.
    const std::vector<bool> wanted = wantedSelection(answers, listed);
    if (!wanted.empty()) {
        add(waitFor(layout::selectionHeading));
        std::size_t firstVisible = 0;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const bool kernel = installer::isKernelPacketName(listed[i]);
            if (wanted[i] == kernel) {
                continue;  // already as preselected
            }
            while (i >= firstVisible + layout::listLines) {
                add(clickOn(layout::scrollDownLabel));  // scrolls by one line
                add(frames(10));
                ++firstVisible;
            }
            add(click(layout::firstListRow + static_cast<int>(i - firstVisible),
                      layout::listNameColumn + 1));
            if (kernel) {
                // Deselecting the kernel first shows a warning; any click ends it.
                add(waitFor(layout::kernelWarningHeading));
                add(click(12, 40));
            }
            add(frames(5));
        }
        add(clickOn(layout::installLabel));
    }
    add(waitFor(layout::autostartHeading));
    add(clickOn(answers.autostart ? layout::autostartYesLabel : layout::autostartNoLabel));
    add(waitFor(layout::finishHeading));
    add(clickOn(layout::finishOkLabel));
    return script;
}

}  // namespace velins
