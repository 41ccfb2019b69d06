// The page around the program, wiring its parts: the cards (card.js), the
// pictures on the canvas in step with the sound heard, the show's clock
// (show_clock.js), the sound output (sound_output.js), the keys and taps
// (keys.js), fullscreen and the pointer, the caption, the runs of the
// program (show_run.js) and the test interface (probe.js).
//
//   ?autoplay=1   starts at once, without waiting for a click, a tap or a key
//                 (not under prefers-reduced-motion)
//   ?clock=S      the calendar seconds the program reads (seeds its generator)
//
// window.intro is the page's test interface: the run's state, the frames
// shown, the sound, and the adapter state behind the last frame.
// window.introTestOptions, set before the page loads, asks for more (a page
// nobody asks keeps no records, so its memory stays as it is however long it
// runs): { records: true } keeps the scan codes delivered, each frame's video
// mode and the sound's batches, lags and drops, { digests: true } keeps a
// hash of every frame's adapter state,
// { keep: [n, ...] } copies frame n's state and canvas, { soundFrames: n }
// keeps the mixer's first n stereo frames, { playedFrames: n } keeps the
// first n frames the output played, each with the mixer's frame it came from,
// { playedTail: n } the last n of them, { clockLog: true } the mixer frame
// heard as each frame comes on the screen, and { clockRate: r } runs a show
// without sound r times as fast as the page's clock (a long run in a short
// test).
import { drawCard } from "./card.js";
import { KeyUsages, ModifierKeys, SpaceUsage, isFullscreenToggle } from "./keys.js";
import { base64, fnv1a, frameBytes, record } from "./probe.js";
import { initShowRun, lastErrorLine, loadShow, programFont, runMemory, startRun, waitingForStart } from "./show_run.js";
import { makeShowClock, readShowClock, restartShowClock } from "./show_clock.js";
import {
  allowSound,
  closeAudio,
  heardSong,
  heardSongFrame,
  initSoundOutput,
  openAudio,
  outputState,
  passesAhead,
  placeGain,
  pumpSound,
  soundHint,
  soundImpossibleReason,
  startSoundRun,
  suspendAudio,
} from "./sound_output.js";

const params = new URLSearchParams(location.search);
const reducedMotion = window.matchMedia && matchMedia("(prefers-reduced-motion: reduce)").matches;
const autoplay = params.get("autoplay") === "1" && !reducedMotion;
const clockText = params.get("clock");
const clockSeconds =
  clockText !== null && /^[0-9]{1,10}$/.test(clockText) && Number(clockText) < 2 ** 32 ? Number(clockText) : -1;
const options = window.introTestOptions || {};
const keepFrames = new Set(options.keep || []);

const stage = document.getElementById("stage");
const canvas = document.getElementById("screen");
const caption = document.getElementById("caption");
// The live region holds the caption and, for screen readers, the card's text.
const captionText = document.getElementById("caption-text");
const cardText = document.getElementById("card-text");
const fullscreenButton = document.getElementById("fullscreen");
// The pictures go to the canvas through an OffscreenCanvas where the browser
// has one, also on this thread: its frames go to the screen as they are
// drawn, without a pass of the page's own compositing for each, which costs
// as much again as the drawing. Its size is the picture's; the canvas
// element keeps its place and its scale.
const surface = canvas.transferControlToOffscreen ? canvas.transferControlToOffscreen() : canvas;
const canvasContext = surface.getContext("2d", { alpha: false, willReadFrequently: keepFrames.size > 0 });

