// The three standard descriptors of a program started with some of them
// closed (by a launcher, a cron job, `prog 2>&-`).
#pragma once

// Puts a stand-in on each of descriptors 0, 1 and 2 that is closed, so that
// no file the program opens later (a display connection, an output file)
// takes a standard descriptor's number and gets the program's own writes.
// The stand-in behaves as the closed descriptor did for all that matters:
// reads and writes on it fail, and /dev/stdout and the like cannot be
// opened through it (a file named so is refused, never written nowhere).
// Called first thing in main, before anything opens a file.
void HoldStandardDescriptors();
// True when descriptor is one of 0, 1 and 2 that HoldStandardDescriptors found
// closed and holds with its stand-in.
bool StandardDescriptorHeld(int descriptor);
