/*
 * Calls engine_threads() for its effect alone; the team size it returns is dropped.
 */
#include "utils/engine_threads.h"

namespace kelto {

void start_engine_team() { engine_threads(); }

}  // namespace kelto
