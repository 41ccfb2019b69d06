// The emulated VGA on the page's canvas, and the retrace clock that paces it.
//
// The canvas holds the native picture (320x200 in mode 13h, 720x400 in text
// mode) and the page scales it to 4:3 with sharp pixels. WaitRetrace draws,
// then waits for the next retrace of a 70.086 Hz grid counted from the first
// frame on the page's clock. The wait gives the browser its turn
// (emscripten_sleep under Asyncify), so the blocking frame loop stays as it
// is; a wait that finds retraces already gone by (a hidden tab, a stall)
// picks up the rhythm at the next one to come, without a burst.
#include "platform/web/web_backend.h"

#include "platform/common/backend.h"
#include "platform/display.h"
#include "platform/host/changed_picture.h"
#include "platform/host/pacing.h"

#include <emscripten.h>

#include <cmath>
#include <cstddef>

// The page reads the adapter state at these offsets (site/page.js).
static_assert(offsetof(VgaState, mode) == 0 && offsetof(VgaState, dac) == 1 && offsetof(VgaState, attribute) == 769 &&
                  offsetof(VgaState, cursorColumn) == 785 && offsetof(VgaState, cursorRow) == 786,
              "page.js reads VgaState at fixed offsets");

uint32_t WebFrame;

static uint32_t Palette32[256];
static uint32_t NativePicture[TextPictureWidth * TextPictureHeight];
// The picture in canvas byte order: red, green, blue, alpha.
static uint32_t CanvasPixels[TextPictureWidth * TextPictureHeight];

// Retrace clock: retrace 0 is the first frame the program showed.
static bool ClockRunning;
static double ClockStartMs;
static int64_t RetraceIndex;

EM_JS(void, PutCanvasPicture, (const uint32_t* pixels, int width, int height), {
    var page = Module["webPage"];
    if (page) page.present(new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4), width, height);
});

// Tells the page that frame number frame has been shown; the page's test
// interface reads the adapter state behind it then.
EM_JS(void, TellPageFrameShown,
      (uint32_t frame, const void* vga, const uint8_t* frameBuffer, const uint8_t* textScreen), {
          var page = Module["webPage"];
          if (page) page.frameShown(frame, vga, frameBuffer, textScreen);
      });

// The 8x8 glyphs of codes 0..127 (RomFont), for the page's title card,
// which an instance that does not run the program reads.
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* WebCardFont()
{
    return RomFont;
}

double PageNowMs()
{
    return emscripten_get_now();
}

// 0xFFRRGGBB to the bytes R, G, B, A in memory order.
static inline uint32_t CanvasColor(uint32_t color)
{
    return (color & 0xFF00FF00u) | (color >> 16 & 0xFF) | (color & 0xFF) << 16;
}

static void DrawPicture()
{
    int width, height;
    NativePictureSize(width, height);
    if (Vga.mode == GraphicsMode) {
        BuildPalette32(Palette32);
        for (int i = 0; i < 256; i++) Palette32[i] = CanvasColor(Palette32[i]);
        for (int i = 0; i < ScreenWidth * ScreenHeight; i++) CanvasPixels[i] = Palette32[FrameBuffer[i]];
    } else {
        RenderNativePicture(NativePicture, width, unsigned(RetraceIndex));
        for (int i = 0; i < width * height; i++) CanvasPixels[i] = CanvasColor(NativePicture[i]);
    }
    PutCanvasPicture(CanvasPixels, width, height);
}

void ShowPicture()
{
    // Text blinks with the retraces: the cursor every 8, characters every 16.
    int64_t blinkPhase = TextBlinkPhase(RetraceIndex);
    if (PictureUnchanged(blinkPhase)) return;
    DrawPicture();
    RememberPicture(blinkPhase);
}

void ShowPictureAgain()
{
    ForgetPicture();
    ShowPicture();
}

void SetVideoMode(uint8_t mode)
{
    ApplyVideoMode(mode);
}

// Sleeps until the page's clock reaches deadlineMs, letting the browser run.
static void SleepUntilMs(double deadlineMs)
{
    double left = deadlineMs - PageNowMs();
    // The browser's timers wake in whole milliseconds, never early; one
    // whole millisecond less would wake before the retrace.
    emscripten_sleep(left > 0 ? unsigned(std::ceil(left)) : 0);
}

void WaitRetrace()
{
    WebFrame++;
    ShowPicture();
    TellPageFrameShown(WebFrame, &Vga, FrameBuffer, TextScreen);
    double now = PageNowMs();
    if (!ClockRunning) {
        ClockRunning = true;
        ClockStartMs = now;
        RetraceIndex = 0;
    }
    RetraceIndex = NextRetraceIndex(RetraceIndex, int64_t((now - ClockStartMs) * 1e6));
    SleepUntilMs(ClockStartMs + double(RetraceTimeNs(RetraceIndex)) / 1e6);
    TakeKeyEvents();
}
