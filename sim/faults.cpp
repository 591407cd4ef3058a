/*
 * Turns a comma-separated fault list into a FaultPlan, one KEY=VALUE item at a time. The first bad
 * item stops parsing: its message goes to `error` and no plan is returned. The key "status" takes
 * OPERATION:CODE; every other key takes one integer.
 */
#include "sim/faults.h"

#include <sstream>

namespace gf::sim {

namespace {

bool toInt(const std::string& text, int& value) {
    try {
        std::size_t used = 0;
        // Base 0 reads "0x10" as 16 and "010" as 8. Trailing text such as "5ms" fails, because
        // `used` stops short of the end.
        value = std::stoi(text, &used, 0);
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::optional<FaultPlan> parseFaults(const std::string& spec, std::string& error) {
    FaultPlan plan;
    std::stringstream items(spec);
    std::string item;
    // An empty spec yields a default plan. An empty item, as in "a=1,,b=2", fails for lacking '='.
    while (std::getline(items, item, ',')) {
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos) {
            error = "fault \"" + item + "\" has no value";
            return std::nullopt;
        }
        const std::string key = item.substr(0, eq);
        const std::string value = item.substr(eq + 1);
        int number = 0;
        if (key == "status") {
            const std::size_t colon = value.find(':');
            if (colon == std::string::npos || !toInt(value.substr(colon + 1), number)) {
                error = "status fault \"" + value + "\" is not OPERATION:CODE";
                return std::nullopt;
            }
            // A repeated key, here or below, overwrites the earlier value, so the last one wins.
            plan.status[value.substr(0, colon)] = number;
            continue;
        }
        // The number is checked before the key, so "foo=x" reports a missing number rather than an
        // unknown fault.
        if (!toInt(value, number)) {
            error = "fault \"" + item + "\" needs a number";
            return std::nullopt;
        }
        if (key == "drop") {
            plan.dropReply = number;
        } else if (key == "corrupt") {
            plan.corruptReply = number;
        } else if (key == "badcheck") {
            plan.badCheck = number;
        } else if (key == "repeat") {
            plan.repeatReply = number;
        } else if (key == "short") {
            plan.shortReply = number;
        } else if (key == "hangup") {
            plan.hangUpAfter = number;
        } else if (key == "delay") {
            plan.delayMs = number;
        } else if (key == "ng") {
            plan.ngEvery = number;
        } else {
            error = "unknown fault \"" + key + "\"";
            return std::nullopt;
        }
    }
    return plan;
}

}  // namespace gf::sim
