// Loops over a whole wire, run a block at a time through a function of their own. The page's engine
// first runs every function in baseline code and moves it to optimised code only between calls, so
// a loop that a single call runs over the whole wire never leaves the baseline code; called once
// per block, it does after the first few blocks.
#pragma once

#include <cstddef>

namespace vlm::dsp {

constexpr std::size_t kLoopBlock = 4096;  // samples per call

// body(i) for i in [from, to).
template <typename Body>
__attribute__((noinline)) void run_loop_block(Body& body, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; i++) body(i);
}

// body(i) for i in [from, to), in order, kLoopBlock indices per call.
template <typename Body>
void for_each_index(std::size_t from, std::size_t to, Body&& body) {
  for (std::size_t b = from; b < to; b += kLoopBlock) run_loop_block(body, b, to - b > kLoopBlock ? b + kLoopBlock : to);
}

}  // namespace vlm::dsp
