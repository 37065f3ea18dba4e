// The Windows family that the local transport's code paths follow.
#pragma once

#include <cstdint>

namespace zv {

// 1 (NT, major 4 or lower), 2 (NT 5.0), 3 (NT 5.1): the NT paths. -3 (4.0), -2 (4.10), -1 (4.90)
// on another platform: the Windows 9x paths. 0: any other version, or none could be read; the
// local channel then cannot work. A nonzero answer is kept for the life of the process.
[[nodiscard]] int32_t GetOsFamily();

// Forgets the kept answer, so that the next GetOsFamily asks again (after
// platform::SetOsVersionForTesting). For tests.
void ForgetOsFamilyForTesting();

}  // namespace zv
