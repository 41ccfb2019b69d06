// Looking after the sound output while the show runs.
#pragma once

// Called by the main flow once a retrace: closes an output found lost (one
// line on standard error says so) and, once a second, tries to open it
// again, the song going on where the show is.
void ServiceAudioOutput();
