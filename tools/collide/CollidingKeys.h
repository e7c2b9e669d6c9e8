// Map keys chosen so that they all share one CRC-32, for tests and
// benchmarks of tables that bucket keys by it. CRC-32 is affine: two
// chunks of one length with equal CRCs can swap inside any text without
// changing its CRC, so n chunk places give 2^n keys with one CRC.
#pragma once

#include <string>

// The key of the given number: `places` chunks, chunk b the second of the
// pair when bit b of the number is set. Numbers below 2^places give
// different keys of one length and one CRC.
std::string CollidingKey(int number, int places);
