// The end screen: the picture printed below the user's restored text screen,
// its credit line, and the text palette that the end of the show puts back.
#include "intro/end_screen.h"

#include "platform/display.h"

#include <array>
#include <cstddef>

// The picture as drawn, one character per cell:
//   ' ' space   '.' light shade   ':' medium shade   '%' dark shade
//   '#' full block   ',' lower half block   '\'' upper half block
static constexpr const char* ArtSketch[EndScreenLines] = {
    "        .                                               .                     . ",
    "  .                       .        .        ..   ..   .                 .    .  ",
    "     ##   ##   ,###,   ##,  ##  #######   ,###,   ######,  #######  ##          ",
    "     ##   ##  ##' '##  ###, ##    ###    ##' '##  ##   ##  ##       ##          ",
    "     '## ##'  #######  ##'#,##    ###    ##   ##  ######'  #####    ##          ",
    "      '###'   ##   ##  ##  '##    ###    ##, ,##  ##  '#,  ##       ##          ",
    "       '#'    ##   ##  ##   ##    ###     '###'   ##   ##  #######  #######     ",
    "        %%%    %%   %%  %%   %%    %%%     %%%%%   %%   %%  %%%%%%%  %%%%%%%    ",
    "''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''",
    "       :::    ::   ::  ::   ::    :::     :::::   ::   ::  :::::::  :::::::     ",
    "      :::::   ::   ::  ::  :::    :::    ::: :::  ::  :::  ::       ::          ",
    "     ... ...  .......  .......    ...    ..   ..  .......  .....    ..          ",
    "     ..   ..  ... ...  .... ..    ...    ... ...  ..   ..  ..       ..          ",
    "%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:%:",
    ":.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.:.",
    ". . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . ",
};

static constexpr uint8_t CellOf(char sketch)
{
    switch (sketch) {
    case '.': return 0xB0;
    case ':': return 0xB1;
    case '%': return 0xB2;
    case '#': return 0xDB;
    case ',': return 0xDC;
    case '\'': return 0xDF;
    default: return 0x20;
    }
}

static constexpr std::array<uint8_t, EndScreenLines * EndScreenWidth> BuildArt()
{
    std::array<uint8_t, EndScreenLines * EndScreenWidth> art{};
    for (int line = 0; line < EndScreenLines; line++)
        for (int column = 0; column < EndScreenWidth; column++)
            art[std::size_t(line * EndScreenWidth + column)] = CellOf(ArtSketch[line][column]);
    return art;
}

static constexpr auto ArtCells = BuildArt();
const uint8_t* const EndScreenArt = ArtCells.data();

const char CreditLine[] = "Coded by Vantorel";

const TextPaletteEntry TextPalette[16] = {
    {0, {0, 0, 0}},     {1, {0, 0, 42}},    {2, {0, 42, 0}},    {3, {0, 42, 42}},
    {4, {42, 0, 0}},    {5, {42, 0, 42}},   {20, {42, 21, 0}},  {7, {42, 42, 42}},
    {56, {21, 21, 21}}, {57, {21, 21, 63}}, {58, {21, 63, 21}}, {59, {21, 63, 63}},
    {60, {63, 21, 21}}, {61, {63, 21, 63}}, {62, {63, 63, 21}}, {63, {63, 63, 63}},
};

void RestoreTextPalette()
{
    for (int i = 0; i < 16; i++) {
        const TextPaletteEntry& entry = TextPalette[i];
        SetDacColor(entry.registerValue, entry.color.red, entry.color.green, entry.color.blue);
        SetAttributeRegister(uint8_t(i), entry.registerValue);
    }
}
