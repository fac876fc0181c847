// The JSON objects of velins' outcomes, written with the host's JSON writer.
#include "velins/json.h"

#include "platform/dos/cp437.h"
#include "platform/host/json_writer.h"

namespace velins {

namespace {

using platform::JsonWriter;

// CP437 names as their glyphs.
std::vector<std::string> shownNames(const std::vector<std::string>& names) {
    // JSON is UTF-8 text, and a CP437 byte above 127 would be none: 0x81 has to become the two
    // bytes of "ü". The order and number of the names stay as they are.
    std::vector<std::string> shown;
    shown.reserve(names.size());
    for (const std::string& name : names) {
        shown.push_back(platform::cp437ToUtf8(name));
    }
    return shown;
}

// "mode", "status", "signal" (the number of the signal that ended the run,
// or null) and "target" with its DOS and host paths.
void writeHead(JsonWriter& json, std::string_view mode, int status, const platform::ProgramEnd& why,
               std::string_view target, std::string_view hostFolder) {
    // Expects an object already begun and leaves it open, so that the caller adds its own fields
    // after the head and ends it.
    json.field("mode", mode);
    json.field("status", status);
    json.key("signal");
    // why.code is a signal number only under this cause; under another one it would be misread, so
    // the field is null then. It is always present, which spares a reader the test for a missing
    // key.
    if (why.cause == platform::ProgramEnd::Cause::signal) {
        json.number(why.code);
    } else {
        json.null();
    }
    json.key("target");
    json.beginObject();
    json.field("dos", platform::cp437ToUtf8(target));
    json.key("host");
    // readInstallation leaves the folder empty when the target has no host path, and that becomes
    // null rather than an empty path. Unlike the DOS path it is not converted, as it does not come
    // in CP437.
    if (hostFolder.empty()) {
        json.null();
    } else {
        json.string(hostFolder);
    }
    json.endObject();
}

const char* archiveEndWord(installer::EarlyEnd earlyEnd) {
    using installer::EarlyEnd;
    // "whole" is also the word for an archive that was never opened, since its earlyEnd stays
    // none. The packet's outcome has to be read along with it.
    switch (earlyEnd) {
        case EarlyEnd::damaged:
            return "damaged";
        case EarlyEnd::unreadable:
            return "unreadable";
        case EarlyEnd::headerCutShort:
            return "header_cut_short";
        case EarlyEnd::entryCutShort:
            return "entry_cut_short";
        case EarlyEnd::none:
            break;
    }
    return "whole";
}

const char* installWord(const installer::PacketOutcome& packet) {
    using installer::PacketResult;
    // The selection is asked before the result, so a packet the user left out is never reported as
    // failed, whatever its result field holds.
    if (!packet.selected) {
        return "not_selected";
    }
    switch (packet.result) {
        case PacketResult::notInstalled:
            return "not_installed";
        case PacketResult::notFound:
            return "not_found";
        case PacketResult::notOpened:
            return "not_opened";
        case PacketResult::emptyRemoved:
            return "empty_removed";
        case PacketResult::emptyNotRemoved:
            return "empty_not_removed";
        case PacketResult::unpacked:
            break;
    }
    // An unpacked packet is "installed" only if it is not marked incomplete and no file failed; a
    // single name in failedFiles is enough for "incomplete".
    return packet.incomplete || !packet.failedFiles.empty() ? "incomplete" : "installed";
}

const char* verifyWord(VerifyResult result) {
    switch (result) {
        case VerifyResult::installed:
            return "installed";
        case VerifyResult::differs:
            return "differs";
        case VerifyResult::damaged:
            return "damaged";
        case VerifyResult::unreadable:
            return "unreadable";
        case VerifyResult::empty:
            return "empty";
        case VerifyResult::notChecked:
            break;
    }
    return "not_checked";
}

const char* registryWord(installer::Unregistered registry) {
    // The word for failed is also the fallback, so a value without a case is never reported as a
    // success.
    switch (registry) {
        case installer::Unregistered::freed:
            return "freed";
        case installer::Unregistered::notNamed:
            return "not_named";
        case installer::Unregistered::failed:
            break;
    }
    return "failed";
}

}  // namespace

std::string installJson(const installer::InstallReport& report, std::string_view hostFolder,
                        const platform::ProgramEnd& why, int status) {
    JsonWriter json;
    json.beginObject();
    writeHead(json, "install", status, why, report.target, hostFolder);
    json.field("finished", report.finished);
    json.field("autostart", report.autostart);
    json.key("packets");
    json.beginArray();
    // Packets that were not selected are listed too, told apart by their outcome alone. The
    // "failed" names inside a packet are its own; the list of the same key after the array belongs
    // to the whole report.
    for (const installer::PacketOutcome& packet : report.packets) {
        json.beginObject();
        json.field("archive", platform::cp437ToUtf8(packet.name));
        json.field("outcome", installWord(packet));
        json.field("files", static_cast<std::uint64_t>(packet.entries));
        json.field("failed", shownNames(packet.failedFiles));
        json.field("archive_end", archiveEndWord(packet.earlyEnd));
        json.endObject();
    }
    json.endArray();
    json.field("failed", shownNames(report.failedFiles));
    json.field("notices", shownNames(report.notices));
    json.endObject();
    return json.text();
}

std::string verifyJson(const VerifyReport& report, const platform::ProgramEnd& why, int status) {
    // A refusal may come before a target is known, as in readReportedInstallation, so it gets the
    // short object without head or packets.
    if (report.refused) {
        return refusalJson("verify", status, report.error);
    }
    JsonWriter json;
    json.beginObject();
    writeHead(json, "verify", status, why, report.target, report.hostFolder);
    json.field("complete", report.done);
    json.key("packets");
    json.beginArray();
    for (const VerifiedPacket& packet : report.packets) {
        json.beginObject();
        json.field("packet", platform::cp437ToUtf8(packet.packetName));
        json.key("archive");
        // A packet that was not checked has no archive to name. Its counts and lists are still
        // written, so each packet has the same keys.
        if (packet.result == VerifyResult::notChecked) {
            json.null();
        } else {
            json.string(platform::cp437ToUtf8(packet.files.archive));
        }
        json.field("outcome", verifyWord(packet.result));
        // This counts files and not archive entries: readPacketFiles merges entries of one DOS
        // name, so A.DAT, B.DAT, A.DAT count as 2.
        json.field("files", static_cast<std::uint64_t>(packet.files.files.size()));
        json.field("changed", shownNames(packet.changed));
        json.field("missing", shownNames(packet.missing));
        json.field("archive_end", archiveEndWord(packet.files.earlyEnd));
        json.endObject();
    }
    json.endArray();
    json.endObject();
    return json.text();
}

std::string removeJson(const RemoveReport& report, const platform::ProgramEnd& why, int status) {
    if (report.refused) {
        return refusalJson("remove", status, report.error);
    }
    JsonWriter json;
    json.beginObject();
    writeHead(json, "remove", status, why, report.target, report.hostFolder);
    json.field("complete", report.done);
    json.key("packets");
    json.beginArray();
    for (const RemovedPacket& packet : report.packets) {
        json.beginObject();
        json.field("packet", platform::cp437ToUtf8(packet.packetName));
        json.field("archive", platform::cp437ToUtf8(packet.archive));
        // done is asked first: a packet the run was ended in is "begun", and removedWhole is not
        // asked about its unfinished lists. Those lists are still written below, showing how far
        // the removal came.
        json.field("outcome", !packet.done           ? "begun"
                              : removedWhole(packet) ? "removed"
                                                     : "incomplete");
        json.field("files", static_cast<std::uint64_t>(packet.files));
        json.field("deleted", shownNames(packet.deleted));
        json.field("gone", shownNames(packet.gone));
        json.field("kept_changed", shownNames(packet.keptChanged));
        json.field("kept_shared", shownNames(packet.keptShared));
        json.field("failed", shownNames(packet.failed));
        json.field("program_list_deleted", packet.listRemoved);
        // Until the packet is done its registry field is no result, so it is not translated;
        // "not_updated" keeps it apart from "failed", an attempt that did not work.
        json.field("registry", packet.done ? registryWord(packet.registry) : "not_updated");
        json.endObject();
    }
    json.endArray();
    json.endObject();
    return json.text();
}

// The object has neither "signal" nor "target" nor "packets", so a reader should look for "error"
// before it asks for them. The status is the caller's: 2 for a refusal by installationStatus,
// unless a signal ended the run.
std::string refusalJson(std::string_view mode, int status, std::string_view error) {
    JsonWriter json;
    json.beginObject();
    json.field("mode", mode);
    json.field("status", status);
    json.field("error", error);
    json.endObject();
    return json.text();
}

}  // namespace velins
