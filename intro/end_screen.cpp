// The end screen: the picture printed below the user's restored text screen
// and its credit line.
#include "intro/end_screen.h"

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

constexpr std::array<uint8_t, EndScreenLines* EndScreenWidth> EndScreenArt = BuildArt();

const char CreditLine[] = "Coded by Vantorel";
