#pragma once
// The passes with a block just larger than the longest delimiter, for the fuzz target: a
// short input then crosses block boundaries everywhere.
#include <cstdint>

namespace platform {
constexpr uint32_t FILE_BLOCK_SIZE = 128;
}  // namespace platform
