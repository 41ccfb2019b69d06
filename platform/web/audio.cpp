// Sound output through Web Audio. The page makes an audio context at the
// rate the program asks for, so the mixer's frames play at the context's
// own rate unchanged. The page pulls them in blocks of at most
// AudioBlockFrames while the program waits for a retrace, as the window's
// audio thread pulls from the device, and hands them to its audio worklet.
// The page mixes well ahead of what is heard, so the worklet applies the
// output's gain steps as it plays each frame.
#include "platform/audio.h"

#include "platform/display.h"
#include "platform/web/web_backend.h"

#include <emscripten.h>

#include <cstdint>

// Frames of one block, the most the page pulls at once.
static constexpr int AudioBlockFrames = 1024;

static AudioPull Pull;
static int OutputRate;
static uint32_t OpenedAtFrame;  // WebFrame as the output opened
static int16_t Block[2 * AudioBlockFrames];

// Opens the page's output; its first frame is the sound of retrace frame.
EM_JS(int, OpenPageAudio, (int rate, int blockFrames, double frame), {
    var page = Module["webPage"];
    return page && page.openAudio(Module, rate, blockFrames, frame) ? 1 : 0;
});

// Gain (0..64) from the output's frame on, steps for that frame or later
// given before dropped.
EM_JS(void, PlacePageGain, (int gain, double frame), {
    var page = Module["webPage"];
    if (page) page.placeGain(gain, frame);
});

// Closes the page's output; the song plays on until its frame endFrame (the
// end of the last retrace's sound), or stops at once where endFrame is -1.
EM_JS(void, ClosePageAudio, (double endFrame), {
    var page = Module["webPage"];
    if (page) page.closeAudio(endFrame);
});

// Called by the page: mixes count frames (at most one block)
// and returns where they are, or 0 when no output is open.
extern "C" EMSCRIPTEN_KEEPALIVE const int16_t* WebPullAudio(int count)
{
    if (!Pull || count <= 0 || count > AudioBlockFrames) return nullptr;
    Pull(Block, count);
    return Block;
}

bool OpenAudioOutput(int rate, AudioPull pull)
{
    if (Pull || !pull || rate <= 0) return false;
    Pull = pull;
    OutputRate = rate;
    OpenedAtFrame = WebFrame;
    if (!OpenPageAudio(rate, AudioBlockFrames, double(WebFrame))) {
        Pull = nullptr;
        return false;
    }
    return true;
}

void CloseAudioOutput()
{
    if (!Pull) return;
    // The page stops pulling before this returns: everything runs on the
    // page's one thread.
    ClosePageAudio(double(OutputFrameOfRetrace(0)));
    Pull = nullptr;
}

bool PlaceOutputGain(int gain, int64_t frame)
{
    if (!Pull) return false;
    PlacePageGain(gain, double(frame));
    return true;
}

// Mixer frames of the sound of the first frames retraces, at the output's rate.
static int64_t FramesOfRetraces(int64_t frames)
{
    return frames * OutputRate * 1000 / RetraceRateMilliHertz;
}

// The page's picture follows the sound heard, so a retrace's sound begins
// where it does in a run paced by retraces alone: the mixer frame that the
// retraces since the output opened take.
int64_t OutputFrameOfRetrace(int64_t ahead)
{
    if (!Pull || ahead < 0) return -1;
    return FramesOfRetraces(int64_t(WebFrame) + ahead) - FramesOfRetraces(int64_t(OpenedAtFrame));
}
