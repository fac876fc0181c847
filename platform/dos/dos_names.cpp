// DOS name rules: valid names and their 8.3 cut, alias generation for host
// names without an 8.3 form, and wildcard matching on the 11-byte directory
// form of names.
#include "platform/dos/dos_names.h"

#include <unordered_map>
#include <unordered_set>

#include "platform/dos/cp437.h"

namespace platform {

namespace {

// Characters an alias may carry: those of a valid name, without the dot.
bool aliasCharacter(std::uint8_t code) {
    if (code <= 0x20 || code == 0x7F) {
        return false;
    }
    switch (code) {
        case '.':
        case '"':
        case '*':
        case '+':
        case ',':
        case '/':
        case ':':
        case ';':
        case '<':
        case '=':
        case '>':
        case '?':
        case '[':
        case '\\':
        case ']':
        case '|':
            return false;
        default:
            return true;
    }
}

std::string aliasPart(std::string_view text, std::size_t maximum) {
    std::string out;
    for (const char byte : text) {
        if (out.size() == maximum) {
            break;
        }
        const auto code = static_cast<std::uint8_t>(byte);
        if (aliasCharacter(code)) {
            out.push_back(static_cast<char>(dosUpper(code)));
        }
    }
    return out;
}

// The alias numbers of one folder. An alias is STEM~N.EXT where the stem is
// the base cut so that the whole fits 8 characters, so every alias length of
// N has its own stem: for each (stem, number length, extension) the counter
// holds the smallest N not yet found taken. Names are only ever added to the
// taken set, so a counter never has to go back, and each taken name is
// stepped over at most once: the search is linear in the folder, where
// trying N = 1, 2, 3 ... for every name was quadratic in a run of names with
// one stem.
class AliasNumbers {
public:
    explicit AliasNumbers(const DosNameTaken& taken) : taken_(taken) {}

    // The alias of `hostName` with the smallest number not taken, as the
    // rule has always given it; the caller hands it out before the next.
    std::string next(std::string_view hostName) {
        const std::string cp437 = utf8ToCp437(hostName);
        // A leading dot starts no extension (".profile" has the base "profile").
        const std::size_t dot = cp437.rfind('.');
        std::string_view base = cp437;
        std::string_view extension;
        if (dot != std::string::npos && dot > 0) {
            base = std::string_view(cp437).substr(0, dot);
            extension = std::string_view(cp437).substr(dot + 1);
        }
        const std::string base6 = aliasPart(base, 6);
        const std::string extension3 = aliasPart(extension, 3);
        unsigned first = 1;  // the smallest number of `digits` digits
        for (std::size_t digits = 1;; ++digits, first *= 10) {
            const std::size_t tailBytes = digits + 1;
            // As the rule was first written: for numbers of 8 digits and
            // more the unsigned cut wraps and the whole base stays.
            const std::string stem = base6.substr(0, std::min(base6.size(), 8 - tailBytes));
            std::string key = stem;
            key += '\0';
            key += std::to_string(digits);
            key += '\0';
            key += extension3;
            unsigned& number = counters_.try_emplace(std::move(key), first).first->second;
            for (; std::to_string(number).size() == digits; ++number) {
                std::string alias = stem + "~" + std::to_string(number);
                if (!extension3.empty()) {
                    alias += "." + extension3;
                }
                if (!taken_(alias)) {
                    ++number;
                    return alias;
                }
            }
        }
    }

private:
    const DosNameTaken& taken_;
    std::unordered_map<std::string, unsigned> counters_;
};

void fcbPart(std::string_view part, std::size_t width, std::string& out) {
    std::size_t used = 0;
    for (const char byte : part) {
        if (used == width) {
            break;
        }
        if (byte == '*') {
            out.append(width - used, '?');
            used = width;
            break;
        }
        out.push_back(static_cast<char>(dosUpper(static_cast<std::uint8_t>(byte))));
        ++used;
    }
    out.append(width - used, ' ');
}

}  // namespace

void assignDosNames(std::size_t count, const HostNameAt& hostName, const DosNameTaken& taken,
                    const DosNameGiven& give) {
    std::vector<std::size_t> needAlias;
    // Valid names are placed first, so that no alias can take a real name.
    for (std::size_t i = 0; i < count; ++i) {
        bool complete = false;
        const std::string cp437 = utf8ToCp437(hostName(i), &complete);
        if (complete && isValidDosFileName(cp437) && dosShortForm(cp437) == cp437) {
            std::string upper = dosUpper(cp437);
            if (!taken(upper)) {
                give(i, std::move(upper));
                continue;
            }
        }
        needAlias.push_back(i);
    }
    AliasNumbers aliases(taken);
    for (const std::size_t i : needAlias) {
        give(i, aliases.next(hostName(i)));
    }
}

std::vector<std::string> assignDosNames(const std::vector<std::string>& sortedHostNames) {
    std::vector<std::string> names(sortedHostNames.size());
    std::unordered_set<std::string> taken;
    assignDosNames(
        sortedHostNames.size(), [&](std::size_t i) { return std::string_view(sortedHostNames[i]); },
        [&](std::string_view dos) { return taken.count(std::string(dos)) != 0; },
        [&](std::size_t i, std::string dos) {
            taken.insert(dos);
            names[i] = std::move(dos);
        });
    return names;
}

std::string fcbForm(std::string_view dosName) {
    const std::size_t dot = dosName.find('.');
    std::string out;
    out.reserve(11);
    std::string_view base = dosName.substr(0, dot);
    std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : dosName.substr(dot + 1);
    out.append(base.substr(0, 8));
    out.append(8 - std::min<std::size_t>(base.size(), 8), ' ');
    out.append(extension.substr(0, 3));
    out.append(3 - std::min<std::size_t>(extension.size(), 3), ' ');
    return out;
}

std::string fcbPattern(std::string_view pattern) {
    const std::size_t dot = pattern.find('.');
    std::string out;
    out.reserve(11);
    fcbPart(pattern.substr(0, dot), 8, out);
    std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1);
    fcbPart(extension.substr(0, extension.find('.')), 3, out);
    return out;
}

