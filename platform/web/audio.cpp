// Sound output through Web Audio. The page makes an audio context at the
// rate the program asks for, so the mixer's frames play at the context's
// own rate unchanged. The page pulls them in blocks of at most
// AudioBlockFrames while the program waits for a retrace, as the window's
// audio thread pulls from the device, and hands them to its audio worklet.
#include "platform/audio.h"

#include <emscripten.h>

#include <cstdint>

// 23 ms at 44,100 Hz.
static constexpr int AudioBlockFrames = 1024;

static AudioPull Pull;
static int16_t Block[2 * AudioBlockFrames];

EM_JS(int, OpenPageAudio, (int rate, int blockFrames), {
    var page = Module["webPage"];
    return page && page.openAudio(Module, rate, blockFrames) ? 1 : 0;
});

EM_JS(void, ClosePageAudio, (), {
    var page = Module["webPage"];
    if (page) page.closeAudio();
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
    if (!OpenPageAudio(rate, AudioBlockFrames)) {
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
    ClosePageAudio();
    Pull = nullptr;
}

// The page does not yet place what changes at a retrace to come: it is
// applied as the retrace comes.
int64_t OutputFrameOfRetrace(int64_t)
{
    return -1;
}

// The pull runs only while the program waits, so there is nothing to hold off.
void LockAudioOutput() {}

void UnlockAudioOutput() {}
