// Driver of bench/far-call: times far calls of the mouse routine through
// mouse::callInterrupt on a machine whose front end does nothing, with the
// routine's native form and with the interpreter forced, against the
// interrupt handler called directly.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "mouse/mouse.h"
#include "platform/machine/machine.h"

namespace {

// Time and input that never move: the calls cost only themselves.
class StillFrontEnd final : public platform::FrontEnd {
public:
    std::uint64_t now() override { return 0; }
    void waitUntil(std::uint64_t) override {}
    void poll(platform::PollKind) override {}
    platform::DosDate today() override { return platform::DosDate{}; }
    void stop(platform::ProgramEnd&) override {}
};

// One progress step's calls: the pointer hidden and shown (functions 2, 7, 8, 1).
constexpr int callsPerStep = 4;

void farCalls(mouse::MouseService& mouse, long steps) {
    for (long i = 0; i < steps; ++i) {
        mouse::mouseHide(mouse);
        mouse::mouseShow(mouse);
    }
}

// Far calls alone, the slots as patched last (function 2, hide).
void bareFarCalls(platform::Machine& machine, long steps) {
    for (long i = 0; i < steps * callsPerStep; ++i) {
        if (!machine.farCall(mouse::interruptStubOffset).ok) {
            std::abort();
        }
    }
}

// Function 2 straight into the handler, as often.
void bareHandlerCalls(platform::Machine& machine, long steps) {
    for (long i = 0; i < steps * callsPerStep; ++i) {
        platform::Registers registers{2, 0, 0, 0};
        machine.interruptHandler()(0x33, registers);
    }
}

// The same interrupts straight into the machine's handler: what a far call
// costs at the least.
void handlerCalls(platform::Machine& machine, long steps) {
    static constexpr platform::Registers inputs[callsPerStep] = {
        {2, 0, 0, 0}, {7, 0, 0, 639}, {8, 0, 0, 198}, {1, 0, 0, 0}};
    for (long i = 0; i < steps; ++i) {
        for (const platform::Registers& in : inputs) {
            platform::Registers registers = in;
            machine.interruptHandler()(0x33, registers);
        }
    }
}

struct Run {
    StillFrontEnd frontEnd;
    platform::Machine machine{platform::DriveTable{}, ".", frontEnd};
    mouse::MouseService mouse{machine};
    explicit Run(bool native) {
        mouse::buildInterruptStub(mouse);
        machine.useNativeForms(native);
    }
};

template <typename Work>
double nanoseconds(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: bench_far_call [--calls N] [--rounds R] "
                 "[--engine both|native|interpreter|handler]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    long calls = 4'000'000;
    int rounds = 20;
    std::string_view engine = "both";
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc) {
            usage();
        }
        if (option == "--calls") {
            calls = std::atol(argv[++i]);
        } else if (option == "--rounds") {
            rounds = std::atoi(argv[++i]);
        } else if (option == "--engine") {
            engine = argv[++i];
        } else {
            usage();
        }
    }
    if (calls < callsPerStep || rounds < 1 ||
        (engine != "both" && engine != "native" && engine != "interpreter" &&
         engine != "handler")) {
        usage();
    }
    const long steps = calls / callsPerStep;

    // Only the calls (or the handler's), for a count of instructions per call
    // (callgrind).
    if (engine != "both") {
        Run run(engine == "native");
        if (engine == "handler") {
            handlerCalls(run.machine, steps);
        } else {
            farCalls(run.mouse, steps);
        }
        return 0;
    }

    // Rounds taken in turn, each figure the fastest round: the machine is
    // shared, and a round that was interrupted says nothing of the calls.
    Run native(true);
    Run interpreted(false);
    const long stepsPerRound = steps / rounds > 0 ? steps / rounds : 1;
    double nativeBest = 1e300, interpreterBest = 1e300, handlerBest = 1e300;
    double bareBest = 1e300, bareHandlerBest = 1e300;
    const auto best = [](double& figure, double time) { figure = std::min(figure, time); };
    for (int round = 0; round < rounds; ++round) {
        best(nativeBest, nanoseconds([&] { farCalls(native.mouse, stepsPerRound); }));
        best(interpreterBest, nanoseconds([&] { farCalls(interpreted.mouse, stepsPerRound); }));
        best(handlerBest, nanoseconds([&] { handlerCalls(native.machine, stepsPerRound); }));
    }
    mouse::mouseHide(native.mouse);
    for (int round = 0; round < rounds; ++round) {
        best(bareBest, nanoseconds([&] { bareFarCalls(native.machine, stepsPerRound); }));
        best(bareHandlerBest,
             nanoseconds([&] { bareHandlerCalls(native.machine, stepsPerRound); }));
    }
    const double perRound = static_cast<double>(stepsPerRound * callsPerStep);
    const double nativeNs = nativeBest / perRound;
    const double interpreterNs = interpreterBest / perRound;
    const double handlerNs = handlerBest / perRound;
    const double bareNs = bareBest / perRound;
    const double bareHandlerNs = bareHandlerBest / perRound;
    std::printf("calls per round: %ld, %d rounds, each figure the fastest round\n",
                stepsPerRound * callsPerStep, rounds);
    std::printf("%-36s %8s %20s\n", "", "ns/call", "beyond the handler");
    std::printf("%-36s %8.1f\n", "handler alone (functions 2 7 8 1)", handlerNs);
    std::printf("%-36s %8.1f %20.1f\n", "callInterrupt, interpreter", interpreterNs,
                interpreterNs - handlerNs);
    std::printf("%-36s %8.1f %20.1f\n", "callInterrupt, native form", nativeNs,
                nativeNs - handlerNs);
    std::printf("%-36s %8.2f %20.2f\n", "interpreter / native", interpreterNs / nativeNs,
                (interpreterNs - handlerNs) / (nativeNs - handlerNs));
    std::printf("%-36s %8.1f\n", "handler alone (function 2)", bareHandlerNs);
    std::printf("%-36s %8.1f %20.1f\n", "farCall alone (function 2), native", bareNs,
                bareNs - bareHandlerNs);
    return 0;
}
