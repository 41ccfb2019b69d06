// The retrace clock of the backends on a real host, the window and the web
// page: the VGA's 70.086 Hz refresh as a grid of absolute times counted from
// the clock's start (the window opening, the page's first frame). The
// headless backend's clock is virtual.
#pragma once
#include "platform/display.h"

#include <cstdint>

// Time of retrace number index after the clock's start, in nanoseconds,
// exact for any index (no rounding error accumulates).
int64_t RetraceTimeNs(int64_t index);
// The retrace a wait that begins at elapsedNs ends on: the one after
// lastIndex, or, when that one has already passed, the first one still to
// come, so a stalled program picks up the rhythm again without a burst.
int64_t NextRetraceIndex(int64_t lastIndex, int64_t elapsedNs);
