// Ten in-process boxes with random fault plans and a mix of operations, round after round.
#include <gtest/gtest.h>

#include <random>

#include "bench.h"
#include "chip/catalogue.h"

namespace {

using namespace gf;
using gf::test::Bench;

// Each Round builds a fresh bench of ten system boxes, each with at most one fault. Kinds 0 to 4
// each set one fault, at request count k or as an error status, while kinds 5 to 7 leave the box
// healthy, so about five boxes in eight are faulty. faulty[i] and plans[i] match channel i and are
// read back after each step.
struct Round : Bench {
    std::vector<bool> faulty;
    std::vector<sim::FaultPlan> plans;
    Round(std::mt19937& rng, const char* chipName) {
        for (int i = 0; i < 10; ++i) {
            sim::BoxConfig config;
            const int kind = static_cast<int>(rng() % 8);
            // k runs from 1 to 40 and is later compared with the box's requestsAnswered count to
            // tell whether the fault fell inside a step.
            const int k = 1 + static_cast<int>(rng() % 40);
            switch (kind) {
                case 0:
                    config.faults.dropReply = k;
                    break;
                case 1:
                    config.faults.corruptReply = k;
                    break;
                case 2:
                    config.faults.badCheck = k;
                    break;
                case 3:
                    // The status fault has no request count, so it stays on the named operation
                    // for the whole round.
                    config.faults.status[rng() % 2 == 0 ? "program" : "erase"] = 0x2C;
                    break;
                case 4:
                    config.faults.hangUpAfter = k;
                    break;
                default:
                    break;  // a healthy box
            }
            // This must match the switch: only kinds 0 to 4 set a fault.
            faulty.push_back(kind <= 4);
            plans.push_back(config.faults);
            addSystemBox(i, config);
        }
        station().setCommandLineMode(true);
        installDriver();
        selectChip(chipName);
        // The chip is read only after selectChip, because mainStart and mainEnd come from the
        // chosen chip; the range is filled inclusively with random bytes.
        const auto& c = station().chip();
        auto main = station().image().main();
        for (std::uint32_t a = c.mainStart; a <= c.mainEnd; ++a) {
            main[a] = static_cast<std::uint8_t>(rng());
        }
        station().checkMain();
        station().findDevices();
        deliver();
    }
};

TEST(FaultSoak, TenBoxesUnderRandomFaults) {
    // The fixed seed makes every round's fault plans and image bytes repeat from run to run.
    std::mt19937 rng(2026);
    int operations = 0;
    int faultyChannels = 0;
    for (int round = 0; round < 40; ++round) {
        // Even rounds use MSP430F5529 and odd rounds use MSPM0G3105xx, so both chips get 20
        // rounds.
        Round r(rng, round % 2 == 0 ? "MSP430F5529" : "MSPM0G3105xx");
        faultyChannels += static_cast<int>(std::count(r.faulty.begin(), r.faulty.end(), true));
        struct Step {
            void (Station::*command)();
            const char* success;
            std::vector<std::string> statusFaults;  // fault names of what the step surely runs
        };
        // The steps run in this order on the same bench, so later steps see the faults left by
        // earlier ones. statusFaults holds only the names each step surely reaches; autoProgram
        // lists erase but not program.
        const Step steps[] = {{&Station::download, "Download Success!", {}},
                              {&Station::erase, "Chip has been erased!", {"erase"}},
                              {&Station::blankCheck, "Chip is Blank!", {}},
                              {&Station::program, "Main Flash Programming Success!", {"program"}},
                              {&Station::verify, "Main Flash Verification Success!", {}},
                              {&Station::autoProgram, "Programming Success!", {"erase"}}};
        for (const Step& step : steps) {
            // Counts and connection states are taken before the command so that each step is
            // judged only on what happened within it.
            const int before = r.station().channels().downloadSuccesses();
            std::array<int, 10> answeredBefore{};
            std::array<bool, 10> connectedBefore{};
            for (int ch = 0; ch < 10; ++ch) {
                answeredBefore[static_cast<std::size_t>(ch)] = r.boxOn(ch).requestsAnswered();
                connectedBefore[static_cast<std::size_t>(ch)] =
                    r.station().channels()[ch].connected;
            }
            (r.station().*step.command)();
            r.runUntilIdle();
            int succeeded = 0;
            for (int ch = 0; ch < 10; ++ch) {
                const auto i = static_cast<std::size_t>(ch);
                const ops::Channel& c = r.station().channels()[ch];
                SCOPED_TRACE(testing::Message()
                             << "round " << round << ", " << step.success << ", C" << ch + 1);
                // Every channel ended: none stuck busy, whatever its box did.
                EXPECT_FALSE(c.busy);
                EXPECT_NE(c.outcome, ops::Outcome::Running);
                ++operations;
                if (!r.faulty[i]) {
                    // A healthy box is never touched by its neighbours' faults.
                    EXPECT_TRUE(c.connected);
                    EXPECT_EQ(r.channelLog(ch).back(), step.success);
                    EXPECT_EQ(c.gauge.colour(), ops::GaugeColour::Blue);
                    EXPECT_EQ(c.outcome, ops::Outcome::Succeeded);
                }
                // A fault that struck a request the station waited on is never a success.
                const sim::FaultPlan& plan = r.plans[i];
                const int from = answeredBefore[i];
                const int to = r.boxOn(ch).requestsAnswered();
                // A fault at request k fires in this step only when from < k <= to. For example,
                // from=12, to=20 and dropReply=15 gives struck, while dropReply=9 fell in an
                // earlier step.
                const auto struck = [&](int k) { return k > from && k <= to; };
                bool fired = struck(plan.dropReply) || struck(plan.corruptReply) ||
                             struck(plan.badCheck) || !connectedBefore[i];
                for (const std::string& name : step.statusFaults) {
                    fired = fired || plan.status.count(name) != 0;
                }
                if (fired) {
                    EXPECT_NE(c.outcome, ops::Outcome::Succeeded) << c.message;
                }
                // This counts channels whose last log line is the download success with a blue
                // gauge, but the count is checked only for the download step.
                if (r.channelLog(ch).back() == "Download Success!" &&
                    c.gauge.colour() == ops::GaugeColour::Blue) {
                    ++succeeded;
                }
            }
            if (step.command == &Station::download) {
                // The station's downloadSuccesses must grow by exactly the channels that visibly
                // succeeded, so failed channels are not counted.
                EXPECT_EQ(r.station().channels().downloadSuccesses() - before, succeeded);
            }
        }
        // The log grows by what happened, not without bound.
        EXPECT_LT(r.log().size(), 2000U);
    }
    RecordProperty("channel_operations", operations);
    RecordProperty("faulty_channels", faultyChannels);
}

}  // namespace
