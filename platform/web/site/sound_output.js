// The show's sound output on the page: the audio context and its worklet,
// the mixer pulled ahead and scheduled on the context's timeline, the gain
// steps, and the output resting between runs. It owns all of this state;
// the page tells it what happens (a run's output opens and closes, a frame
// is shown, a gesture allows sound) and reads the sound heard from it.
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

import { base64, record } from "./probe.js";

// The sound is mixed at most SoundLagMs ahead of what is heard: that far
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
// The output's buffer, in seconds: a little longer than the shortest
// ("interactive", 10 ms in Chromium), so that its rendering threads wake
// less often (Chromium renders 512 frames a wake in place of 441, its
// output's latency the same). A longer one adds to the output's latency
// more than the lead can give up within SoundLagMs.
const OutputLatencyHintSeconds = 0.011;
let audioContext = null;
let workletReady = null; // promise: the sound worklet is loaded into audioContext
let workletLoaded = false;
let sound = null; // the open output of the current run
let soundKept = null; // the mixer's first frames as int16 pairs
let soundImpossible = ""; // why no output can be made here: the show runs silent
let outputRestsAt = 0; // performance.now() by which the output has played out a run's end
let restTimer = 0;
let soundHintShown = false; // the caption asks for a tap or click for sound
let heldRetraces = 0; // the passes' lead on the sound heard, kept until the next run
// The page's parts the output reports to and reads, set by initSoundOutput.
let probe = null; // the page's test interface, window.intro
let testOptions = {};
let hintChanged = () => {};
let retraceMs = () => 0;

// Connects the output to the page's test interface (probe, testOptions) and
// the page's caption (hintChanged, called when soundHint or soundImpossible
// change); retraceMsOf() is the show's retrace period.
export function initSoundOutput(page) {
  ({ probe, testOptions, hintChanged } = page);
  retraceMs = page.retraceMsOf;
  // Without Web Audio the show runs in silence, the song in step, and says so.
  if (!window.AudioContext && !window.webkitAudioContext) soundImpossible = "this browser has no Web Audio";
}

// Why no output can be made here ("" where one can).
export const soundImpossibleReason = () => soundImpossible;
// Whether the caption asks for a tap or a click for sound.
export const soundHint = () => soundHintShown;
// The audio context's state, "none" without one.
export const outputState = () => (audioContext ? audioContext.state : "none");
// How many retraces the program's passes run ahead of the sound heard (0
// while silent); it stays as it was once the run's output has closed, for
// the pictures still to show.
export const passesAhead = () => heldRetraces;

// A new run starts: its records and its lead are its own.
export function startSoundRun() {
  soundKept = testOptions.soundFrames > 0 ? new Int16Array(2 * testOptions.soundFrames) : null;
  heldRetraces = 0;
}

// The song's position heard at page time now in milliseconds, and the show's
// time at which its first frame is to be heard; null while no sound plays.
export function heardSong(now) {
  const heard = heardSongFrame(now);
  if (heard === null) return null;
  return {
    heardMs: (heard / sound.rate) * 1000,
    songAtMs: (sound.openedFrame - 1 + sound.aheadRetraces) * retraceMs(),
  };
}

// The mixer frame the output plays at page time now, or null while none
// plays.
export function heardSongFrame(now) {
  if (!sound || !sound.playing || !audioContext) return null;
  const stamp = audioContext.getOutputTimestamp ? audioContext.getOutputTimestamp() : null;
  const seconds =
    stamp && stamp.performanceTime > 0
      ? stamp.contextTime + (now - stamp.performanceTime) / 1000
      : audioContext.currentTime - (audioContext.outputLatency || 0);
  // Timeline frame t carries mixer frame t - (nextFrame - soundMixed):
  // mixing and dropping move both alike while the output plays.
  return seconds * sound.rate - (sound.nextFrame - probe.soundMixed);
}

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
    audioContext = new Context({ sampleRate: rate, latencyHint: OutputLatencyHintSeconds });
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
  hintChanged();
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
export function openAudio(module, rate, blockFrames, openedFrame) {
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
  probe.soundOpenedFrame = openedFrame;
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
    const song = probe.soundMixed;
    if (soundKept && song < testOptions.soundFrames) {
      const keep = Math.min(frames, testOptions.soundFrames - song);
      soundKept.set(samples.subarray(0, 2 * keep), 2 * song);
      if (song + keep === testOptions.soundFrames) probe.soundStart = base64(new Uint8Array(soundKept.buffer));
    }
    probe.soundMixed += frames;
    count -= frames;
    if (at === null) continue;
    // The worklet takes the mixer's own samples and applies the gain as it
    // plays them.
    const batch = samples.slice();
    if (testOptions.records) {
      probe.soundLevel = heardLevel(batch, song);
      record(probe.soundHistory, [probe.framesShown, probe.soundLevel, song]);
    }
    sound.node.port.postMessage({ at, song, samples: batch }, [batch.buffer]);
    at += frames;
  }
}

