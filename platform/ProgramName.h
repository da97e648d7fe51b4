// The program's name as the user's messages say it. A message that names the
// program takes it from here, never writes it out itself.
#pragma once

namespace qb {

inline constexpr char kProgramName[] = "quenbrook";

} // namespace qb
