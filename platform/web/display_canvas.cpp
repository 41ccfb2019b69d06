// The emulated VGA on the page's canvas, and the retrace clock that paces it.
//
// The canvas holds the native picture (320x200 in mode 13h, 720x400 in text
// mode) and the page scales it to 4:3 with sharp pixels. WaitRetrace draws,
// then waits for the next retrace of a 70.086 Hz grid counted from the first
// frame on the show's clock, which the page keeps: the sound output's played
// position while sound plays, the page's own clock while it is silent. The
// wait gives the browser its turn (emscripten_sleep under Asyncify), so the
// blocking frame loop stays as it is. A wait that finds the next retrace
// already gone by (a stall, a hidden tab) runs the passes that clock has
// passed at once, drawing none of them but the last, so that the picture
// comes back to where the sound is and every pass is still run.
#include "platform/web/web_backend.h"

#include "platform/common/backend.h"
#include "platform/display.h"
#include "platform/host/changed_picture.h"
#include "platform/host/pacing.h"

#include <emscripten.h>

#include <cmath>
#include <cstddef>

uint32_t WebFrame;

static uint32_t Palette32[256];
static uint32_t NativePicture[TextPictureWidth * TextPictureHeight];
// The picture in canvas byte order: red, green, blue, alpha.
static uint32_t CanvasPixels[TextPictureWidth * TextPictureHeight];

// Retrace clock: retrace 0 is the first frame the program showed.
static bool ClockRunning;
static int64_t RetraceIndex;
// Passes run since the page last had its turn; a long catch-up gives it a
// turn every CatchUpPassesPerTurn passes, so the page keeps answering.
static int PassesThisTurn;
static constexpr int CatchUpPassesPerTurn = 35;

// Starts the show's clock at 0 ms, now, for retraces retraceMilliHertz / 1000
// times a second.
EM_JS(void, StartPageShowClock, (int retraceMilliHertz), {
    var page = Module["webPage"];
    if (page) page.startShowClock(retraceMilliHertz);
});

// Milliseconds of show time since StartPageShowClock.
EM_JS(double, PageShowClockMs, (), {
    var page = Module["webPage"];
    return page ? page.showClockMs() : 0;
});

EM_JS(void, PutCanvasPicture, (const uint32_t* pixels, int width, int height), {
    var page = Module["webPage"];
    if (page) page.present(new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4), width, height);
});

// Tells the page where each field of the adapter state lives in the
// program's memory and how many bytes it has, for its test interface.
EM_JS(void, TellPageFrameFields,
      (const uint8_t* mode, const void* dac, int dacBytes, const uint8_t* attribute, int attributeBytes,
       const uint8_t* frameBuffer, int frameBufferBytes, const uint8_t* textScreen, int textScreenBytes,
       const uint8_t* cursorColumn, const uint8_t* cursorRow),
      {
          var page = Module["webPage"];
          if (page)
              page.frameFields({
                  mode : mode,
                  dac : [ dac, dacBytes ],
                  attribute : [ attribute, attributeBytes ],
                  frameBuffer : [ frameBuffer, frameBufferBytes ],
                  textScreen : [ textScreen, textScreenBytes ],
                  cursorColumn : cursorColumn,
                  cursorRow : cursorRow
              });
      });

// Tells the page that pass number frame has been run, and whether its
// picture was drawn; the page's test interface reads the adapter state
// then.
EM_JS(void, TellPageFrameShown, (uint32_t frame, int drawn), {
    var page = Module["webPage"];
    if (page) page.frameShown(frame, drawn != 0);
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

// Sleeps until the show's clock reaches dueMs, letting the browser run. The
// show's clock may run a little slower or faster than the page's (a sound
// device's own), so the wait is measured again after each wake.
static void SleepUntilShowMs(double dueMs)
{
    for (int tries = 0; tries < 3; tries++) {
        double left = dueMs - PageShowClockMs();
        if (left <= 0) return;
        // The browser's timers wake in whole milliseconds, never early; one
        // whole millisecond less would wake before the retrace.
        emscripten_sleep(unsigned(std::ceil(left)));
    }
}

void WaitRetrace()
{
    WebFrame++;
    if (!ClockRunning) {
        ClockRunning = true;
        StartPageShowClock(int(RetraceRateMilliHertz));
        TellPageFrameFields(&Vga.mode, Vga.dac, int(sizeof Vga.dac), Vga.attribute, int(sizeof Vga.attribute),
                            FrameBuffer, int(sizeof FrameBuffer), TextScreen, int(sizeof TextScreen), &Vga.cursorColumn,
                            &Vga.cursorRow);
        RetraceIndex = 0;
    }
    double dueMs = double(RetraceTimeNs(RetraceIndex + 1)) / 1e6;
    // Behind the clock, this pass's picture is already old: only the pass
    // that catches up is drawn.
    bool behind = PageShowClockMs() >= dueMs;
    if (!behind) ShowPicture();
    RetraceIndex++;
    TellPageFrameShown(WebFrame, behind ? 0 : 1);
    if (!behind) {
        PassesThisTurn = 0;
        SleepUntilShowMs(dueMs);
    } else if (++PassesThisTurn >= CatchUpPassesPerTurn) {
        PassesThisTurn = 0;
        emscripten_sleep(0);
    }
    TakeKeyEvents();
}