bool matchesFcbPattern(std::string_view pattern, std::string_view dosName) {
    const std::string name = fcbForm(dosName);
    if (pattern.size() != 11) {
        return false;
    }
    for (std::size_t i = 0; i < 11; ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i]) {
            return false;
        }
    }
    return true;
}

bool isValidDosFileName(std::string_view name) {
    if (name.empty() || name.size() > 12 || name == "." || name == "..") {
        return false;
    }
    int dots = 0;
    for (const char byte : name) {
        const auto code = static_cast<std::uint8_t>(byte);
        if (code < 0x20 || code == 0x7F) {
            return false;
        }
        switch (code) {
            case '.':
                ++dots;
                break;
            case '\\':
            case '/':
            case ':':
            case '*':
            case '?':
            case ' ':
            case '"':
            case '+':
            case ',':
            case ';':
            case '<':
            case '=':
            case '>':
            case '[':
            case ']':
            case '|':
                return false;
            default:
                break;
        }
    }
    return dots <= 1 && name.front() != '.';
}

std::string dosShortForm(std::string_view name) {
    if (name == "." || name == "..") {
        return std::string(name);
    }
    const std::size_t dot = name.find('.');
    std::string out(name.substr(0, std::min<std::size_t>(dot, 8)));
    if (dot != std::string_view::npos) {
        const std::string_view extension = name.substr(dot + 1, 3);
        if (!extension.empty()) {
            out += ".";
            out += extension;
        }
    }
    return out;
}

bool isShortForm(std::string_view name) {
    if (name == "." || name == "..") {
        return true;
    }
    // As dosShortForm cuts: a base of at most 8, then nothing, or a dot
    // and an extension of 1 to 3 characters (a dot without one goes).
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        return name.size() <= 8;
    }
    const std::size_t extension = name.size() - dot - 1;
    return dot <= 8 && extension >= 1 && extension <= 3;
}

std::string withoutTrailingBlanks(std::string_view name) {
    const auto trimmed = [](std::string_view part) {
        while (!part.empty() && part.back() == ' ') {
            part.remove_suffix(1);
        }
        return part;
    };
    name = trimmed(name);
    if (name == "." || name == "..") {
        return std::string(name);
    }
    // DOS keeps a name as a blank-padded base and extension: the blanks
    // before the dot are padding too.
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        return std::string(name);
    }
    std::string out(trimmed(name.substr(0, dot)));
    out += name.substr(dot);
    return out;
}

}  // namespace platform
