// The Wayland pixels path. Two buffers in memory shared with the compositor
// take turns: while the compositor shows one, the next picture is drawn into
// the other. Their events come on a queue of our own, so SDL's handling of
// the display never sees them.
#include "platform/sdl/present_wayland.h"

#include "platform/sdl/present_pixels.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_syswm.h>

#if defined(INTRO_HAVE_WAYLAND) && defined(SDL_VIDEO_DRIVER_WAYLAND)
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>

struct PixelBuffer {
    wl_buffer* buffer;
    uint32_t* pixels;
    size_t bytes;
    int width;
    int height;
    bool held;  // by the compositor, until it releases it
};

static wl_display* WaylandDisplay;
static wl_surface* WaylandSurface;
static wl_event_queue* Queue;
static wl_registry* Registry;
static wl_shm* Shm;
static PixelBuffer Buffers[2];
static int NextBuffer;

static void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    if (!Shm && std::strcmp(interface, wl_shm_interface.name) == 0)
        Shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}

static void OnGlobalRemoved(void*, wl_registry*, uint32_t) {}

static const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemoved};

static void OnRelease(void* data, wl_buffer*)
{
    static_cast<PixelBuffer*>(data)->held = false;
}

static const wl_buffer_listener BufferListener = {OnRelease};

static void FreeBuffer(PixelBuffer& slot)
{
    if (slot.buffer) wl_buffer_destroy(slot.buffer);
    if (slot.pixels) munmap(slot.pixels, slot.bytes);
    slot = {};
}

// A buffer of the size, black, in shared memory; false if there is none.
static bool MakeBuffer(PixelBuffer& slot, int width, int height)
{
    FreeBuffer(slot);
    size_t bytes = size_t(width) * size_t(height) * 4;
    int fd = memfd_create("intro-picture", MFD_CLOEXEC);
    if (fd < 0) return false;
    void* pixels = MAP_FAILED;
    if (ftruncate(fd, off_t(bytes)) == 0) pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(Shm, fd, int32_t(bytes));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    if (!buffer) {
        munmap(pixels, bytes);
        return false;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(buffer), Queue);
    wl_buffer_add_listener(buffer, &BufferListener, &slot);
    slot = {buffer, static_cast<uint32_t*>(pixels), bytes, width, height, false};
    return true;
}

bool OpenWaylandPixels(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
    WaylandDisplay = info.info.wl.display;
    WaylandSurface = info.info.wl.surface;
    Queue = wl_display_create_queue(WaylandDisplay);
    if (!Queue) return false;
    Registry = wl_display_get_registry(WaylandDisplay);
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(Registry), Queue);
    wl_registry_add_listener(Registry, &RegistryListener, nullptr);
    wl_display_roundtrip_queue(WaylandDisplay, Queue);
    if (!Shm) {
        ReleaseWaylandPixels();
        return false;
    }
    return true;
}

bool ShowOnWaylandPixels(SDL_Window* window, bool damaged, unsigned frame)
{
    if (!Shm) return false;
    // Releases that have come in since the last show.
    wl_display_dispatch_queue_pending(WaylandDisplay, Queue);
    int width, height;
    SDL_GetWindowSize(window, &width, &height);
    if (width <= 0 || height <= 0) return false;
    PixelBuffer& slot = Buffers[NextBuffer];
    if (slot.held) return false;
    bool fresh = slot.width != width || slot.height != height;
    if (fresh && !MakeBuffer(slot, width, height)) return false;
    NextBuffer = 1 - NextBuffer;
    PictureRect rect = FitPicture(width, height);
    if (damaged && !fresh) std::memset(slot.pixels, 0, slot.bytes);
    // The buffers take turns, so this one holds the picture before last.
    DrawScaledPicture(slot.pixels, width, rect, frame, false);
    wl_surface_attach(WaylandSurface, slot.buffer, 0, 0);
    wl_surface_damage(WaylandSurface, 0, 0, width, height);
    wl_surface_commit(WaylandSurface);
    slot.held = true;
    wl_display_flush(WaylandDisplay);
    return true;
}

void ReleaseWaylandPixels()
{
    for (PixelBuffer& slot : Buffers) FreeBuffer(slot);
    NextBuffer = 0;
    if (Shm) wl_shm_destroy(Shm);
    Shm = nullptr;
    if (Registry) wl_registry_destroy(Registry);
    Registry = nullptr;
    if (Queue) wl_event_queue_destroy(Queue);
    Queue = nullptr;
    WaylandDisplay = nullptr;
    WaylandSurface = nullptr;
}

#else

bool OpenWaylandPixels(SDL_Window*)
{
    return false;
}

bool ShowOnWaylandPixels(SDL_Window*, bool, unsigned)
{
    return false;
}

void ReleaseWaylandPixels() {}

#endif
