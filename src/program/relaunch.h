#pragma once

#include "base/result.h"

namespace trov {

// Starts this program again as a new process, with the arguments, working folder and environment
// of this one. The new process inherits no open file but the standard three.
Status start_program_again();

} // namespace trov
