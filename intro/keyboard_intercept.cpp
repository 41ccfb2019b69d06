// The keyboard intercept: sees every byte the keyboard delivers, keeps the
// last one in LastScanCode and hands it on, so keys still reach the queue.
#include "intro/intro.h"
#include "platform/keyboard.h"

volatile uint8_t LastScanCode;

static ScanCodeHandler PreviousHandler;

void KeyboardIntercept(uint8_t scanCode)
{
    LastScanCode = scanCode;
    if (PreviousHandler) PreviousHandler(scanCode);
}

void InstallKeyboardIntercept()
{
    PreviousHandler = GetScanCodeHandler();
    SetScanCodeHandler(KeyboardIntercept);
}

void RemoveKeyboardIntercept()
{
    SetScanCodeHandler(PreviousHandler);
}
