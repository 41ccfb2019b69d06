// The seat check: one connection of our own to the compositor, its globals
// listed once, and closed again.
#include "platform/sdl/wayland_seat.h"

#if defined(INTRO_HAVE_WAYLAND)
#include <wayland-client.h>

#include <cstring>

static void OnGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(data) = true;
}

static void OnGlobalRemoved(void*, wl_registry*, uint32_t) {}

static const wl_registry_listener Listener = {OnGlobal, OnGlobalRemoved};

bool WaylandCompositorHasSeat(const char* name)
{
    wl_display* display = wl_display_connect(name);
    if (!display) return true;
    bool seat = false;
    wl_registry* registry = wl_display_get_registry(display);
    bool listed =
        registry && wl_registry_add_listener(registry, &Listener, &seat) == 0 && wl_display_roundtrip(display) >= 0;
    if (registry) wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return seat || !listed;
}

#else

bool WaylandCompositorHasSeat(const char*)
{
    return true;
}

#endif