// The RMS level, 0..1, of the mixer's stereo frames samples from mixer frame
// song on as the output plays them, at the gain steps placed for them.
function heardLevel(samples, song) {
  const steps = sound.gainSteps;
  let step = 0;
  while (step < steps.length && steps[step][1] <= song) step++;
  let gain = step > 0 ? steps[step - 1][0] / 64 : 1;
  let sum = 0;
  for (let i = 0; i < samples.length / 2; i++) {
    if (step < steps.length && steps[step][1] <= song + i) gain = steps[step++][0] / 64;
    const left = samples[2 * i] / 32768;
    const right = samples[2 * i + 1] / 32768;
    sum += (left * left + right * right) * gain * gain;
  }
  return Math.sqrt(sum / samples.length);
}

// The output's gain is gain / 64 from mixer frame on; steps placed before
// for that frame or later are dropped. The mixer mixes at full gain well
// ahead of what is heard, so the worklet applies each step at its frame.
export function placeGain(gain, frame) {
  if (!sound) return;
  const steps = sound.gainSteps;
  while (steps.length && steps[steps.length - 1][1] >= frame) steps.pop();
  steps.push([gain, frame]);
  if (sound.node) sound.node.port.postMessage({ gain, from: frame });
}

function skip(count) {
  if (count <= 0) return;
  if (sound.playing && testOptions.records) record(probe.soundSkipped, [probe.framesShown, count]);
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
    if (event.data.log) probe.played = asBase64(event.data.log);
    if (event.data.tail) probe.playedTail = asBase64(event.data.tail);
    if (event.data.stopped) {
      node.disconnect();
      // A run's end played out: the output may rest.
      if (outputRestsAt > 0 && !sound) {
        outputRestsAt = 0;
        if (restTimer) suspendAudio();
      }
    }
  };
  if (testOptions.playedFrames > 0) node.port.postMessage({ log: testOptions.playedFrames });
  if (testOptions.playedTail > 0) node.port.postMessage({ tail: testOptions.playedTail });
  for (const [gain, from] of sound.gainSteps) node.port.postMessage({ gain, from });
  node.connect(audioContext.destination);
  return node;
}

export function pumpSound() {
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
    sound.silentHeard = probe.soundMixed;
  }
  sound.pending = pending;
  // Silent, the mixer gives the frames as they fall due, from the one heard
  // as silence began; playing, it is ahead of the one heard.
  const heard = sound.silentHeard + Math.floor(((now - sound.silentSince) * sound.rate) / 1000);
  if (canPlay && !sound.playing) {
    // Sound comes: the frame due now plays at once.
    if (!sound.node) sound.node = makeNode();
    skip(heard - probe.soundMixed);
    sound.playing = true;
    sound.nextFrame = position + Math.max(0, probe.soundMixed - heard);
  } else if (!canPlay && sound.playing) {
    sound.playing = false;
    sound.silentSince = now;
    sound.silentHeard = probe.soundMixed - Math.max(0, sound.nextFrame - sound.position);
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
    sound.aheadRetraces = Math.max(sound.aheadRetraces, Math.ceil(latencyMs / retraceMs()) + 1);
    const count = position + Math.floor((leadMs * sound.rate) / 1000) - sound.nextFrame;
    if (count > 0) {
      mix(count, sound.nextFrame);
      sound.nextFrame += count;
    }
    if (testOptions.records)
      record(probe.soundLagMs, [probe.framesShown, ((sound.nextFrame - position) / sound.rate) * 1000 + latencyMs]);
  } else if (!canPlay) {
    skip(heard - probe.soundMixed);
  }
  heldRetraces = sound.playing ? sound.aheadRetraces : 0;
  probe.sound = sound.playing ? "playing" : "silent";
  // The hint waits a moment: the output may be on its way.
  const hint = !sound.playing && !soundImpossible && probe.state === "running" && now - sound.opened > 300;
  if (hint !== soundHintShown) {
    soundHintShown = hint;
    hintChanged();
  }
}

// Closes the run's output. Given endFrame, the mixer frame where the
// program's last retrace's sound ends, the song is mixed up to it and plays
// out to it, as the program's sound ends with its last picture; without,
// the output stops at once.
export function closeAudio(endFrame) {
  if (!sound) return;
  clearInterval(sound.timer);
  const node = sound.node;
  if (node && sound.playing && endFrame >= 0) {
    if (endFrame > probe.soundMixed) mix(endFrame - probe.soundMixed, sound.nextFrame);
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
  probe.sound = "off";
  soundHintShown = false;
}

// The output rests while no run plays (the held end screen, a failure),
// once it has played out the song's end.
export function suspendAudio() {
  clearTimeout(restTimer);
  const wait = outputRestsAt - performance.now();
  if (wait > 0) restTimer = setTimeout(suspendAudio, wait);
  else if (audioContext && audioContext.state === "running") audioContext.suspend().catch(() => {});
}

// A gesture allows sound: the context is made or woken, and the show's
// sound comes where the show is. Says whether sound was waiting for it.
export function allowSound() {
  // Only one gesture is taken for the sound: where it cannot come, the
  // next tap ends the show as ever.
  const waiting = soundHintShown && !!sound && !sound.asked;
  if (sound) sound.asked = true;
  if (!sound) return waiting;
  prepareAudio(sound.rate);
  if (audioContext && audioContext.state === "suspended") audioContext.resume().catch(() => {});
  return waiting;
}
