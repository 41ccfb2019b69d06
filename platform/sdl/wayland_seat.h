// Whether a Wayland compositor has a seat, asked before SDL connects: SDL
// 2.26 crashes in its own start-up on a compositor without one (weston's
// headless backend).
#pragma once

// False only when the compositor named (nullptr: WAYLAND_DISPLAY's) can be
// reached and offers no seat; true when it has one or cannot be reached.
bool WaylandCompositorHasSeat(const char* name);
