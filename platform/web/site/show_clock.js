// The show's clock, in milliseconds from the show's first frame, from one
// of two sources: the sound heard (the mixer's position at the output, as
// milliseconds of song) while sound plays, the page's clock otherwise. Where
// one gives way to the other the clock goes on from where it was, and it
// never steps back, so the picture neither jumps nor repeats.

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
// or null while no sound plays. As the sound becomes the clock the picture
// goes on at least aheadMs ahead of it: the sound is mixed that far ahead, and
// what is to change in it at a retrace to come (the music's fade) must still
// be to mix when the retrace is placed.
export function readShowClock(clock, nowMs, heardMs, aheadMs) {
  const source = heardMs === null ? "page" : "sound";
  const base = heardMs === null ? nowMs : heardMs;
  if (source !== clock.source) {
    clock.source = source;
    clock.offsetMs = source === "sound" ? Math.max(clock.lastMs - base, aheadMs) : clock.lastMs - base;
  }
  clock.lastMs = Math.max(clock.lastMs, base + clock.offsetMs);
  return clock.lastMs;
}
