// Result codes of the drawing operations, numbered as the drawing interface the
// program's files and tools were first written against numbers them.
#pragma once

namespace qb {

enum class GpStatus : int {
    Ok = 0,
    InvalidParameter = 2,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
};

} // namespace qb
