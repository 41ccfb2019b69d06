// The page around the program: the title card, the canvas the program draws
// on, the sound, the keys and taps, fullscreen, and a fresh run of the
// program for every play. The program file (intro.wasm, the song image at
// its end) is loaded once; each run gets its own instance, which reads the
// song from that file as the native program reads its own executable. The
// one-file page carries the program file and the sound worklet inside
// itself (the elements #program-file and #sound-worklet); the folder site
// fetches intro.wasm and sound.js.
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
import { makeShowClock, readShowClock, restartShowClock } from "./show_clock.js";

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
const canvasContext = canvas.getContext("2d", { alpha: false, willReadFrequently: keepFrames.size > 0 });

// The sound lags the picture by at most SoundLagMs: it is mixed that far
// ahead of the output, less the output's own latency, but never less than
// SoundLeadMinMs, so that a stall of the page up to 100 ms after a frame's
// top-up passes without a gap, nor more than SoundLeadMaxMs where the
// output says it has no latency. The sound is topped up at every frame
// shown, and every SoundFallbackMs should the program ever wait without
// showing frames (each wake of the page costs CPU, so no more often).
const SoundLagMs = 160;
const SoundLeadMinMs = 110;
const SoundLeadMaxMs = 140;
const SoundFallbackMs = 100;
// How long the song waits at its start for an output being made.
const SoundPendingMs = 250;
const EndHintMs = 6000;
const PointerIdleMs = 2000;
const intro = {
  state: "loading", // loading, title, running, ended, failed
  runs: 0, // programs started on this page
  exitCode: null,
  framesShown: 0, // WaitRetrace calls of the current run
  framesCaughtUp: 0, // of them, passes run undrawn to catch up with the show's clock
  clockLog: [], // [frame, mixer frame heard as it was drawn] while sound plays (clockLog: true)
  frameTime: 0, // performance.now() as the last of them was shown
  touch: false, // the hints are those for a touch screen
  sound: "off", // off, playing, silent (mixed in step, not heard)
  soundLevel: 0, // RMS of the last batch sent to the output, 0..1
  soundHistory: [], // [frame, RMS, mixer frame] of every batch sent in the current run
  soundLagMs: [], // [frame, ms] the sound lags the picture, each top-up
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
  errors: [], // lines the program wrote on its error stream
  message: "", // what the page says when the show cannot go on
  card: [], // the lines on the card last drawn
  last: () => lastFrame(),
  output: () => (audioContext ? audioContext.state : "none"),
};
window.intro = intro;

let programBytes = null; // intro.wasm as loaded
let compiledProgram = null;
let cardFont = null; // the program's 8x8 glyphs of codes 0..127
let run = null; // { module, page, dead } of the current run
let shown = null; // where the last frame's state lives in its memory
let audioContext = null;
let workletReady = null; // promise: the sound worklet is loaded into audioContext
let workletLoaded = false;
let sound = null; // the open output of the current run
let soundKept = null; // the mixer's first frames as int16 pairs
let soundImpossible = ""; // why no output can be made here: the show runs silent
let startWanted = false; // a gesture came while the program was loading
let outputRestsAt = 0; // performance.now() by which the output has played out a run's end
let restTimer = 0;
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

let soundHintShown = false;
let endHintShown = false;
let lastLine = "";