const EndHintMs = 6000;
const PointerIdleMs = 2000;
// Its run fields (state, runs, exitCode, errors) are show_run.js's.
const intro = {
  framesShown: 0, // WaitRetrace calls of the current run
  framesCaughtUp: 0, // of them, passes run undrawn to catch up with the show's clock
  clockLog: [], // [frame, mixer frame heard as it came on the screen] while sound plays (clockLog: true)
  frameTime: 0, // performance.now() as the last of them was shown
  touch: false, // the hints are those for a touch screen
  sound: "off", // off, playing, silent (mixed in step, not heard)
  soundLevel: 0, // RMS of the last batch sent to the output, 0..1 (records: true)
  soundHistory: [], // [frame, RMS, mixer frame] of every batch sent in the current run
  soundLagMs: [], // [frame, ms] the sound is mixed ahead of what is heard, each top-up
  soundMixed: 0, // frames the mixer gave in the current run
  soundOpenedFrame: 0, // the retrace frame whose sound is the output's first
  soundSkipped: [], // [frame, frames] the output missed, mixed and dropped
  soundStart: "", // the mixer's first soundFrames frames, int16 pairs, base64
  played: null, // { song, samples } as base64 once playedFrames are played
  playedTail: null, // the same of the last playedTail frames, once the output has stopped
  scanCodes: [], // [frame, code] delivered to the keyboard
  modes: [], // video mode of each frame shown, from frame 1
  digests: [], // FNV-1a of each frame's adapter state (digests: true)
  kept: {}, // frame -> { mode, dac, indices, text, canvas } as base64
  message: "", // what the page says when the show cannot go on
  card: [], // the lines on the card last drawn
  last: () => lastFrame(),
  output: () => outputState(),
};
window.intro = intro;

let fields = null; // where the program keeps the adapter state, told once a run
let shown = null; // the last frame shown and where its state lives
let endHintTimer = 0;
let pointerTimer = 0;
const keyQueue = [];
const swallowedKeys = new Set();

// ---- hints ---------------------------------------------------------------

// Touch hints on a phone or tablet, and once the visitor taps.
intro.touch = !!(window.matchMedia && matchMedia("(pointer: coarse)").matches);
fullscreenButton.hidden = !intro.touch;

function useTouchHints(touch) {
  if (intro.touch === touch) return;
  intro.touch = touch;
  fullscreenButton.hidden = !touch;
  if (intro.state === "title") drawTitleCard();
  showCaption();
}

const startHint = () => (intro.touch ? "tap to start" : "click or press a key");
const endHint = () => (intro.touch ? "tap to end the show" : "Space ends the show");
const againHint = () => (intro.touch ? "tap to play again" : "click or press a key to play again");

let endHintShown = false;
let lastLine = "";

// The caption for the current state: the sound hint and the end hint while
// the show runs, the program's last error and the replay hint after it.
function showCaption() {
  if (intro.message) return;
  let parts = [];
  if (intro.state === "running") {
    if (soundImpossibleReason()) parts.push("no sound: " + soundImpossibleReason());
    if (soundHint()) parts.push("tap or click for sound");
    if (endHintShown) parts.push(endHint());
  } else if (intro.state === "ended") {
    parts = [lastLine, againHint()].filter((part) => part);
  } else if (intro.state === "failed") {
    parts = [lastLine];
  }
  const text = parts.join(" - ");
  if (captionText.textContent !== text) captionText.textContent = text;
}

// ---- picture -------------------------------------------------------------

// Shows a card, its text also in the live region for screen readers.
function showCard(lines) {
  intro.card = lines.slice();
  drawCard(canvasContext, programFont(), lines);
  cardText.textContent = lines.filter((line) => line).join(" - ") + " ";
}

function drawTitleCard() {
  if (reducedMotion)
    showCard([
      "Vantorel intro",
      "",
      "The show is constant motion:",
      "flowing colour, stars, a turning logo.",
      "",
      intro.touch ? "tap to start it anyway" : "click or press a key to start it",
    ]);
  else showCard(["Vantorel intro", "", startHint()]);
}

// One clear sentence in place of the card, when the show cannot run here.
function showMessage(sentence) {
  intro.message = sentence;
  canvas.classList.add("hidden");
  caption.classList.add("message");
  cardText.textContent = "";
  captionText.textContent = sentence;
}

// While sound plays the program runs its passes a few retraces ahead of
// the sound heard (sound.aheadRetraces, enough to cover what the output
// holds between the worklet and the speaker), so that what a pass changes in
// the sound (a gain step, the song's end) is placed before its frames are
// played; each pass's picture waits that many retraces and comes on the
// screen with its sound. Silent, a pass's picture shows at once.
const pictures = []; // { frame, image } drawn and still to show, the oldest first
const spareImages = []; // ImageData no longer shown, to be filled again
let drawnImage = null; // the picture the current pass drew, until frameShown
let flushTimer = 0;

