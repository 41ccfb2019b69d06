// Scrollers and wireframe logo: the two font scrollers and their texts, the
// logo with its sine table, morph and rotations, and the line drawers.
#pragma once
#include <cstdint>

// Builds both scrollers from their texts (heap copies).
void BuildScrollTexts();
// One step of both scrollers.
void StepScrollers();
// Releases the scrollers' text copies.
void FreeScrollTexts();
// Scales the logo shape, blackens its colour, draws the three speeds.
void InitLogo();
// One unit step of the logo's assembly.
void MorphLogo();
// Turns, projects, erases and redraws the logo.
void UpdateLogo();
