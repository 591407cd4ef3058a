// The station's source of random values (setup keys, random record and block bytes),
// injected so that tests are repeatable.
#pragma once

#include <cstdint>
#include <random>

namespace gf {

class RandomSource {
  public:
    virtual ~RandomSource() = default;
    virtual std::uint32_t next() = 0;
    std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }
    // A value in 0..bound-1.
    std::uint32_t below(std::uint32_t bound) { return bound == 0 ? 0 : next() % bound; }
};

// A uniform generator seeded once.
class SeededRandom : public RandomSource {
  public:
    explicit SeededRandom(std::uint32_t seed) : engine_(seed) {}
    std::uint32_t next() override { return static_cast<std::uint32_t>(engine_()); }

  private:
    std::mt19937 engine_;
};

}  // namespace gf
