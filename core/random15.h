#pragma once
// The desktop run-time library's 15-bit generator (values 0 to 32767), so
// that sampled lights fall where the light-probe arithmetic expects them.

#include <cstdint>

class Random15 {
public:
    static constexpr int kMax = 32767;
    explicit Random15(std::uint32_t seed = 1) : state_(seed) {}
    void seed(std::uint32_t s) { state_ = s; }
    // The seed that makes the generator draw from here on what it draws now.
    std::uint32_t state() const { return state_; }
    int next() {
        state_ = state_ * 214013u + 2531011u;
        return int((state_ >> 16) & 0x7fffu);
    }

private:
    std::uint32_t state_;
};