function present(pixels, width, height) {
  const at = spareImages.findIndex((image) => image.width === width && image.height === height);
  const image = at >= 0 ? spareImages.splice(at, 1)[0] : new ImageData(width, height);
  image.data.set(pixels);
  if (drawnImage) spareImages.push(drawnImage);
  drawnImage = image;
}

// Shows the newest picture due once frame has been run, the ones before it
// given back unseen.
function showPicturesDue(frame) {
  const pictureHold = passesAhead();
  const onScreen = frame - pictureHold;
  let due = -1;
  while (due + 1 < pictures.length && pictures[due + 1].frame <= onScreen) due++;
  // A picture more than a retrace late (the page stalled) is not shown: the
  // one that comes on after the stall is one of its time.
  const lateMs = (entry) => showClock.lastMs - (entry.frame - 1 + pictureHold) * showClock.retraceMs;
  if (due >= 0 && lateMs(pictures[due]) > showClock.retraceMs) {
    for (const { image } of pictures.splice(0, due + 1)) spareImages.push(image);
    due = -1;
  }
  if (due >= 0) {
    for (const { image } of pictures.splice(0, due)) spareImages.push(image);
    const { frame: shownFrame, image } = pictures.shift();
    if (surface.width !== image.width || surface.height !== image.height) {
      surface.width = image.width;
      surface.height = image.height;
    }
    canvasContext.putImageData(image, 0, 0);
    spareImages.push(image);
    if (options.clockLog) {
      const heard = heardSongFrame(performance.now());
      if (heard !== null) record(intro.clockLog, [shownFrame, heard]);
    }
  }
  // A kept frame's canvas, as it is on the screen.
  for (const kept of keepFrames) {
    const entry = intro.kept[kept];
    if (kept > onScreen || !entry || entry.canvas) continue;
    const picture = canvasContext.getImageData(0, 0, surface.width, surface.height);
    Object.assign(entry, {
      width: surface.width,
      height: surface.height,
      canvas: base64(new Uint8Array(picture.data.buffer)),
    });
  }
}

// After the program's last pass the pictures still waiting come on at
// their retraces.
function flushPictures(frame) {
  clearTimeout(flushTimer);
  if (!pictures.length) return;
  const next = pictures[0].frame + passesAhead();
  flushTimer = setTimeout(
    () => {
      showPicturesDue(next);
      flushPictures(next);
    },
    Math.max(0, (next - frame) * showClock.retraceMs),
  );
}

function dropPictures() {
  clearTimeout(flushTimer);
  for (const { image } of pictures.splice(0)) spareImages.push(image);
  drawnImage = null;
}

// Where the program keeps the adapter state, told once a run.
function frameFields(told) {
  fields = told;
}

function frameShown(frame, drawn) {
  intro.framesShown = frame;
  intro.frameTime = performance.now();
  shown = { frame, fields };
  pumpSound();
  if (!drawn) intro.framesCaughtUp++;
  if (drawnImage) {
    pictures.push({ frame, image: drawnImage });
    drawnImage = null;
  }
  const memory = runMemory();
  const mode = memory[fields.mode];
  if (options.records) record(intro.modes, mode);
  if (options.digests || keepFrames.has(frame)) {
    const { state, at } = frameBytes(memory, fields);
    if (options.digests) record(intro.digests, fnv1a(state));
    // The canvas as it shows the frame is kept once it comes on the screen.
    if (keepFrames.has(frame))
      intro.kept[frame] = {
        mode,
        dac: base64(state.subarray(...at.dac)),
        indices: base64(state.subarray(...at.frameBuffer)),
        text: base64(state.subarray(...at.textScreen)),
      };
  }
  showPicturesDue(frame);
}

