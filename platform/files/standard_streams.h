// The three standard descriptors of a program started with some of them
// closed (by a launcher, a cron job, `prog 2>&-`).
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the program opens later (a display connection, an output file)
// takes a standard descriptor's number and gets the program's own writes.
// Called first thing in main, before anything opens a file.
void HoldStandardDescriptors();
