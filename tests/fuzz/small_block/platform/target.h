#pragma once
// The passes with the smallest block they accept (one byte more than twice the longest
// delimiter), for the fuzz target: a short input then crosses block boundaries everywhere.
#include <cstdint>

namespace platform {
constexpr uint32_t FILE_BLOCK_SIZE = 201;
}  // namespace platform