// The caption for the current state: the sound hint and the end hint while
// the show runs, the program's last error and the replay hint after it.
function showCaption() {
  if (intro.message) return;
  let parts = [];
  if (intro.state === "running") {
    if (soundImpossible) parts.push("no sound: " + soundImpossible);
    if (soundHintShown) parts.push("tap or click for sound");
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
  drawCard(canvasContext, cardFont, lines);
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
let pictureHold = 0; // retraces a pass's picture waits: the sound's aheadRetraces while it plays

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
    if (canvas.width !== image.width || canvas.height !== image.height) {
      canvas.width = image.width;
      canvas.height = image.height;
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
    const picture = canvasContext.getImageData(0, 0, canvas.width, canvas.height);
    Object.assign(entry, {
      width: canvas.width,
      height: canvas.height,
      canvas: base64(new Uint8Array(picture.data.buffer)),
    });
  }
}

// After the program's last pass the pictures still waiting come on at
// their retraces.
function flushPictures(frame) {
  clearTimeout(flushTimer);
  if (!pictures.length) return;
  const next = pictures[0].frame + pictureHold;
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
  pictureHold = 0;
  for (const { image } of pictures.splice(0)) spareImages.push(image);
  drawnImage = null;
}

// Where the program keeps the adapter state, told once a run.
function frameFields(fields) {
  run.fields = fields;
}

function frameShown(frame, drawn) {
  intro.framesShown = frame;
  intro.frameTime = performance.now();
  shown = { frame, fields: run.fields };
  pumpSound();
  if (!drawn) intro.framesCaughtUp++;
  if (drawnImage) {
    pictures.push({ frame, image: drawnImage });
    drawnImage = null;
  }
  const memory = run.module.HEAPU8;
  const mode = memory[run.fields.mode];
  if (options.records) record(intro.modes, mode);
  if (options.digests || keepFrames.has(frame)) {
    const { state, at } = frameBytes(memory, run.fields);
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
  if (!run || !shown) return null;
  const memory = run.module.HEAPU8;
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

// The mixer frame the output plays at page time now, or null while none
// plays.
function heardSongFrame(now) {
  if (!sound || !sound.playing || !audioContext) return null;
  const stamp = audioContext.getOutputTimestamp ? audioContext.getOutputTimestamp() : null;
  const seconds =
    stamp && stamp.performanceTime > 0
      ? stamp.contextTime + (now - stamp.performanceTime) / 1000
      : audioContext.currentTime - (audioContext.outputLatency || 0);
  // Timeline frame t carries mixer frame t - (nextFrame - soundMixed):
  // mixing and dropping move both alike while the output plays.
  return seconds * sound.rate - (sound.nextFrame - intro.soundMixed);
}

// The song's first frame is heard as the frame drawn at the retrace the
// output opened with comes on the screen, one retrace before that retrace's
// time; the passes run aheadRetraces before their pictures show.
function showClockMs() {
  const now = performance.now();
  const heard = heardSongFrame(now);
  if (heard === null) return readShowClock(showClock, pageClockMs(), null, 0);
  return readShowClock(
    showClock,
    now,
    (heard / sound.rate) * 1000,
    (sound.openedFrame - 1 + sound.aheadRetraces) * showClock.retraceMs,
  );
}

// ---- sound ---------------------------------------------------------------
//
// The mixer is pulled on the page's thread, ahead of what the output
// plays, at every frame shown and on a timer between them; the
// batches go to the worklet (sound.js) through its port, each placed on the
// context's timeline. While the output cannot play (sound not yet allowed,
// the context suspended) the mixer is pulled just the same by the page's
// clock and its frames dropped, as the silent device does natively, so the
// song keeps in step with the show; when sound comes, it plays where the
// show is. After a stall longer than the lead, the frames the output
// missed are dropped too: silence, never a sample twice.

// A context at the mixer's rate with the worklet loaded, made once a
// gesture (or the browser's policy) allows sound.
function prepareAudio(rate) {
  if (soundImpossible) return;
  if (audioContext && audioContext.sampleRate !== rate) {
    audioContext.close().catch(() => {});
    audioContext = null;
    workletReady = null;
    workletLoaded = false;
  }
  if (audioContext) return;
  const Context = window.AudioContext || window.webkitAudioContext;
  try {
    audioContext = new Context({ sampleRate: rate, latencyHint: "interactive" });
  } catch (error) {
    audioContext = null;
    noSound("no audio output at " + rate + " Hz: " + error.message);
    return;
  }
  if (audioContext.sampleRate !== rate || !audioContext.audioWorklet) {
    // Without worklets (a page served without https) the show runs silent.
    const why = audioContext.audioWorklet ? "no audio output at " + rate + " Hz" : "sound needs a secure (https) page";
    audioContext.close().catch(() => {});
    audioContext = null;
    noSound(why);
    return;
  }
  const context = audioContext;
  context.addEventListener("statechange", () => pumpSound());
  workletReady = context.audioWorklet.addModule(workletUrl()).then(() => {
    if (audioContext === context) workletLoaded = true;
    pumpSound();
  });
  workletReady.catch((error) => {
    if (audioContext !== context) return;
    audioContext = null;
    context.close().catch(() => {});
    noSound("the sound worklet cannot be loaded: " + (error && error.message ? error.message : String(error)));
  });
}

// No output can be made here: the show runs on in silence, the song in
// step, and the caption says why.
function noSound(why) {
  soundImpossible = why;
  workletReady = null;
  workletLoaded = false;
  pumpSound();
  showCaption();
}

// The one-file page carries the worklet as a data: address: opened from
// a file:// address its origin is opaque, and Chromium loads no worklet
// module from a blob: address there (Firefox does), but both load one from
// a data: address at any origin.
function workletUrl() {
  const inline = document.getElementById("sound-worklet");
  if (!inline) return "sound.js";
  return "data:text/javascript;charset=utf-8," + encodeURIComponent(inline.textContent);
}

// Whether to make the output before a gesture. A browser that answers for
// its policy is asked; any other is asked by making the context and seeing
// whether it runs (a policy that wants a gesture leaves it suspended until
// one comes).
function soundMayStart() {
  if (navigator.getAutoplayPolicy) return navigator.getAutoplayPolicy("audiocontext") !== "disallowed";
  return true;
}

// The program opens its output: rate frames a second, taken at most
// blockFrames at a time, its first frame the sound of retrace frame
// openedFrame.
function openAudio(module, rate, blockFrames, openedFrame) {
  closeAudio();
  clearTimeout(restTimer);
  outputRestsAt = 0;
  sound = {
    module,
    rate,
    blockFrames,
    node: null,
    playing: false,
    pending: false, // the output is being made, the song waits
    asked: false, // a gesture has asked for the sound
    nextFrame: 0, // timeline frame of the next frame sent
    position: 0, // timeline frame the output played at the last top-up
    openedFrame,
    aheadRetraces: 0, // how many retraces the passes run ahead of the sound heard
    gainSteps: [], // [gain, mixer frame] placed for the output, the earliest first
    opened: performance.now(),
    silentSince: performance.now(),
    silentHeard: 0, // mixer frame heard (or due) as silence began
    timer: setInterval(pumpSound, SoundFallbackMs),
  };
  intro.soundOpenedFrame = openedFrame;
  const active = !navigator.userActivation || navigator.userActivation.hasBeenActive;
  if (soundMayStart() || active) prepareAudio(rate);
  // A context made without a gesture runs at once where the policy allows
  // it; asking a suspended one to resume before any gesture only warns.
  if (active && audioContext && audioContext.state === "suspended") audioContext.resume().catch(() => {});
  // The first pull waits for the program's first wait: the song starts
  // on the output's first frame.
  return true;
}

// Pulls count frames from the mixer; sends them to the output from
// timeline frame at, or drops them when at is null.
function mix(count, at) {
  while (count > 0) {
    const frames = Math.min(count, sound.blockFrames);
    const pointer = sound.module._WebPullAudio(frames);
    if (!pointer) return;
    const samples = new Int16Array(sound.module.HEAPU8.buffer, pointer, frames * 2);
    const song = intro.soundMixed;
    if (soundKept && song < options.soundFrames) {
      const keep = Math.min(frames, options.soundFrames - song);
      soundKept.set(samples.subarray(0, 2 * keep), 2 * song);
      if (song + keep === options.soundFrames) intro.soundStart = base64(new Uint8Array(soundKept.buffer));
    }
    intro.soundMixed += frames;
    count -= frames;
    if (at === null) continue;
    const batch = new Float32Array(frames * 2);
    // The level as heard: the worklet applies the gain steps.
    const steps = sound.gainSteps;
    let step = 0;
    while (step < steps.length && steps[step][1] <= song) step++;
    let gain = step > 0 ? steps[step - 1][0] / 64 : 1;
    let sum = 0;
    for (let i = 0; i < frames; i++) {
      if (step < steps.length && steps[step][1] <= song + i) gain = steps[step++][0] / 64;
      const left = samples[2 * i] / 32768;
      const right = samples[2 * i + 1] / 32768;
      batch[2 * i] = left;
      batch[2 * i + 1] = right;
      sum += (left * left + right * right) * gain * gain;
    }
    sound.node.port.postMessage({ at, song, samples: batch }, [batch.buffer]);
    at += frames;
    intro.soundLevel = Math.sqrt(sum / (frames * 2));
    if (options.records) record(intro.soundHistory, [intro.framesShown, intro.soundLevel, song]);
  }
}

// The output's gain is gain / 64 from mixer frame on; steps placed before
// for that frame or later are dropped. The mixer mixes at full gain well
// ahead of what is heard, so the worklet applies each step at its frame.
function placeGain(gain, frame) {
  if (!sound) return;
  const steps = sound.gainSteps;
  while (steps.length && steps[steps.length - 1][1] >= frame) steps.pop();
  steps.push([gain, frame]);
  if (sound.node) sound.node.port.postMessage({ gain, from: frame });
}

function skip(count) {
  if (count <= 0) return;
  if (sound.playing && options.records) record(intro.soundSkipped, [intro.framesShown, count]);
  mix(count, null);
}

function makeNode() {
  const node = new AudioWorkletNode(audioContext, "intro-sound", {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
  });
  const asBase64 = (log) => ({
    song: base64(new Uint8Array(log.song.buffer)),
    samples: base64(new Uint8Array(log.samples.buffer)),
  });
  node.port.onmessage = (event) => {
    if (event.data.log) intro.played = asBase64(event.data.log);
    if (event.data.tail) intro.playedTail = asBase64(event.data.tail);
    if (event.data.stopped) {
      node.disconnect();
      // A run's end played out: the output may rest.
      if (outputRestsAt > 0 && !sound) {
        outputRestsAt = 0;
        if (restTimer) suspendAudio();
      }
    }
  };
  if (options.playedFrames > 0) node.port.postMessage({ log: options.playedFrames });
  if (options.playedTail > 0) node.port.postMessage({ tail: options.playedTail });
  for (const [gain, from] of sound.gainSteps) node.port.postMessage({ gain, from });
  node.connect(audioContext.destination);
  return node;
}

function pumpSound() {
  if (!sound) return;
  const now = performance.now();
  const canPlay =
    !!audioContext && workletLoaded && audioContext.state === "running" && audioContext.sampleRate === sound.rate;
  const position = canPlay ? Math.floor(audioContext.currentTime * sound.rate) : 0;
  // While the output is on its way (its worklet loading, or, once a
  // gesture or the browser's policy has allowed it, the context starting),
  // and as it comes, the song waits.
  const starting =
    !workletLoaded ||
    !navigator.userActivation ||
    navigator.userActivation.hasBeenActive ||
    (!!navigator.getAutoplayPolicy && navigator.getAutoplayPolicy("audiocontext") === "allowed");
  const pending =
    !canPlay && !!audioContext && starting && audioContext.state !== "closed" && now - sound.opened < SoundPendingMs;
  if (pending || sound.pending) {
    sound.silentSince = now;
    sound.silentHeard = intro.soundMixed;
  }
  sound.pending = pending;
  // Silent, the mixer gives the frames as they fall due, from the one heard
  // as silence began; playing, it is ahead of the one heard.
  const heard = sound.silentHeard + Math.floor(((now - sound.silentSince) * sound.rate) / 1000);
  if (canPlay && !sound.playing) {
    // Sound comes: the frame due now plays at once.
    if (!sound.node) sound.node = makeNode();
    skip(heard - intro.soundMixed);
    sound.playing = true;
    sound.nextFrame = position + Math.max(0, intro.soundMixed - heard);
  } else if (!canPlay && sound.playing) {
    sound.playing = false;
    sound.silentSince = now;
    sound.silentHeard = intro.soundMixed - Math.max(0, sound.nextFrame - sound.position);
  }
  if (sound.playing) {
    sound.position = position;
    if (sound.nextFrame < position) {
      skip(position - sound.nextFrame);
      sound.nextFrame = position;
    }
    const latencyMs = ((audioContext.baseLatency || 0) + (audioContext.outputLatency || 0)) * 1000;
    const leadMs = Math.min(SoundLeadMaxMs, Math.max(SoundLeadMinMs, SoundLagMs - latencyMs));
    // What a pass changes in the sound must reach the worklet before it
    // plays that pass's frames: the worklet runs latencyMs ahead of the
    // speaker, and a pass's sound begins a retrace after it runs. Only ever
    // more, so the picture does not wait again for a latency that wavers.
    sound.aheadRetraces = Math.max(sound.aheadRetraces, Math.ceil(latencyMs / showClock.retraceMs) + 1);
    const count = position + Math.floor((leadMs * sound.rate) / 1000) - sound.nextFrame;
    if (count > 0) {
      mix(count, sound.nextFrame);
      sound.nextFrame += count;
    }
    if (options.records)
      record(intro.soundLagMs, [intro.framesShown, ((sound.nextFrame - position) / sound.rate) * 1000 + latencyMs]);
  } else if (!canPlay) {
    skip(heard - intro.soundMixed);
  }
  pictureHold = sound.playing ? sound.aheadRetraces : 0;
  intro.sound = sound.playing ? "playing" : "silent";
  // The hint waits a moment: the output may be on its way.
  const hint = !sound.playing && !soundImpossible && intro.state === "running" && now - sound.opened > 300;
  if (hint !== soundHintShown) {
    soundHintShown = hint;
    showCaption();
  }
}

// Closes the run's output. Given endFrame, the mixer frame where the
// program's last retrace's sound ends, the song is mixed up to it and plays
// out to it, as the program's sound ends with its last picture; without,
// the output stops at once.
function closeAudio(endFrame) {
  if (!sound) return;
  clearInterval(sound.timer);
  const node = sound.node;
  if (node && sound.playing && endFrame >= 0) {
    if (endFrame > intro.soundMixed) mix(endFrame - intro.soundMixed, sound.nextFrame);
    node.port.postMessage({ close: true, end: endFrame });
    // The output plays what it holds, then rests.
    const position = Math.floor(audioContext.currentTime * sound.rate);
    const latency = (audioContext.baseLatency || 0) + (audioContext.outputLatency || 0);
    const playOutMs = (Math.max(0, sound.nextFrame - position) / sound.rate + latency) * 1000 + 50;
    // It says when it has; should it not (a device running slow takes
    // longer), the output rests a while later all the same.
    outputRestsAt = performance.now() + 2 * playOutMs + 500;
  } else if (node) {
    node.port.postMessage({ close: true });
    node.disconnect();
    outputRestsAt = 0;
  }
  sound = null;
  intro.sound = "off";
  soundHintShown = false;
}

// The output rests while no run plays (the held end screen, a failure),
// once it has played out the song's end.
function suspendAudio() {
  clearTimeout(restTimer);
  const wait = outputRestsAt - performance.now();
  if (wait > 0) restTimer = setTimeout(suspendAudio, wait);
  else if (audioContext && audioContext.state === "running") audioContext.suspend().catch(() => {});
}

// A gesture allows sound: the context is made or woken, and the show's
// sound comes where the show is. Says whether sound was waiting for it.
function allowSound() {
  // Only one gesture is taken for the sound: where it cannot come, the
  // next tap ends the show as ever.
  const waiting = soundHintShown && !!sound && !sound.asked;
  if (sound) sound.asked = true;
  if (!sound) return waiting;
  prepareAudio(sound.rate);
  if (audioContext && audioContext.state === "suspended") audioContext.resume().catch(() => {});
  return waiting;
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

// Whether the page (a run that can start) or the show takes a gesture.
const waitingForStart = () =>
  intro.state === "loading" ||
  intro.state === "title" ||
  intro.state === "ended" ||
  (intro.state === "failed" && !!compiledProgram);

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

function ended(code) {
  intro.exitCode = code;
  intro.state = "ended";
  flushPictures(intro.framesShown);
  closeAudio();
  suspendAudio();
  clearTimeout(endHintTimer);
  clearTimeout(pointerTimer);
  hidePointer(false);
  endHintShown = false;
  lastLine = intro.errors.length ? intro.errors[intro.errors.length - 1] : "";
  showCaption();
}

// Ends the current run for good after an uncaught exception: the program
// stops at its next call into the page, the sound stops, and the card says
// what happened and how to start again.
function failRun(error) {
  const text = error && error.message ? error.message : String(error);
  if (run) run.dead = true;
  closeAudio();
  suspendAudio();
  dropPictures();
  clearTimeout(endHintTimer);
  hidePointer(false);
  endHintShown = false;
  intro.state = "failed";
  if (!compiledProgram) {
    showMessage("The intro could not be loaded (" + text + "). Reload the page to try again.");
    return;
  }
  lastLine = "Error: " + text;
  showCaption();
  console.error("The show stopped: " + text);
  try {
    showCard(["The show stopped.", "", intro.touch ? "tap to start again" : "click or press a key to start again"]);
  } catch (drawError) {
    // The canvas itself fails: the caption says it all.
  }
}

// What the program's instance does once its run has failed: it stops.
const StopRun = "stop";
function guard(current, hook) {
  return (...args) => {
    if (current.dead) throw StopRun;
    return hook(...args);
  };
}

// The show's own scripts are those of this folder (the one-file page is
// itself one of them). An error whose stack passes through none of them (an
// extension, the page embedding the show, a script of another origin whose
// errors read "Script error.") is not the show's and leaves it be.
const ownFolder = new URL(".", import.meta.url).href;
function isOwnError(error) {
  return !!error && typeof error.stack === "string" && error.stack.includes(ownFolder);
}

window.addEventListener("error", (event) => {
  if (event.error === StopRun || (run && run.dead)) {
    event.preventDefault();
    return;
  }
  if (isOwnError(event.error)) failRun(event.error);
});
window.addEventListener("unhandledrejection", (event) => {
  if (event.reason === StopRun) return;
  if (isOwnError(event.reason)) failRun(event.reason);
});

function startRun() {
  if (intro.state === "loading") {
    // A gesture before the program is ready starts the show once it is.
    startWanted = true;
    return;
  }
  if (!compiledProgram || intro.state === "running") return;
  if (run) run.dead = true;
  intro.state = "running";
  intro.runs++;
  intro.exitCode = null;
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
  soundKept = options.soundFrames > 0 ? new Int16Array(2 * options.soundFrames) : null;
  intro.scanCodes = [];
  intro.modes = [];
  intro.digests = [];
  intro.kept = {};
  intro.errors = [];
  keyQueue.length = 0;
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
  const current = { module: null, dead: false, fields: null };
  const page = {
    clockSeconds,
    present: guard(current, present),
    startShowClock: guard(current, startShowClock),
    showClockMs: guard(current, showClockMs),
    frameFields: guard(current, frameFields),
    frameShown: guard(current, frameShown),
    nextKeyEvent: guard(current, nextKeyEvent),
    scanCodeDelivered: guard(current, scanCodeDelivered),
    openAudio: guard(current, openAudio),
    placeGain: guard(current, placeGain),
    closeAudio: guard(current, closeAudio),
    ended: guard(current, ended),
  };
  const module = {
    webPage: page,
    thisProgram: "/intro",
    arguments: [],
    // The program's line breaks for a terminal carry nothing on the console.
    print: (line) => {
      if (line.trim()) console.log(line);
    },
    printErr: (line) => {
      record(intro.errors, line);
      console.error(line);
    },
    // The program file: what the native program finds at its own path.
    preRun: [() => module.FS.writeFile("/intro", programBytes)],
    instantiateWasm: (imports, receive) => {
      WebAssembly.instantiate(compiledProgram, imports).then(receive, failRun);
      return {};
    },
  };
  current.module = module;
  run = current;
  createIntro(module).catch(failRun);
}

// The program file: inside the one-file page, or fetched beside the page.
function loadProgram() {
  const inline = document.getElementById("program-file");
  if (inline) {
    const text = atob(inline.textContent.replace(/\s+/g, ""));
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return Promise.resolve(bytes.buffer);
  }
  return fetch("intro.wasm").then((response) => {
    if (!response.ok) throw new Error("intro.wasm: " + response.status + " " + response.statusText);
    return response.arrayBuffer();
  });
}

// The card's font is the program's own: an instance that does not run
// lends it.
function loadCardFont() {
  const module = {
    noInitialRun: true,
    print: () => {},
    printErr: () => {},
    instantiateWasm: (imports, receive) => {
      WebAssembly.instantiate(compiledProgram, imports).then(receive);
      return {};
    },
  };
  return createIntro(module).then((instance) => {
    const at = instance._WebCardFont();
    cardFont = instance.HEAPU8.slice(at, at + 128 * 8);
  });
}

// Without Web Audio the show runs in silence, the song in step, and says so.
if (!window.AudioContext && !window.webkitAudioContext) soundImpossible = "this browser has no Web Audio";
if (typeof WebAssembly !== "object" || typeof WebAssembly.compile !== "function")
  showMessage("The Vantorel intro needs a browser with WebAssembly; this one has none.");
else loadShow();

function loadShow() {
  captionText.textContent = "loading...";
  loadProgram()
    .then((buffer) => {
      programBytes = new Uint8Array(buffer);
      return WebAssembly.compile(buffer);
    })
    .then((compiled) => {
      compiledProgram = compiled;
      return loadCardFont();
    })
    .then(() => {
      intro.state = "title";
      captionText.textContent = "";
      drawTitleCard();
      if (autoplay || startWanted) startRun();
    })
    .catch((error) => {
      compiledProgram = null;
      failRun(error);
    });
}
