// The show's clock, in milliseconds from the show's first frame, from one
// of two sources: the sound heard (the mixer's position at the output, as
// milliseconds of song) while sound plays, the page's clock otherwise. The
// sound's position stands in a fixed place against the show's frames (the
// song began with a given frame), so while sound plays the clock is that
// position moved by where the song began; the page's clock goes on from
// where the clock was as it takes over. The clock never steps back: as the
// sound takes over behind the picture (the song waited for its output to
// start), the picture waits for it, never repeating a frame.

// A clock that reads 0 until it is started.
export function makeShowClock() {
  return { offsetMs: 0, source: "page", lastMs: 0, retraceMs: 0 };
}

// Starts clock at 0 ms at page time nowMs, on the page's clock, for a show
// whose retraces come retraceMs apart.
export function restartShowClock(clock, nowMs, retraceMs) {
  clock.retraceMs = retraceMs;
  clock.offsetMs = -nowMs;
  clock.source = "page";
  clock.lastMs = 0;
}

// The clock at page time nowMs, with heardMs the song's position heard then,
// or null while no sound plays; songAtMs is the show's time at which the
// song's first frame is to be heard (it may move on while sound plays).
export function readShowClock(clock, nowMs, heardMs, songAtMs) {
  const source = heardMs === null ? "page" : "sound";
  const base = heardMs === null ? nowMs : heardMs;
  if (source === "sound") clock.offsetMs = songAtMs;
  else if (clock.source !== "page") clock.offsetMs = clock.lastMs - base;
  clock.source = source;
  clock.lastMs = Math.max(clock.lastMs, base + clock.offsetMs);
  return clock.lastMs;
}
