// Several processes reserving serial numbers from one range at the same time, each through a
// store of its own, and the check that no number went to two of them.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "ops/records.h"

namespace gf::test {

// The numbers of one reservation: [first, end). `end` 0: the reservation was refused.
using Reserved = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Forks `processes` children; child p makes its store with `open(p)` and reserves 1, 2, 3,
// 1, 2, 3, ... numbers `reservations` times. Returns every child's reservations. Fork only
// with no other thread running: a child inherits no thread but every lock.
template <typename Open>
Reserved reserveInProcesses(int processes, int reservations, const ops::SerialRange& range,
                            Open open) {
    std::vector<std::pair<pid_t, int>> children;  // pid, read end of its pipe
    for (int p = 0; p < processes; ++p) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            auto store = open(p);
            for (int i = 0; store && i < reservations; ++i) {
                std::string error;
                const std::uint32_t count = 1 + static_cast<std::uint32_t>(i % 3);
                const auto first = store->reserve(range, 0, count, false, error);
                const std::uint32_t pair[2] = {first.value_or(0), first ? *first + count : 0};
                if (::write(fds[1], pair, sizeof pair) != sizeof pair) {
                    ::_exit(1);
                }
            }
            const bool opened = store != nullptr;
            store.reset();
            ::_exit(opened ? 0 : 2);
        }
        ::close(fds[1]);
        children.emplace_back(child, fds[0]);
    }
    Reserved all;
    for (const auto& [child, fd] : children) {
        std::uint32_t pair[2];
        int got = 0;
        while (::read(fd, pair, sizeof pair) == sizeof pair) {
            EXPECT_NE(pair[1], 0u) << "process " << child << " was refused a reservation";
            all.emplace_back(pair[0], pair[1]);
            ++got;
        }
        ::close(fd);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(got, reservations) << "process " << child;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "process " << child;
    }
    return all;
}

// Every number handed out, each once; a number in two reservations fails the test.
inline std::set<std::uint32_t> expectDisjoint(const Reserved& reserved) {
    std::set<std::uint32_t> seen;
    for (const auto& [first, end] : reserved) {
        for (auto n = first; n < end; ++n) {
            EXPECT_TRUE(seen.insert(n).second) << "number " << n << " handed out twice";
        }
    }
    return seen;
}

}  // namespace gf::test