function lastFrame() {
  const memory = runMemory();
  if (!memory || !shown) return null;
  const {
    mode,
    dac: [dac, dacBytes],
    frameBuffer: [frameBuffer, frameBufferBytes],
  } = shown.fields;
  return {
    frame: shown.frame,
    mode: memory[mode],
    dac: Array.from(memory.subarray(dac, dac + dacBytes)),
    indices: base64(memory.subarray(frameBuffer, frameBuffer + frameBufferBytes)),
  };
}

// ---- the show's clock ----------------------------------------------------
//
// The program paces its retraces on this clock, in milliseconds from its
// first frame. While sound plays it is the output's played position: the
// mixer frame being heard now, from the output's timestamp, so that a
// stall or a device whose clock runs fast or slow moves picture and sound
// alike. While the show is silent it is the page's clock. Where one gives
// way to the other the clock goes on from where it was, and it never
// steps back.
const showClock = makeShowClock();

// The program starts its clock at its first frame; its retraces come
// retraceMilliHertz / 1000 times a second.
const pageClockRate = options.clockRate > 0 ? options.clockRate : 1;
const pageClockMs = () => performance.now() * pageClockRate;

function startShowClock(retraceMilliHertz) {
  restartShowClock(showClock, pageClockMs(), 1e6 / retraceMilliHertz);
}

// The song's first frame is heard as the frame drawn at the retrace the
// output opened with comes on the screen, one retrace before that retrace's
// time; the passes run aheadRetraces before their pictures show.
function showClockMs() {
  const heard = heardSong(performance.now());
  if (heard === null) return readShowClock(showClock, pageClockMs(), null, 0);
  return readShowClock(showClock, performance.now(), heard.heardMs, heard.songAtMs);
}

// ---- keys, taps and the pointer ------------------------------------------

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(() => {});
}

function nextKeyEvent() {
  return keyQueue.length ? keyQueue.shift() : -1;
}

function scanCodeDelivered(frame, code) {
  if (options.records) record(intro.scanCodes, [frame, code]);
}

window.addEventListener("keydown", (event) => {
  if (event.code === "Tab" || event.target === fullscreenButton) return;
  useTouchHints(false);
  allowSound();
  if (isFullscreenToggle(event)) {
    event.preventDefault();
    if (!event.repeat) toggleFullscreen();
    swallowedKeys.add(event.code);
    return;
  }
  if (waitingForStart()) {
    // The key that starts the show belongs to the page, its release too.
    if (event.ctrlKey || event.metaKey || event.repeat || ModifierKeys.has(event.code)) return;
    event.preventDefault();
    swallowedKeys.add(event.code);
    startRun();
    return;
  }
  if (intro.state !== "running") return;
  const usage = KeyUsages[event.code];
  if (usage === undefined) return;
  // The browser's own shortcuts (Ctrl+R, Ctrl+W, ...) keep working.
  if (!event.ctrlKey && !event.metaKey) event.preventDefault();
  keyQueue.push(usage | (1 << 16));
});

window.addEventListener("keyup", (event) => {
  if (swallowedKeys.delete(event.code)) {
    event.preventDefault();
    return;
  }
  if (intro.state !== "running" || event.target === fullscreenButton) return;
  const usage = KeyUsages[event.code];
  if (usage === undefined) return;
  event.preventDefault();
  keyQueue.push(usage);
});

// A touch that began while the show ran acts as Space when it ends (a
// tap, a long press or a swipe alike), unless it only brought the sound; one
// that began on the card or the end screen starts a run.
const touches = new Map();
stage.addEventListener("pointerdown", (event) => {
  if (event.pointerType !== "touch") {
    useTouchHints(false);
    allowSound();
    return;
  }
  useTouchHints(true);
  const broughtSound = allowSound();
  touches.set(event.pointerId, { start: waitingForStart(), run: intro.runs, broughtSound });
});
stage.addEventListener("pointerup", (event) => {
  const touch = touches.get(event.pointerId);
  if (!touch) return;
  touches.delete(event.pointerId);
  if (touch.start && waitingForStart()) startRun();
  else if (!touch.start && !touch.broughtSound && intro.state === "running" && touch.run === intro.runs)
    keyQueue.push(SpaceUsage | (1 << 16), SpaceUsage);
});
stage.addEventListener("pointercancel", (event) => touches.delete(event.pointerId));
stage.addEventListener("contextmenu", (event) => event.preventDefault());

