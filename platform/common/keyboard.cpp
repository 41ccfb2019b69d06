// The keyboard as the BIOS keeps it: a replaceable scan-code handler that
// sees every raw byte, then the translation of make codes into the key queue.
#include "platform/keyboard.h"
#include "platform/common/backend.h"
#include "platform/system.h"

volatile bool PlatformQuitting = false;
volatile bool PlatformQuitByUser = false;

bool ShowEndedByUser()
{
    return PlatformQuitByUser;
}

static void BiosInterceptDefault(uint8_t) {}

static ScanCodeHandler CurrentHandler = BiosInterceptDefault;

// The BIOS keeps 16 slots, one always free: at most 15 keys wait.
static const int QueueSlots = 16;
static uint16_t KeyQueue[QueueSlots];
static int QueueHead;
static int QueueTail;
static bool ShiftDown;
static bool ExtendedPrefix;

// Characters of the set-1 make codes 00h..39h, unshifted and shifted.
static const char Unshifted[] = {0,   27,  '1', '2', '3', '4', '5', '6', '7', '8', '9',  '0', '-', '=',  8,
                                 9,   'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p',  '[', ']', 13,   0,
                                 'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0,   '\\', 'z',
                                 'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '/', 0,   '*',  0,   ' '};
static const char Shifted[] = {0,   27,  '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', 8,
                               9,   'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 13,  0,
                               'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', '~', 0,   '|', 'Z',
                               'X', 'C', 'V', 'B', 'N', 'M', '<', '>', '?', 0,   '*', 0,   ' '};
static_assert(sizeof Unshifted == 0x3A, "one character for each make code");
static_assert(sizeof Shifted == sizeof Unshifted, "one character for each make code");

ScanCodeHandler GetScanCodeHandler()
{
    return CurrentHandler;
}

void SetScanCodeHandler(ScanCodeHandler handler)
{
    CurrentHandler = handler ? handler : BiosInterceptDefault;
}

static void QueueKey(uint16_t key)
{
    int next = (QueueTail + 1) % QueueSlots;
    if (next == QueueHead) return;  // full: the BIOS drops the key
    KeyQueue[QueueTail] = key;
    QueueTail = next;
}

void DeliverScanCode(uint8_t scanCode)
{
    CurrentHandler(scanCode);
    if (scanCode == 0xE0 || scanCode == 0xE1) {
        ExtendedPrefix = true;
        return;
    }
    bool extended = ExtendedPrefix;
    ExtendedPrefix = false;
    uint8_t make = scanCode & 0x7F;
    bool release = scanCode & 0x80;
    if (make == 0x2A || make == 0x36) {
        // After E0 these are the keyboard's own shift codes around the
        // cursor keys, never the user's Shift.
        if (!extended) ShiftDown = !release;
        return;
    }
    // Releases, Ctrl, Alt and the three lock keys queue nothing; E0 46 is
    // Ctrl+Break, a key the BIOS does queue. Pause (E1 1D 45 E1 9D C5) is
    // a prefixed Ctrl and a Num Lock, so it queues nothing either.
    if (release || make == 0x1D || make == 0x38 || make == 0x3A) return;
    if (!extended && (make == 0x45 || make == 0x46)) return;
    uint8_t character = 0;
    if (extended) character = make == 0x1C ? 13 : make == 0x35 ? '/' : 0xE0;
    else if (make < sizeof Unshifted) character = uint8_t(ShiftDown ? Shifted[make] : Unshifted[make]);
    QueueKey(uint16_t(make << 8 | character));
}

bool KeyWaiting()
{
    return QueueHead != QueueTail || PlatformQuitting;
}

uint16_t ReadKey()
{
    while (QueueHead == QueueTail) {
        if (PlatformQuitting) return 0;
        BackendWaitForKey();
    }
    uint16_t key = KeyQueue[QueueHead];
    QueueHead = (QueueHead + 1) % QueueSlots;
    return key;
}

void FlushKeys()
{
    QueueHead = QueueTail;
}

void ResetKeyboard()
{
    FlushKeys();
    ShiftDown = false;
    ExtendedPrefix = false;
    CurrentHandler = BiosInterceptDefault;
}
