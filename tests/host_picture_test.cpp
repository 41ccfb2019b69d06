// The changed-picture check that spares the window and the page drawing a
// picture again: after a picture is remembered, any change to what the mode
// shows (the adapter state, the memory of the current mode, and in text mode
// the blink phase) counts as changed, and nothing else does; a forgotten
// picture, or none yet, always counts as changed.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/display.h"
#include "platform/host/changed_picture.h"

namespace {

struct Change {
    const char* what;
    uint8_t mode;
    void (*make)(int64_t& blinkPhase);
    bool changed;
};

void PrintTo(const Change& c, std::ostream* os)
{
    *os << c.what;
}

// A picture of each mode with something in both memories.
void ShowSomething(uint8_t mode)
{
    SetVideoMode(mode);
    for (size_t i = 0; i < sizeof FrameBuffer; i++) FrameBuffer[i] = uint8_t(i * 7);
    for (size_t i = 0; i < sizeof TextScreen; i++) TextScreen[i] = uint8_t(i * 3 + 1);
    Vga.dac[40] = {10, 20, 30};
}

class PictureChanges : public ::testing::TestWithParam<Change> {};
TEST_P(PictureChanges, CountOnlyWhatTheModeShows)
{
    const Change& c = GetParam();
    ShowSomething(c.mode);
    int64_t blinkPhase = 5;
    ForgetPicture();
    EXPECT_FALSE(PictureUnchanged(blinkPhase)) << "nothing remembered";
    RememberPicture(blinkPhase);
    EXPECT_TRUE(PictureUnchanged(blinkPhase)) << "just remembered";
    c.make(blinkPhase);
    EXPECT_EQ(c.changed, !PictureUnchanged(blinkPhase));
    RememberPicture(blinkPhase);
    EXPECT_TRUE(PictureUnchanged(blinkPhase)) << "remembered after the change";
    ForgetPicture();
    EXPECT_FALSE(PictureUnchanged(blinkPhase)) << "forgotten";
}
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureChanges,
    ::testing::Values(
        Change{"GraphicsPixel", GraphicsMode, [](int64_t&) { FrameBuffer[31999]++; }, true},
        Change{"GraphicsLastPixel", GraphicsMode, [](int64_t&) { FrameBuffer[sizeof FrameBuffer - 1]++; }, true},
        Change{"GraphicsDac", GraphicsMode, [](int64_t&) { Vga.dac[40].green++; }, true},
        Change{"GraphicsModeSwitch", GraphicsMode, [](int64_t&) { Vga.mode = TextMode; }, true},
        Change{"GraphicsTextMemory", GraphicsMode, [](int64_t&) { TextScreen[100]++; }, false},
        Change{"GraphicsBlink", GraphicsMode, [](int64_t& phase) { phase++; }, false},
        Change{"TextCharacter", TextMode, [](int64_t&) { TextScreen[0]++; }, true},
        Change{"TextLastAttribute", TextMode, [](int64_t&) { TextScreen[sizeof TextScreen - 1]++; }, true},
        Change{"TextCursor", TextMode, [](int64_t&) { Vga.cursorColumn++; }, true},
        Change{"TextAttributeRegister", TextMode, [](int64_t&) { Vga.attribute[7]++; }, true},
        Change{"TextBlink", TextMode, [](int64_t& phase) { phase++; }, true},
        Change{"TextGraphicsMemory", TextMode, [](int64_t&) { FrameBuffer[0]++; }, false},
        Change{"Nothing", TextMode, [](int64_t&) {}, false}),
    [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.what); });

}  // namespace