stage.addEventListener("click", (event) => {
  if (event.pointerType === "touch" || touches.size || intro.touch) return;
  if (waitingForStart()) startRun();
});

// A double click toggles fullscreen with a mouse; touch screens have the button.
stage.addEventListener("dblclick", (event) => {
  event.preventDefault();
  if (intro.state === "running" && !intro.touch) toggleFullscreen();
});
fullscreenButton.addEventListener("click", (event) => {
  event.stopPropagation();
  toggleFullscreen();
});

// The pointer hides over the running show and comes back when it moves.
function hidePointer(hide) {
  stage.classList.toggle("hide-pointer", hide);
}
stage.addEventListener("pointermove", (event) => {
  if (event.pointerType === "touch") return;
  hidePointer(false);
  clearTimeout(pointerTimer);
  if (intro.state === "running") pointerTimer = setTimeout(() => hidePointer(intro.state === "running"), PointerIdleMs);
});

// ---- runs ----------------------------------------------------------------

// Where a run stops, for good or on an error: its sound rests, the end hint
// goes and the pointer comes back.
function runStopped() {
  closeAudio();
  suspendAudio();
  clearTimeout(endHintTimer);
  clearTimeout(pointerTimer);
  hidePointer(false);
  endHintShown = false;
}

// The program has exited: the pictures still waiting come on, the caption
// has its last error line and the replay hint.
function runEnded() {
  flushPictures(intro.framesShown);
  runStopped();
  lastLine = lastErrorLine();
  showCaption();
}

// A run stopped on an error: the card says what happened and how to start
// again.
function runFailed(text) {
  dropPictures();
  runStopped();
  lastLine = "Error: " + text;
  showCaption();
  try {
    showCard(["The show stopped.", "", intro.touch ? "tap to start again" : "click or press a key to start again"]);
  } catch (drawError) {
    // The canvas itself fails: the caption says it all.
  }
}

// A run starts: the page's records, pictures and keys are its own.
function runStarting() {
  intro.framesShown = 0;
  intro.framesCaughtUp = 0;
  intro.clockLog = [];
  intro.soundLevel = 0;
  intro.soundHistory = [];
  intro.soundLagMs = [];
  intro.soundMixed = 0;
  intro.soundOpenedFrame = 0;
  intro.soundSkipped = [];
  intro.soundStart = "";
  intro.played = null;
  intro.playedTail = null;
  startSoundRun();
  intro.scanCodes = [];
  intro.modes = [];
  intro.digests = [];
  intro.kept = {};
  keyQueue.length = 0;
  fields = null;
  shown = null;
  dropPictures();
  lastLine = "";
  cardText.textContent = "";
  endHintShown = true;
  showCaption();
  clearTimeout(endHintTimer);
  endHintTimer = setTimeout(() => {
    endHintShown = false;
    showCaption();
  }, EndHintMs);
  hidePointer(true);
}

// The program's calls into the page, each as the run wraps it.
function programHooks(guarded) {
  return {
    clockSeconds,
    present: guarded(present),
    startShowClock: guarded(startShowClock),
    showClockMs: guarded(showClockMs),
    frameFields: guarded(frameFields),
    frameShown: guarded(frameShown),
    nextKeyEvent: guarded(nextKeyEvent),
    scanCodeDelivered: guarded(scanCodeDelivered),
    openAudio: guarded(openAudio),
    placeGain: guarded(placeGain),
    closeAudio: guarded(closeAudio),
  };
}

initSoundOutput({
  probe: intro,
  testOptions: options,
  hintChanged: showCaption,
  retraceMsOf: () => showClock.retraceMs,
});
initShowRun({
  probe: intro,
  programHooks,
  runStarting,
  runEnded,
  runFailed,
  unavailable: (sentence) => {
    runStopped();
    showMessage(sentence);
  },
  ready: () => {
    captionText.textContent = "";
    drawTitleCard();
  },
});
captionText.textContent = "loading...";
loadShow(autoplay);
