// The page's sound worklet (sound.js) run outside a browser: its processor
// is given batches, gain steps and an end as the page sends them, and each
// output frame is checked against the mixer's sample it must play, at the
// gain placed for its song frame.
//
//   node tests/web/worklet_test.mjs platform/web/site/sound.js
import { readFileSync } from "node:fs";
import vm from "node:vm";

const [file] = process.argv.slice(2);
if (!file) {
  console.error("usage: node tests/web/worklet_test.mjs SOUND_JS");
  process.exit(2);
}
const source = readFileSync(file, "utf8");
const Quantum = 128;

// A fresh processor; posted collects what it says to the page.
function makeProcessor() {
  const context = { currentFrame: 0, posted: [] };
  context.AudioWorkletProcessor = class {
    constructor() {
      this.port = { postMessage: (message) => context.posted.push(message), onmessage: null };
    }
  };
  context.registerProcessor = (name, Processor) => (context.Processor = Processor);
  vm.runInNewContext(source, context);
  const processor = new context.Processor();
  const send = (message) => processor.port.onmessage({ data: message });
  // Plays quanta from timeline frame from on; returns [left, right] of all.
  const play = (from, quanta) => {
    const left = new Float32Array(quanta * Quantum);
    const right = new Float32Array(quanta * Quantum);
    for (let q = 0; q < quanta; q++) {
      context.currentFrame = from + q * Quantum;
      processor.process(
        [],
        [[left.subarray(q * Quantum, (q + 1) * Quantum), right.subarray(q * Quantum, (q + 1) * Quantum)]],
      );
    }
    return { left, right };
  };
  return { send, play, posted: context.posted };
}

// The mixer's stereo frames first..first+count-1: left and right differ, and
// no two frames are alike.
function mixerFrames(first, count) {
  const samples = new Int16Array(2 * count);
  for (let i = 0; i < count; i++) {
    samples[2 * i] = ((first + i) * 7) % 30000;
    samples[2 * i + 1] = -(((first + i) * 13) % 30000);
  }
  return samples;
}

// The output frame at index i should play song frame song (or silence, at
// -1) at gain / 64.
function expectFrame(output, i, song, gain) {
  if (song < 0) return output.left[i] === 0 && output.right[i] === 0;
  const [left, right] = mixerFrames(song, 1);
  return output.left[i] === (left / 32768) * (gain / 64) && output.right[i] === (right / 32768) * (gain / 64);
}

let failed = 0;
function check(name, ok, detail) {
  console.log(`${ok ? "ok  " : "FAIL"}  ${name}${ok ? "" : ": " + detail}`);
  if (!ok) failed++;
}

// Each case sends its messages, plays quanta from timeline frame 0 and
// names, for every output frame, the song frame and the gain it must play.
const cases = [
  {
    name: "two batches back to back play sample for sample at full gain",
    messages: [
      { at: 0, song: 0, samples: mixerFrames(0, 300) },
      { at: 300, song: 300, samples: mixerFrames(300, 212) },
    ],
    quanta: 4,
    expected: (i) => [i, 64],
  },
  {
    name: "a gain step applies from its song frame on, inside a quantum and on a batch's border",
    messages: [
      { at: 0, song: 1000, samples: mixerFrames(1000, 300) },
      { at: 300, song: 1300, samples: mixerFrames(1300, 212) },
      { gain: 40, from: 1061 },
      { gain: 17, from: 1300 },
    ],
    quanta: 4,
    expected: (i) => [1000 + i, i < 61 ? 64 : i < 300 ? 40 : 17],
  },
  {
    name: "a step drops the steps sent before it for its frame or later, and keeps those before it",
    messages: [
      { at: 0, song: 0, samples: mixerFrames(0, 256) },
      { gain: 10, from: 100 },
      { gain: 20, from: 150 },
      { gain: 30, from: 120 },
    ],
    quanta: 2,
    expected: (i) => [i, i < 100 ? 64 : i < 120 ? 10 : 30],
  },
  {
    name: "frames nothing was sent for play silence, and no sample plays twice",
    messages: [
      { at: 0, song: 0, samples: mixerFrames(0, 100) },
      { at: 200, song: 500, samples: mixerFrames(500, 184) },
    ],
    quanta: 3,
    expected: (i) => (i < 100 ? [i, 64] : i < 200 ? [-1, 64] : i < 384 ? [300 + i, 64] : [-1, 64]),
  },
  {
    name: "asked to end at a song frame, the output stops there",
    messages: [
      { at: 0, song: 0, samples: mixerFrames(0, 512) },
      { close: true, end: 333 },
    ],
    quanta: 4,
    expected: (i) => (i < 333 ? [i, 64] : [-1, 64]),
  },
];

for (const { name, messages, quanta, expected } of cases) {
  const { send, play, posted } = makeProcessor();
  send({ log: quanta * Quantum });
  for (const message of messages) send(message);
  const output = play(0, quanta);
  let wrong = -1;
  for (let i = 0; i < quanta * Quantum && wrong < 0; i++) {
    const [song, gain] = expected(i);
    if (!expectFrame(output, i, song, gain)) wrong = i;
  }
  const detail =
    wrong >= 0 ? `frame ${wrong} plays ${output.left[wrong]}, ${output.right[wrong]}; expected ${expected(wrong)}` : "";
  const ending = messages.some((message) => message.close);
  const stopped = posted.some((message) => message.stopped);
  check(name, wrong < 0 && stopped === ending, detail || `stopped: ${stopped}`);
}

// A first batch whose frame has gone by plays from its first frame at once,
// and the next one follows it without a gap.
{
  const { send, play } = makeProcessor();
  send({ at: 40, song: 0, samples: mixerFrames(0, 100) });
  send({ at: 140, song: 100, samples: mixerFrames(100, 200) });
  const output = play(1000, 3);
  let wrong = -1;
  for (let i = 0; i < 3 * Quantum && wrong < 0; i++) if (!expectFrame(output, i, i < 300 ? i : -1, 64)) wrong = i;
  check("a late first batch plays from its first frame at once, the next right after it", wrong < 0, `frame ${wrong}`);
}

// The frames played, as the page's test interface keeps them: each with
// its song frame, -1 for silence.
{
  const { send, play, posted } = makeProcessor();
  send({ log: 256 });
  send({ at: 0, song: 7, samples: mixerFrames(7, 100) });
  send({ at: 150, song: 200, samples: mixerFrames(200, 106) });
  play(0, 2);
  const log = posted.find((message) => message.log);
  const songs = log ? Array.from(log.log.song) : [];
  const expectedSongs = Array.from({ length: 256 }, (_, i) => (i < 100 ? 7 + i : i < 150 ? -1 : 50 + i));
  check(
    "the frames played are logged with their song frames, silence as -1",
    JSON.stringify(songs) === JSON.stringify(expectedSongs),
    JSON.stringify(songs.slice(95, 155)),
  );
}

if (failed) {
  console.error(`${failed} failed`);
  process.exit(1);
}
