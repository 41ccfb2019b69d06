// Looking after the sound output while the show runs.
#pragma once
#include <cstdint>

// Called by the main flow once a retrace: closes an output found lost (one
// line on standard error says so) and, once a second, tries to open it
// again, the song going on where the show is.
void ServiceAudioOutput();
// Frames of the song heard since the output opened, as of nowNs, and the
// output's rate: what the output has taken less what its buffers hold, or,
// while the output is lost, what the stand-in has pulled. False with no
// output open.
bool AudioHeardFrames(int64_t nowNs, int64_t* frames, int* rate);
