// The headless front end: virtual time and input from a script, the screen
// as text dumps. Used by end-to-end tests and unattended runs.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/frontend/screen_dump.h"
#include "platform/frontend/script.h"
#include "platform/machine/devices.h"
#include "platform/machine/front_end.h"
#include "platform/machine/video.h"

namespace platform {

class Machine;

class HeadlessFrontEnd : public FrontEnd {
public:
    // The size of one frame in the frame record of test builds: page 0's
    // cells as character and attribute, then the pointer's 0-based row and
    // column and 1 when it is shown (0 when not).
    static constexpr std::size_t frameRecordSize = 2 * screenRows * screenColumns + 3;

    // Virtual time passing at every device poll.
    static constexpr std::uint64_t pollCostNs = 50'000;
    // A `wait` fails, and a run without input ends, after this much virtual time.
    static constexpr std::uint64_t timeoutNs = 600ull * 1'000'000'000ull;

    explicit HeadlessFrontEnd(Script script);
    ~HeadlessFrontEnd() override;
    HeadlessFrontEnd(const HeadlessFrontEnd&) = delete;
    HeadlessFrontEnd& operator=(const HeadlessFrontEnd&) = delete;
    void attach(Machine& machine) { machine_ = &machine; }

    std::uint64_t now() override { return now_; }
    void waitUntil(std::uint64_t time) override;
    void poll(PollKind kind) override;
    // Notes the picture for the trace and searches it for a `wait`'s text, as
    // a poll would, before it answers.
    bool quiet() override;
    // Only an end signal comes between the front end's own calls.
    bool stillQuiet() override;
    // While quiet: drawings keep it so unless the `wait` under way has a
    // character among those written (a search could then find its text in
    // a picture between them).
    bool drawingsUnseen(const CharacterSet& written) override;
    // The host's date, or the one a `date` command of the script fixed.
    DosDate today() override;
    // Ends the script's run: a run that ends while the script still holds
    // commands (other than letting time pass) has failed; says which on stderr.
    void stop(ProgramEnd& end) override;
    // Whether every command has been carried out (a click counts once the
    // program has read its release, or has ended after reading its press).
    bool scriptDone() const;
    // The name that starts the failure messages on stderr.
    void setProgramName(std::string name) { programName_ = std::move(name); }
    // Writes a line to the file `path` for every picture the program draws
    // and for every frame (see traceFrame); when the file cannot be made,
    // nothing is traced.
    void traceFramesTo(const std::string& path);
    // Writes each frame that differs from the one before to the file `path`
    // (see traceFrame), for replaying a run's frames through a renderer;
    // when the file cannot be made, nothing is recorded.
    void recordFramesTo(const std::string& path);

private:
    void advance(std::uint64_t nanoseconds);
    // The virtual time before which a poll would find nothing to do (0 when
    // it may act now). A `wait` whose picture changed is searched again here
    // (and the search noted when it finds nothing).
    std::uint64_t quietUntil();

    // The text of the `wait` under way, with where each of its characters
    // stands in it (those of byte b at positions[start[b]] to before
    // positions[start[b + 1]]).
    struct WaitText {
        std::string text;
        std::array<std::uint16_t, 257> start{};
        std::vector<std::uint8_t> positions;
        CharacterSet present;  // the bytes the text holds (and 00h with a blank)
        // How far a search may move on when the cell under the text's last
        // character holds byte b (Horspool's table; 00h as a blank).
        std::array<std::uint8_t, 256> skip{};
        void index(std::string_view waited);
    };
    // Whether the wait's text shows on page 0, given that it did not as of
    // video version `searched`: only where a cell changed since can it have
    // come.
    bool textAppeared(std::uint64_t searched) const;
    // Whether the wait's text shows in a row's cells so that it covers one of
    // the columns `first` to `last` (1-based).
    bool runShows(const Cell* cells, int first, int last) const;
    // Whether the wait's text starts in a row at one of the columns `first`
    // to `lastStart` (1-based; the text fits from each of them).
    bool startsWithin(const Cell* cells, int first, int lastStart) const;
    // Ends the run when an end signal has come (the runner installs the handlers).
    void endIfSignalled();
    // When a trace file is open: a line for every picture the program drew
    // (a hash of page 0) as the device calls see it, and one per frame (its
    // number, the virtual time and a hash of the picture with the pointer).
    // When a record file is open: each frame that differs from the one
    // before, as frameRecordSize bytes.
    void traceFrame();
    // Carries out script commands at a device poll of `kind` (`other` also
    // when time has passed).
    void step(PollKind kind);
    // Whether the click under way has been read with its button released.
    bool clickReleaseRead() const;
    void feedKeys();
    // Says why on stderr and ends the run as a failed script.
    [[noreturn]] void failScript(int line, const std::string& reason);

    Script script_;
    std::size_t next_ = 0;
    Machine* machine_ = nullptr;
    std::uint64_t now_ = 0;
    bool commandActive_ = false;        // the command at next_ has started
    std::uint64_t commandStarted_ = 0;  // ... at this time
    // The click under way: pressed until the program has read the press,
    // then released until it has read the release (see step()).
    enum class ClickPhase { none, pressed, released };
    ClickPhase clickPhase_ = ClickPhase::none;
    std::uint64_t clickReadCount_ = 0;  // the driver's read count as the phase began
    std::uint64_t framesUntil_ = 0;
    bool scriptDone_ = false;
    std::uint64_t scriptDoneAt_ = 0;
    bool stepping_ = false;
    // A `wait` searches the page again only after the page changed.
    bool pageChecked_ = false;
    std::uint64_t checkedVersion_ = 0;
    WaitText waitText_;
    // While not 0: the command under way is a `wait` whose page was searched
    // and no key waits to be fed, so that only a signal or its text can end
    // the quiet before this time (set by step(), which changes all of that).
    std::uint64_t waitQuietUntil_ = 0;
    std::deque<Key> pendingKeys_;
    std::string programName_ = "dos";
    bool dateFixed_ = false;
    DosDate date_;
    bool stopped_ = false;
    std::FILE* frameTrace_ = nullptr;
    std::uint64_t tracedFrame_ = ~std::uint64_t{0};
    std::uint64_t tracedVersion_ = ~std::uint64_t{0};
    std::uint64_t tracedPicture_ = 0;
    std::FILE* frameRecord_ = nullptr;
    bool recordedOnce_ = false;
    std::uint64_t recordedFrame_ = 0;
};

}  // namespace platform
