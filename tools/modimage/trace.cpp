// modimage trace: the player's state once per tick, one line per tick:
// POS ROW TICK, then period, volume and instrument of each channel.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "music/player.h"
#include "music/sound_device.h"
#include "tools/modimage/playback.h"

int RunTrace(int argc, char** argv) {
  const char* usage = "usage: modimage trace FILE [--ticks N]\n";
  long ticks = 3000;
  if (argc != 1 && !(argc == 3 && std::strcmp(argv[1], "--ticks") == 0)) {
    std::fputs(usage, stderr);
    return 1;
  }
  if (argc == 3) {
    char* end = nullptr;
    ticks = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end || ticks < 0) {
      std::fputs(usage, stderr);
      return 1;
    }
  }
  const unsigned rate = 44100;
  LoadedSong song;
  if (!StartSongPlayback(argv[0], rate, song)) return 1;
  // One tick's worth of frames per step: the tick runs at the step's first
  // frame and the mixer then plays it, so the voices' ends are known.
  static int16_t frames[2 * (rate / 50)];
  for (long t = 0; t < ticks; t++) {
    RenderSound(frames, int(rate / 50));
    PlayerState s;
    ReadPlayerState(&s);
    std::printf("%d %d %d", s.position, s.row, s.tick);
    for (int c = 0; c < s.channelCount; c++)
      std::printf(" %d %d %d", s.channels[c].period, s.channels[c].volume, s.channels[c].instrument);
    std::printf("\n");
  }
  StopSongPlayback(song);
  return 0;
}
