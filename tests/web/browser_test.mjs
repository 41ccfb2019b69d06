// Browser test of the web build: the site served on 127.0.0.1 and the
// one-file page opened from a file:// address, in headless Chromium and
// Firefox ESR with their default autoplay policy, must show exactly what
// intro-capture records for the same calendar and the same keys, frame by
// frame, and serve every visitor: mouse, keyboard, touch, blocked sound, a
// busy page, a strict Content-Security-Policy, a failure.
//
//   node tests/web/browser_test.mjs --site build-web/site --capture build/bin/vantorel-intro-capture
//        [--browsers chromium,firefox] [--chromium PATH] [--firefox PATH] [--port N]
//
// The server listens at --port, else at INTRO_WEB_PORT, else at a free port.
//
// In each browser:
// - the title card waits for a gesture and a click starts the show;
// - one whole run started with a click: every frame's adapter state equals
//   the capture's dump of that frame, the capture being given the scan codes
//   the page delivered at the same frames, so the melt, the wipe and the end
//   screen take the same frames; at chosen frames the canvas holds the frame
//   buffer through the DAC; after a stall (as after a hidden tab) the show
//   goes on at the next retrace, without a burst; F11, Alt+Enter and Tab do
//   not reach the show, Space ends it; the mixer's output is the capture's
//   sound sample for sample, and what the output played is the mixer's:
//   a 100 ms busy main thread passes without a gap, a 300 ms one leaves
//   silence and the song goes on in step, no sample played twice; the sound
//   lags the picture by at most 160 ms; the held end screen rests its sound
//   and costs at most 0.03 of a core; a click plays again, sound and all;
//   the console stays clean (no error, no warning, no empty line);
// - ?autoplay=1 under the default policy: the show runs at once in silence
//   with a hint, the song in step, and a click brings the sound where the
//   show is;
// - a phone (touch only): a tap starts, a tap on the fullscreen control
//   makes the page fullscreen, a tap ends, a tap plays again;
// - the one-file page alone in an empty folder, from file://, runs the show;
// - the folder site under a strict Content-Security-Policy runs the show and
//   its sound with no violation, and nothing makes a ScriptProcessorNode;
// - a thrown exception in the page's frame path ends the run: a message,
//   the sound stopped, the picture still, and a click starts again;
// - a damaged song image stops the program with the lines the native
//   program prints for the same damage (the cause after each program's own
//   file name, then the sound kit's line); a missing program file, and (in
//   Chromium) JavaScript turned off, leave one clear sentence;
// - under prefers-reduced-motion the page does not autoplay, says that the
//   show is constant motion, and a click still starts it;
// - on sound devices whose clocks run 0.5 % and 3 % fast and slow against
//   the page's, the picture stays within a frame of the sound heard, and is
//   back there 3 s after a stall of 300 ms or 1 s.
import { spawnSync } from "node:child_process";
import {
  copyFileSync,
  existsSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { Engines, clockTicksPerSecond, launchBrowser, treeCpuSeconds } from "./browsers.mjs";
import { portFromEnvironment, serveSite } from "./site_server.mjs";

const Clock = 1234567;
const RetraceHz = 70.086;
const SpaceAt = 900; // frames: after the scrollers have started
const StallAt = 600; // frames: the page stalls for a second here
const StallMs = 1000;
const KeysAt = 820; // frames: F11, Alt+Enter and Tab, which the page keeps
const ShortBusyAt = 140; // frames: the main thread busy for ShortBusyMs
const ShortBusyMs = 100;
const LongBusyAt = 320; // frames: the main thread busy for LongBusyMs
const LongBusyMs = 300;
const StallRecoverySeconds = 3; // the picture is back on the sound this long after a stall
const SiteLimitBytes = 600 * 1000;
const OneFileLimitBytes = 400 * 1000;
const KeptFrames = [1, 60, 261, 400, 520, 760, 850];
const GraphicsMode = 0x13;
const TextMode = 0x03;
const SpaceMake = 0x39;
const SoundRate = 44100;
const SoundFrames = 2 * SoundRate; // the mixer's first two seconds, sample by sample
const PlayedFrames = 8 * SoundRate; // what the output played in its first eight seconds
const OneFilePlayedFrames = 3 * SoundRate;
const FadeTailFrames = 2 * SoundRate; // the output's last frames, the music's fade among them
const ClockWindowFrames = 18; // a quarter second of frames
const AccessibleSpaceAt = 400; // frames: the ended state for axe-core, Space once the scene runs
const FadeCheckedMs = 900; // the whole fade, 63 retraces, must be the capture's
const FadeWindowMs = 100;
const FadeLimitDb = 0.5;
const FadeEndLimitMs = 20;
const LoadingDelayMs = 1500; // how long the program file takes to come in the loading cases
const SoundLagLimitMs = 160;
const HeldCpuLimit = 0.03;
const LongRunClockRate = 8; // the long run's show clock against the page's
const LongRunFirstSeconds = 30; // show time: the heap is first read here
const LongRunSeconds = 240; // and again here
const LongRunHeapLimitBytes = 64 * 1000;
// Sound devices whose clocks run fast or slow: each case is the device's
// rate against the page's clock and a stall of the page, on a page of its
// own, all at once. The device's rate is measured over DriftLockMs before
// the page's clocks lock to it; the picture is checked for
// DriftCheckedSeconds from DriftSettleSeconds after that, then the page
// stalls, and the picture is checked again for DriftStallCheckedSeconds
// from StallRecoverySeconds after the stall.
const DriftCases = [
  [1.005, 1000],
  [1.03, 300],
  [0.995, 300],
  [0.97, 1000],
];
const DriftLockMs = 1000;
const DriftSettleSeconds = 1;
const DriftCheckedSeconds = 8;
const DriftStallCheckedSeconds = 4;
const StrictPolicy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self'";

function argument(name, fallback) {
  const at = process.argv.indexOf(name);
  if (at >= 0 && at + 1 < process.argv.length) return process.argv[at + 1];
  if (fallback !== undefined) return fallback;
  console.error(
    "usage: node browser_test.mjs --site DIR --capture PROGRAM [--browsers chromium,firefox] " +
      "[--chromium PATH] [--firefox PATH] [--port N]",
  );
  process.exit(2);
}

const siteDir = path.resolve(argument("--site"));
const captureProgram = argument("--capture");
const engines = argument("--browsers", "chromium,firefox").split(",");
const portText = argument("--port", String(portFromEnvironment()));
if (!/^[0-9]+$/.test(portText) || Number(portText) > 65535) {
  console.error(`browser test: --port: not a port number: ${portText}`);
  process.exit(2);
}
const executables = {};
for (const engine of engines) {
  if (!Engines[engine]) {
    console.error(`browser test: unknown browser ${engine} (chromium or firefox)`);
    process.exit(2);
  }
  executables[engine] = argument(`--${engine}`, Engines[engine]);
}
for (const [what, file] of [
  ["site", path.join(siteDir, "index.html")],
  ["one-file page", path.join(siteDir, "vantorel-intro.html")],
  ["capture program", captureProgram],
  ...engines.map((engine) => [engine, executables[engine]]),
]) {
  if (!existsSync(file)) {
    console.error(`browser test: ${what} not found: ${file}`);
    process.exit(2);
  }
}

let passed = 0;
let failed = 0;
let prefix = "";
function check(name, ok, detail) {
  if (ok) {
    passed++;
    console.log(`ok    ${prefix}${name}`);
  } else {
    failed++;
    console.log(`FAIL  ${prefix}${name}${detail ? ": " + detail : ""}`);
  }
}
const note = (text) => console.log(`      ${prefix}${text}`);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function fnv1a(bytes) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) hash = Math.imul(hash ^ bytes[i], 0x01000193);
  return hash >>> 0;
}

// Runs intro-capture with the scan codes at their frames; returns its dumps'
// digests and modes, the dumps of the kept frames, and its sound.
function captureRun(scanCodes) {
  const out = mkdtempSync(path.join(tmpdir(), "intro-web-test-"));
  try {
    const wavFile = path.join(out, "sound.wav");
    const args = ["--out", out, "--clock", String(Clock), "--dump-all", "--wav", wavFile];
    for (const [frame, code] of scanCodes) args.push("--scancode", `${code.toString(16)}@${frame}`);
    const run = spawnSync(captureProgram, args, { encoding: "utf8" });
    if (run.status !== 1) throw new Error(`intro-capture ended with ${run.status}: ${run.stderr}`);
    const digests = [];
    const modes = [];
    const kept = {};
    for (let frame = 1; ; frame++) {
      const file = path.join(out, `vga-${String(frame).padStart(6, "0")}.bin`);
      if (!existsSync(file)) break;
      const dump = readFileSync(file);
      const state = dump.subarray(4);
      digests.push(fnv1a(state));
      modes.push(state[0]);
      if (KeptFrames.includes(frame)) kept[frame] = Buffer.from(state);
      rmSync(file);
    }
    return { digests, modes, kept, sound: wavSamples(readFileSync(wavFile)) };
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}

// The 16-bit samples of a WAV file's data chunk.
function wavSamples(wav) {
  for (let at = 12; at + 8 <= wav.length;) {
    const size = wav.readUInt32LE(at + 4);
    if (wav.toString("latin1", at, at + 4) === "data") {
      const data = wav.subarray(at + 8, Math.min(wav.length, at + 8 + size));
      return new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + (data.length & ~1)));
    }
    at += 8 + size + (size & 1);
  }
  return new Int16Array(0);
}

// The site's intro.wasm and the capture program, each with the first 64
// bytes of its song image zeroed; returns the folder holding the damaged
// intro.wasm and the line the damaged capture program ends with.
function damagedSong() {
  const folder = mkdtempSync(path.join(tmpdir(), "intro-web-damaged-"));
  const wasm = readFileSync(path.join(siteDir, "intro.wasm"));
  const imageSize = WebAssembly.Module.customSections(new WebAssembly.Module(wasm), "song")[0].byteLength;
  const damage = (bytes) => bytes.fill(0, bytes.length - imageSize, bytes.length - imageSize + 64);
  writeFileSync(path.join(folder, "intro.wasm"), damage(wasm));
  const program = path.join(folder, "capture");
  copyFileSync(captureProgram, program);
  writeFileSync(program, damage(readFileSync(program)), { mode: 0o755 });
  const run = spawnSync(program, ["--out", path.join(folder, "out"), "--max-frames", "5"], { encoding: "utf8" });
  rmSync(program);
  rmSync(path.join(folder, "out"), { recursive: true, force: true });
  return { folder, nativeLines: run.stderr.trim().split("\n"), nativeStatus: run.status };
}

function sixBits(value) {
  return Math.floor((value * 255 + 31) / 63);
}

function firstFrameOf(modes, mode, after) {
  for (let i = after; i < modes.length; i++) if (modes[i] === mode) return i + 1;
  return 0;
}

function mean(values) {
  return values.length ? values.reduce((a, b) => a + b, 0) / values.length : 0;
}

// The value of values farthest from 0, with its sign.
const farthest = (values) => values.reduce((a, b) => (Math.abs(b) > Math.abs(a) ? b : a), 0);

// The median of each quarter second of frames in values, one value a frame:
// where the picture is, so that one frame drawn late on a loaded machine
// does not count as the picture falling behind.
function quarterSecondMedians(values) {
  const medians = [];
  for (let i = 0; i + ClockWindowFrames <= values.length; i += ClockWindowFrames) {
    const window = values.slice(i, i + ClockWindowFrames).sort((a, b) => a - b);
    medians.push(window[ClockWindowFrames >> 1]);
  }
  return medians;
}

const fromBase64 = (text, Type) => new Type(Buffer.from(text, "base64").buffer.slice(0));

// What the output played, frame by frame, against the mixer's own output
// (the capture's sound): returns the runs of silence between sound, the
// frames that differ from the mixer's, the frames that came back to a mixer
// frame already played or out of order, and the mixer frame first played.
function playedAgainstMixer(played, mixer) {
  const song = fromBase64(played.song, Int32Array);
  const samples = fromBase64(played.samples, Float32Array);
  const gaps = [];
  let differing = 0;
  let repeated = 0;
  let firstRepeat = null;
  let last = -1;
  let gapStart = -1;
  let lastSounding = -1;
  for (let i = 0; i < song.length; i++) {
    const at = song[i];
    if (at < 0) {
      if (gapStart < 0) gapStart = i;
      continue;
    }
    if (gapStart >= 0) {
      gaps.push({ at: gapStart, frames: i - gapStart, songBefore: last, songAfter: at });
      gapStart = -1;
    }
    if (at <= last && repeated++ === 0)
      firstRepeat = { at: i, song: Array.from(song.subarray(Math.max(0, i - 3), i + 3)) };
    last = at;
    lastSounding = i;
    if (
      2 * at + 1 >= mixer.length ||
      samples[2 * i] * 32768 !== mixer[2 * at] ||
      samples[2 * i + 1] * 32768 !== mixer[2 * at + 1]
    )
      differing++;
  }
  // Silence at the very end of the log is not between sounds.
  return {
    frames: song.length,
    gaps,
    differing,
    repeated,
    firstRepeat,
    first: song.findIndex((at) => at >= 0) >= 0 ? song[song.findIndex((at) => at >= 0)] : -1,
    lastSounding,
  };
}

// Seconds the song runs ahead of the show in a batch sent to the output:
// the mixer frame's time less the show frame's time.
const songAhead = ([frame, , song]) => song / SoundRate - frame / RetraceHz;

const pageReady = (page, timeout = 30000) =>
  page.waitForFunction(() => window.intro && intro.state !== "loading", { timeout });
const waitFrames = (page, n, timeout = 60000) =>
  page.waitForFunction((frames) => window.intro && intro.framesShown >= frames, { timeout, polling: 20 }, n);
const busy = (page, ms) =>
  page.evaluate((length) => {
    const start = performance.now();
    while (performance.now() - start < length);
    return intro.framesShown;
  }, ms);

// Reads a value of the page without the read counting as a visitor's
// gesture: puppeteer's own evaluations do (CDP's userGesture, BiDi's
// userActivation), and a single one would let the page's sound start.
const quietSessions = new WeakMap();
async function quietRead(page, expression) {
  const text = `JSON.stringify(${expression})`;
  let value;
  if (page.browser().protocol === "webDriverBiDi") {
    const answer = await page
      .mainFrame()
      .mainRealm()
      .realm.evaluate(text, false, { resultOwnership: "none", userActivation: false });
    if (answer.type !== "success") throw new Error(`reading ${expression}: ${JSON.stringify(answer)}`);
    value = answer.result.value;
  } else {
    if (!quietSessions.has(page)) quietSessions.set(page, await page.createCDPSession());
    const answer = await quietSessions
      .get(page)
      .send("Runtime.evaluate", { expression: text, returnByValue: true, userGesture: false });
    if (answer.exceptionDetails) throw new Error(`reading ${expression}: ${answer.exceptionDetails.text}`);
    value = answer.result.value;
  }
  return value === undefined ? undefined : JSON.parse(value);
}

// Waits, reading as quietRead does, until expression is true; false if it
// is not by the timeout.
async function quietWait(page, expression, timeout) {
  const end = performance.now() + timeout;
  for (;;) {
    if (await quietRead(page, `!!(${expression})`)) return true;
    if (performance.now() > end) return false;
    await sleep(50);
  }
}

const CaptionText = "document.getElementById('caption').textContent";

// axe-core's rules run on the page as it stands: no violation.
const axeScript = path.join(path.dirname(fileURLToPath(import.meta.url)), "node_modules/axe-core/axe.min.js");
async function checkAccessible(page, state) {
  await page.addScriptTag({ path: axeScript });
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((violation) => ({
      id: violation.id,
      targets: violation.nodes.map((node) => node.target.join(" ")),
    }));
  });
  check(`${state}: axe-core finds no accessibility violation`, violations.length === 0, JSON.stringify(violations));
}

// A page whose console and errors are kept: every message that is an error
// or a warning or empty, and every uncaught exception and failed request.
async function watchedPage(context) {
  const page = await context.newPage();
  // The page keeps its records of a run (scan codes, modes, the sound's
  // batches) only when asked.
  await page.evaluateOnNewDocument(() => {
    window.introTestOptions = { records: true, ...window.introTestOptions };
  });
  const noise = [];
  page.on("console", (message) => {
    const type = message.type();
    if (type === "error" || type === "warn" || type === "warning" || !message.text().trim())
      noise.push(`${type}: ${JSON.stringify(message.text())}`);
  });
  page.on("pageerror", (error) => noise.push(`uncaught: ${error.message}`));
  page.on("requestfailed", (request) => noise.push(`request failed: ${request.url()}`));
  return { page, noise };
}

function checkQuiet(name, noise) {
  check(`${name}: the console stays clean`, noise.length === 0, noise.join(" | "));
}

// ---- the tests of one browser ----------------------------------------------

async function titleCard(browser, site) {
  const { page, noise } = await watchedPage(browser);
  await page.setViewport({ width: 800, height: 600 });
  await page.goto(site.url, { waitUntil: "load" });
  await pageReady(page);
  await sleep(500);
  const waiting = await page.evaluate(() => ({
    state: intro.state,
    frames: intro.framesShown,
    card: intro.card,
    label: document.getElementById("screen").getAttribute("aria-label"),
    describedBy: document.getElementById("screen").getAttribute("aria-describedby"),
    description: document.getElementById("description").textContent,
    live: document.getElementById("caption").getAttribute("aria-live"),
    said: document.getElementById("caption").textContent,
  }));
  check(
    "the page opens on the title card, says how to start and waits",
    waiting.state === "title" && waiting.frames === 0 && waiting.card.includes("click or press a key"),
    JSON.stringify(waiting),
  );
  check(
    "the canvas has a name, the page a description (read once) that says how to end; the caption is a polite " +
      "live region that says what the card says",
    waiting.label === "Vantorel intro" &&
      waiting.describedBy === null &&
      /Space or a tap/.test(waiting.description) &&
      waiting.live === "polite" &&
      waiting.said.includes("Vantorel intro") &&
      waiting.said.includes("click or press a key"),
    JSON.stringify(waiting),
  );
  await checkAccessible(page, "the title card");
  await page.mouse.click(400, 300);
  await page.waitForFunction(() => intro.framesShown > 10 || intro.state !== "running", { timeout: 30000 });
  const started = await page.evaluate(() => ({
    state: intro.state,
    runs: intro.runs,
    frames: intro.framesShown,
    caption: document.getElementById("caption").textContent,
    cursor: getComputedStyle(document.getElementById("stage")).cursor,
  }));
  check(
    "a click starts the show, which says how to end it and hides the pointer",
    started.state === "running" &&
      started.runs === 1 &&
      started.frames > 10 &&
      started.caption.includes("Space ends the show") &&
      started.cursor === "none",
    JSON.stringify(started),
  );
  await page.mouse.move(300, 200);
  await page.mouse.move(310, 210);
  const moved = await page.evaluate(() => getComputedStyle(document.getElementById("stage")).cursor);
  check("the pointer comes back when it moves", moved !== "none", moved);
  await checkAccessible(page, "the running show");
  await waitFrames(page, AccessibleSpaceAt);
  await page.keyboard.press(" ");
  await page.waitForFunction(() => intro.state === "ended", { timeout: 60000, polling: 100 });
  await checkAccessible(page, "the ended show");
  await page.close();
  checkQuiet("title card", noise);
}

async function wholeRun(browser, site, engine) {
  const { page, noise } = await watchedPage(browser);
  await page.setViewport({ width: 800, height: 600 });
  await page.evaluateOnNewDocument(
    (options) => {
      window.introTestOptions = { ...window.introTestOptions, ...options };
    },
    {
      digests: true,
      keep: KeptFrames,
      soundFrames: SoundFrames,
      playedFrames: PlayedFrames,
      playedTail: FadeTailFrames,
      clockLog: true,
    },
  );
  await page.goto(`${site.url}?clock=${Clock}`, { waitUntil: "load" });
  await pageReady(page);
  await page.mouse.click(400, 300);
  await waitFrames(page, ShortBusyAt);
  const shortBusyFrame = await busy(page, ShortBusyMs);
  await waitFrames(page, LongBusyAt);
  const longBusyFrame = await busy(page, LongBusyMs);
  await waitFrames(page, StallAt);
  const stalled = await busy(page, StallMs);
  await waitFrames(page, KeysAt);
  await page.keyboard.press("F11");
  await page.keyboard.down("AltLeft");
  await page.keyboard.press("Enter");
  await page.keyboard.up("AltLeft");
  await page.keyboard.press("Tab");
  await page.mouse.click(400, 300);
  await waitFrames(page, SpaceAt);
  await page.keyboard.press(" ");
  await page.waitForFunction(() => intro.state === "ended", { timeout: 120000, polling: 100 });
  await page.waitForFunction(() => intro.played !== null, { timeout: 10000 }).catch(() => {});
  await page.waitForFunction(() => intro.playedTail !== null, { timeout: 10000 }).catch(() => {});
  const run = await page.evaluate(() => ({
    playedTail: intro.playedTail,
    frames: intro.framesShown,
    exitCode: intro.exitCode,
    digests: intro.digests,
    modes: intro.modes,
    scanCodes: intro.scanCodes,
    kept: intro.kept,
    sound: intro.soundHistory,
    soundLag: intro.soundLagMs,
    skipped: intro.soundSkipped,
    soundStart: intro.soundStart,
    played: intro.played,
    clock: intro.clockLog,
    soundOpened: intro.soundOpenedFrame,
    caughtUp: intro.framesCaughtUp,
    focus: document.activeElement ? document.activeElement.tagName : "",
  }));
  check("the show ends with exit code 1", run.exitCode === 1, String(run.exitCode));
  // F11, Enter (with Alt), Tab and the click stay with the page; Alt and
  // Space reach the show as the keyboard would send them, each press before
  // its release.
  const codes = run.scanCodes.map(([, code]) => code);
  check(
    "F11, Alt+Enter and Tab do not reach the show, Alt and Space do, in order",
    JSON.stringify(codes) === JSON.stringify([0x38, 0xb8, 0x39, 0xb9]),
    JSON.stringify(run.scanCodes),
  );
  const spaceFrame = (run.scanCodes.find(([, code]) => code === SpaceMake) || [0])[0];
  check("Space reaches the show as its make code", spaceFrame >= SpaceAt, JSON.stringify(run.scanCodes));

  const capture = captureRun(run.scanCodes);
  check(
    "as many frames as intro-capture",
    capture.digests.length === run.digests.length,
    `page ${run.digests.length}, capture ${capture.digests.length}`,
  );
  let firstDifferent = 0;
  const differentByMode = {};
  const frames = Math.min(capture.digests.length, run.digests.length);
  for (let i = 0; i < frames; i++) {
    if (capture.digests[i] === run.digests[i]) continue;
    if (!firstDifferent) firstDifferent = i + 1;
    const mode = "mode " + run.modes[i].toString(16) + "h";
    differentByMode[mode] = (differentByMode[mode] || 0) + 1;
  }
  check(
    "every frame's adapter state equals intro-capture's",
    frames > 0 && !firstDifferent,
    `first difference at frame ${firstDifferent}; frames differing: ${JSON.stringify(differentByMode)}`,
  );

  // The exit sequence's parts, counted in frames on both sides.
  const meltEnd = firstFrameOf(run.modes, TextMode, spaceFrame);
  const captureMeltEnd = firstFrameOf(capture.modes, TextMode, spaceFrame);
  check(
    "melt and wipe-in take the same frames as in the capture",
    meltEnd > spaceFrame && meltEnd === captureMeltEnd && run.frames === capture.digests.length,
    `text mode from frame ${meltEnd} (capture ${captureMeltEnd}), end at ${run.frames} (capture ${capture.digests.length})`,
  );
  note(
    `Space at frame ${spaceFrame}, melt ${meltEnd - spaceFrame} frames, ` +
      `text screen and end screen ${run.frames - meltEnd + 1} frames`,
  );

  for (const frame of KeptFrames) {
    const shown = run.kept[frame];
    const dump = capture.kept[frame];
    if (!shown || !dump) {
      check(`frame ${frame} kept`, false, "missing");
      continue;
    }
    const dac = Buffer.from(shown.dac, "base64");
    const indices = Buffer.from(shown.indices, "base64");
    const sameState = dac.equals(dump.subarray(1, 769)) && indices.equals(dump.subarray(785, 785 + 64000));
    let canvasOk = true;
    let detail = "";
    if (shown.mode === GraphicsMode) {
      const canvas = Buffer.from(shown.canvas, "base64");
      canvasOk = shown.width === 320 && shown.height === 200 && canvas.length === 320 * 200 * 4;
      for (let i = 0; canvasOk && i < 64000; i++) {
        const index = indices[i];
        const expected = [sixBits(dac[index * 3]), sixBits(dac[index * 3 + 1]), sixBits(dac[index * 3 + 2]), 255];
        for (let c = 0; c < 4; c++) {
          if (canvas[i * 4 + c] !== expected[c]) {
            canvasOk = false;
            detail =
              `pixel ${i % 320},${Math.floor(i / 320)} is ${Array.from(canvas.subarray(i * 4, i * 4 + 4))}, ` +
              `expected ${expected}`;
            break;
          }
        }
      }
    }
    check(
      `frame ${frame}: indices and DAC equal the capture's, the canvas shows them`,
      sameState && canvasOk,
      detail || (sameState ? "" : "state differs"),
    );
  }

  // Sound: the mixer's output is the capture's, and what the output played
  // is the mixer's, never a frame twice.
  const mixed = run.soundStart ? fromBase64(run.soundStart, Int16Array) : new Int16Array(0);
  let soundDifference = -1;
  for (let i = 0; i < 2 * SoundFrames && soundDifference < 0; i++)
    if (mixed[i] !== capture.sound[i]) soundDifference = i;
  check(
    "the mixer's first two seconds equal the capture's sound",
    mixed.length === 2 * SoundFrames && capture.sound.length >= 2 * SoundFrames && soundDifference < 0,
    `${mixed.length / 2} frames kept, first difference at sample ${soundDifference}`,
  );
  if (!run.played) {
    check("the output's first eight seconds are logged", false, "no log");
  } else {
    const played = playedAgainstMixer(run.played, capture.sound);
    const longGap = ((LongBusyMs - 160) / 1000) * SoundRate;
    const gaps = played.gaps.filter((gap) => gap.at < played.lastSounding);
    note(
      `output: ${played.frames} frames from mixer frame ${played.first}; gaps ` +
        JSON.stringify(gaps.map((gap) => [gap.at, gap.frames, gap.songAfter - gap.songBefore - 1])) +
        `; busy at frames ${shortBusyFrame} (${ShortBusyMs} ms) and ${longBusyFrame} (${LongBusyMs} ms)`,
    );
    check(
      "the output played the mixer's frames, sample for sample, none twice or out of order",
      played.first === 0 && played.differing === 0 && played.repeated === 0,
      `first ${played.first}, ${played.differing} differing, ${played.repeated} repeated` +
        (played.firstRepeat ? ` (output frame ${played.firstRepeat.at}: mixer frames ${played.firstRepeat.song})` : ""),
    );
    check(
      `a ${ShortBusyMs} ms busy page passes without a gap; after ${LongBusyMs} ms the output is silent ` +
        "and the song goes on in step",
      gaps.length === 1 &&
        gaps[0].frames > longGap &&
        Math.abs(gaps[0].songAfter - gaps[0].songBefore - 1 - gaps[0].frames) < 0.01 * SoundRate,
      JSON.stringify(gaps),
    );
  }
  // The picture keeps the sound's time: how far the song heard as a frame
  // is drawn runs ahead of that frame's time is what it was before the
  // first stall, within a frame, from 3 s after each stall on, the frames
  // the stall held up run undrawn.
  const ahead = (entries) => entries.map(([frame, heard]) => heard / SoundRate - frame / RetraceHz);
  const settled = ahead(run.clock.filter(([frame]) => frame > ShortBusyAt - 60 && frame < ShortBusyAt)).sort(
    (a, b) => a - b,
  );
  const reference = settled[Math.floor(settled.length / 2)];
  // Frame n is drawn as the sound of the retraces from the one the output
  // opened with up to n begins to be heard: the song heard then, less that
  // frame's time from the output's first, is how far the sound is ahead of
  // the picture (the time the page takes to draw a frame and the timers'
  // late wakes put it a little ahead).
  const soundAhead = reference + run.soundOpened / RetraceHz;
  check(
    "before the first stall the picture is within a frame of the sound heard",
    settled.length > 20 && Math.abs(soundAhead) <= 1 / RetraceHz,
    `the sound heard is ${(soundAhead * 1000).toFixed(1)} ms ahead of the picture (median of ${settled.length} frames)`,
  );
  note(`before the first stall the sound heard is ${(soundAhead * 1000).toFixed(1)} ms ahead of the picture`);
  const stalls = [
    [longBusyFrame, LongBusyMs],
    [stalled, StallMs],
  ];
  stalls.forEach(([frame, ms], i) => {
    const from = frame + Math.round((ms / 1000 + StallRecoverySeconds) * RetraceHz);
    const to = i + 1 < stalls.length ? stalls[i + 1][0] : Infinity;
    const drift = ahead(run.clock.filter(([at]) => at >= from && at < to)).map((value) => value - reference);
    const medians = quarterSecondMedians(drift);
    const worst = farthest(medians);
    check(
      `${StallRecoverySeconds} s after a ${ms} ms stall the picture is within a frame of the sound`,
      settled.length > 20 && medians.length > 0 && Math.abs(worst) <= 1 / RetraceHz,
      `worst ${(worst * 1000).toFixed(1)} ms over ${medians.length} quarter seconds from frame ${from}`,
    );
    note(
      `after the ${ms} ms stall: picture against sound at most ${(worst * 1000).toFixed(1)} ms off (quarter ` +
        `seconds), ${(farthest(drift) * 1000).toFixed(1)} ms (single frames), from frame ${from} on`,
    );
  });
  check(
    "the passes a stall held up run undrawn, about as many as the stalls took",
    run.caughtUp >= ((0.8 * (LongBusyMs + StallMs)) / 1000) * RetraceHz,
    `${run.caughtUp} passes`,
  );
  // The music's fade after Space as heard: in each 100 ms of the last
  // 0.85 s of the capture's sound, the output's level at the same mixer
  // frames is the capture's within 0.5 dB, and the sound ends where the
  // capture's does, within 20 ms.
  if (!run.playedTail) {
    check("the output's last frames are logged", false, "no log");
  } else {
    const tailSong = fromBase64(run.playedTail.song, Int32Array);
    const tailSamples = fromBase64(run.playedTail.samples, Float32Array);
    const captureEnd = capture.sound.length / 2;
    const heard = new Map();
    let lastHeard = -1;
    tailSong.forEach((song, i) => {
      if (song < 0) return;
      heard.set(song, i);
      lastHeard = Math.max(lastHeard, song);
    });
    const windowFrames = (FadeWindowMs / 1000) * SoundRate;
    const from = captureEnd - (FadeCheckedMs / 1000) * SoundRate;
    const levels = [];
    for (let end = captureEnd; end > from; end -= windowFrames) {
      const start = Math.max(from, end - windowFrames);
      let captureSum = 0;
      let pageSum = 0;
      for (let frame = start; frame < end; frame++) {
        const i = heard.get(frame);
        for (let c = 0; c < 2; c++) {
          captureSum += (capture.sound[2 * frame + c] / 32768) ** 2;
          if (i !== undefined) pageSum += tailSamples[2 * i + c] ** 2;
        }
      }
      const db = (sum) => 10 * Math.log10(sum / (2 * (end - start)) || 1e-12);
      levels.push({
        at: Math.round(((end - captureEnd) / SoundRate) * 1000),
        capture: db(captureSum),
        page: db(pageSum),
      });
    }
    const worst = levels.reduce((a, b) => (Math.abs(b.page - b.capture) > Math.abs(a.page - a.capture) ? b : a));
    const endOffMs = ((lastHeard + 1 - captureEnd) / SoundRate) * 1000;
    note(
      `fade: page against capture per ${FadeWindowMs} ms, dB: ` +
        levels.map((level) => (level.page - level.capture).toFixed(2)).join(" ") +
        `; the sound ends ${endOffMs.toFixed(1)} ms from the capture's end`,
    );
    check(
      `the music's fade is the capture's within ${FadeLimitDb} dB in every ${FadeWindowMs} ms of its last ` +
        `${FadeCheckedMs} ms`,
      levels.length >= 8 && Math.abs(worst.page - worst.capture) <= FadeLimitDb,
      JSON.stringify(worst),
    );
    check(
      `the music ends within ${FadeEndLimitMs} ms of the capture's end`,
      Math.abs(endOffMs) <= FadeEndLimitMs,
      `${endOffMs.toFixed(1)} ms`,
    );
  }
  const steadyLag = run.soundLag.filter(([frame]) => frame > 60 && frame < spaceFrame).map(([, ms]) => ms);
  const worstLag = Math.max(...steadyLag);
  check(
    `in steady play the sound is mixed at most ${SoundLagLimitMs} ms ahead of what is heard`,
    steadyLag.length > 100 && worstLag <= SoundLagLimitMs,
    `worst ${worstLag.toFixed(1)} ms`,
  );
  note(
    `sound lag (mixed ahead plus the output's latency): worst ${worstLag.toFixed(1)} ms, ` +
      `mean ${mean(steadyLag).toFixed(1)} ms; frames dropped after stalls: ${JSON.stringify(run.skipped)}`,
  );
  const show = run.sound.filter(([frame]) => frame >= 100 && frame < spaceFrame).map(([, level]) => level);
  const before = run.sound.filter(([frame]) => frame >= spaceFrame - 300 && frame < spaceFrame).map(([, l]) => l);
  const fade = run.sound.filter(([frame]) => frame >= meltEnd).map(([, level]) => level);
  const tail = fade.slice(-10);
  const sounding = show.filter((level) => level > 0.005).length;
  check(
    "sound plays through the show",
    show.length > 100 && sounding > show.length * 0.95,
    `${sounding} of ${show.length} batches above 0.005`,
  );
  check(
    "sound falls through the fade",
    fade.length > 20 && mean(tail) < mean(before) * 0.25 && fade[fade.length - 1] < mean(before) * 0.1,
    `last ten batches ${mean(tail).toFixed(4)}, last ${(fade[fade.length - 1] || 0).toFixed(4)}, ` +
      `against ${mean(before).toFixed(4)} before Space`,
  );

  // ---- the held end screen: sound at rest, next to no CPU ----------------
  const ending = await page.evaluate(() => ({ caption: document.getElementById("caption").textContent }));
  check(
    "the end screen says how to play again",
    /click or press a key to play again/.test(ending.caption),
    ending.caption,
  );
  await page.waitForFunction(() => intro.output() !== "running", { timeout: 5000 }).catch(() => {});
  await sleep(1000);
  const ticks = clockTicksPerSecond();
  const pid = browser.process().pid;
  const cpu0 = treeCpuSeconds(pid, ticks);
  const time0 = performance.now();
  await sleep(4000);
  const cpu = (treeCpuSeconds(pid, ticks) - cpu0) / ((performance.now() - time0) / 1000);
  const output = await page.evaluate(() => intro.output());
  check(
    `the held end screen rests its sound and costs at most ${HeldCpuLimit} of a core`,
    output === "suspended" && cpu <= HeldCpuLimit,
    `output ${output}, ${cpu.toFixed(4)} of a core`,
  );
  note(`held end screen: ${cpu.toFixed(4)} of a core (${engine}'s processes)`);

  await page.mouse.click(400, 300);
  await page
    .waitForFunction(() => intro.runs === 2 && intro.framesShown > 30 && intro.sound === "playing", { timeout: 30000 })
    .catch(() => {});
  const again = await page.evaluate(() => ({
    digests: intro.digests.slice(0, 30),
    sound: intro.sound,
    output: intro.output(),
  }));
  check(
    "a click on the end screen plays the show again from its start, with its sound",
    again.digests.length === 30 &&
      again.digests.every((digest, i) => digest === capture.digests[i]) &&
      again.sound === "playing" &&
      again.output === "running",
    `sound ${again.sound}, output ${again.output}`,
  );
  await page.close();
  checkQuiet("whole run", noise);
  return { capture, firstBatch: run.sound[0] };
}

async function blockedSound(browser, site, capture, firstBatch) {
  const context = await browser.createBrowserContext();
  const { page, noise } = await watchedPage(context);
  await page.setViewport({ width: 800, height: 600 });
  await page.evaluateOnNewDocument(
    (options) => {
      window.introTestOptions = { ...window.introTestOptions, ...options };
    },
    { playedFrames: 2 * SoundRate },
  );
  await page.goto(`${site.url}?autoplay=1&clock=${Clock}`, { waitUntil: "load" });
  // Read without a gesture until the click: any would let the sound start.
  await sleep(3000);
  const silent = await quietRead(
    page,
    `({ state: intro.state, sound: intro.sound, frames: intro.framesShown,
    mixed: intro.soundMixed, caption: ${CaptionText} })`,
  );
  // The song advances with the show: as many mixer frames as the frames
  // shown take, give or take a quarter of a second.
  const due = (silent.frames / RetraceHz) * SoundRate;
  check(
    "autoplay without a gesture runs the show at once in silence, with a hint, the song in step",
    silent.state === "running" &&
      silent.frames > 150 &&
      silent.sound === "silent" &&
      silent.caption.includes("tap or click for sound") &&
      Math.abs(silent.mixed - due) < 0.25 * SoundRate,
    JSON.stringify({ ...silent, due: Math.round(due) }),
  );
  await page.mouse.click(400, 300);
  await page
    .waitForFunction(() => intro.sound === "playing" && intro.played !== null, { timeout: 15000 })
    .catch(() => {});
  const heard = await page.evaluate(() => ({
    sound: intro.sound,
    played: intro.played,
    batch: intro.soundHistory[0],
    codes: intro.scanCodes,
    caption: document.getElementById("caption").textContent,
  }));
  const played = heard.played ? playedAgainstMixer(heard.played, capture.sound) : null;
  const offset = heard.batch && firstBatch ? songAhead(heard.batch) - songAhead(firstBatch) : NaN;
  check(
    "a click brings the sound where the show is, the mixer's own, and the hint goes",
    heard.sound === "playing" &&
      played &&
      played.differing === 0 &&
      played.repeated === 0 &&
      Math.abs(offset) < 0.2 &&
      heard.codes.length === 0 &&
      !heard.caption.includes("for sound"),
    JSON.stringify({
      sound: heard.sound,
      caption: heard.caption,
      codes: heard.codes,
      offset,
      differing: played && played.differing,
      repeated: played && played.repeated,
    }),
  );
  note(`sound came ${offset.toFixed(3)} s from where a run with sound from its start has it`);
  await context.close();
  // Chromium, which has no way to ask its policy, says once that the
  // context the page made to ask it has to wait for a gesture.
  const asked = noise.filter((line) => line.startsWith('warn: "The AudioContext was not allowed to start.'));
  checkQuiet("blocked sound", noise.filter((line) => !asked.includes(line)).concat(asked.slice(1)));
}

// Under a policy that lets sound start without a gesture (a kiosk), the
// autoplaying show has its sound from its first frame, nothing clicked.
async function autoplayAllowed(browser, site, capture) {
  const { page, noise } = await watchedPage(browser);
  await page.evaluateOnNewDocument(
    (options) => {
      window.introTestOptions = { ...window.introTestOptions, ...options };
    },
    { playedFrames: SoundRate },
  );
  await page.goto(`${site.url}?autoplay=1&clock=${Clock}`, { waitUntil: "load" });
  await quietWait(page, "intro.played !== null", 20000);
  const run = await quietRead(
    page,
    `({ state: intro.state, sound: intro.sound, played: intro.played,
    caption: ${CaptionText}, active: navigator.userActivation ? navigator.userActivation.hasBeenActive : null })`,
  );
  const played = run.played ? playedAgainstMixer(run.played, capture.sound) : null;
  check(
    "where the browser allows sound without a gesture, the autoplaying show has it from the song's start",
    run.state === "running" &&
      run.sound === "playing" &&
      run.active !== true &&
      !run.caption.includes("for sound") &&
      played &&
      played.first === 0 &&
      played.differing === 0 &&
      played.repeated === 0,
    JSON.stringify({
      state: run.state,
      sound: run.sound,
      caption: run.caption,
      active: run.active,
      first: played && played.first,
      differing: played && played.differing,
    }),
  );
  await page.close();
  checkQuiet("autoplay allowed", noise);
}

// A browser without Web Audio: the show runs in silence and says so.
async function withoutWebAudio(browser, site) {
  const { page, noise } = await watchedPage(browser);
  await page.evaluateOnNewDocument(() => {
    for (const name of ["AudioContext", "webkitAudioContext", "AudioWorkletNode", "BaseAudioContext"])
      delete window[name];
  });
  await page.goto(`${site.url}?clock=${Clock}`, { waitUntil: "load" });
  await pageReady(page);
  await page.mouse.click(400, 300);
  await page
    .waitForFunction(() => intro.framesShown > 100 || intro.state !== "running", { timeout: 30000 })
    .catch(() => {});
  const run = await page.evaluate(() => ({
    state: intro.state,
    sound: intro.sound,
    mixed: intro.soundMixed,
    frames: intro.framesShown,
    message: intro.message,
    caption: document.getElementById("caption").textContent,
    hasContext: "AudioContext" in window,
  }));
  check(
    "without Web Audio the show runs in silence, the song in step, and the caption says so",
    !run.hasContext &&
      run.state === "running" &&
      run.frames > 100 &&
      run.sound === "silent" &&
      !run.message &&
      run.caption.includes("no sound: this browser has no Web Audio") &&
      !run.caption.includes("for sound") &&
      Math.abs(run.mixed - (run.frames / RetraceHz) * SoundRate) < 0.25 * SoundRate,
    JSON.stringify(run),
  );
  await page.close();
  checkQuiet("without Web Audio", noise);
}

// A click or a key while the program still loads (a slow network) starts
// the show once it is ready; the key that did it does not reach the show.
async function gestureWhileLoading(browser, site) {
  for (const [what, gesture] of [
    ["a click", (page) => page.mouse.click(400, 300)],
    ["a key", (page) => page.keyboard.press("KeyA")],
  ]) {
    const { page, noise } = await watchedPage(browser);
    await page.evaluateOnNewDocument((delayMs) => {
      const fetchNow = window.fetch;
      window.fetch = (...args) => new Promise((resolve) => setTimeout(resolve, delayMs)).then(() => fetchNow(...args));
    }, LoadingDelayMs);
    await page.setViewport({ width: 800, height: 600 });
    await page.goto(`${site.url}?clock=${Clock}`, { waitUntil: "load" });
    const before = await quietRead(page, "intro.state");
    await gesture(page);
    const started = await quietWait(page, "intro.framesShown > 50", 20000);
    const run = await quietRead(page, "({ state: intro.state, runs: intro.runs, codes: intro.scanCodes })");
    check(
      `${what} while the page is loading starts the show once it is ready`,
      before === "loading" && started && run.state === "running" && run.runs === 1 && run.codes.length === 0,
      JSON.stringify({ before, ...run }),
    );
    await page.close();
    checkQuiet(`${what} while loading`, noise);
  }
}

// Errors of scripts that are not the show's (an extension, the embedding
// page) leave the show running.
async function foreignErrors(browser, site) {
  const { page, noise } = await watchedPage(browser);
  await page.goto(`${site.url}?clock=${Clock}`, { waitUntil: "load" });
  await pageReady(page);
  await page.mouse.click(400, 300);
  await waitFrames(page, 50, 30000);
  await page.evaluate(() => {
    const script = document.createElement("script");
    script.src = "data:text/javascript,throw new Error('foreign: a script of its own')";
    document.head.append(script);
    setTimeout(() => {
      throw new Error("foreign: a timer");
    });
    Promise.reject(new Error("foreign: a promise"));
  });
  await sleep(500);
  const first = await page.evaluate(() => intro.framesShown);
  await sleep(500);
  const run = await page.evaluate(() => ({
    state: intro.state,
    frames: intro.framesShown,
    message: intro.message,
    caption: document.getElementById("caption").textContent,
  }));
  const foreign = noise.filter((line) => line.includes("foreign: "));
  check(
    "errors of scripts not the show's leave it running, and say nothing on its page",
    foreign.length >= 2 &&
      run.state === "running" &&
      run.frames > first + 20 &&
      !run.message &&
      !run.caption.includes("Error"),
    JSON.stringify({ ...run, first, foreign }),
  );
  await page.close();
  checkQuiet(
    "foreign errors",
    noise.filter((line) => !line.includes("foreign: ")),
  );
}

async function touchOnly(browser, site, engine) {
  const context = await browser.createBrowserContext();
  const { page, noise } = await watchedPage(context);
  const phone = { width: 390, height: 844, hasTouch: true, isMobile: true, deviceScaleFactor: 3 };
  try {
    await page.setViewport(phone);
  } catch {
    // Firefox emulates touch but not a mobile viewport.
    await page.setViewport({ width: phone.width, height: phone.height, hasTouch: true });
  }
  await page.goto(`${site.url}?clock=${Clock}`, { waitUntil: "load" });
  await pageReady(page);
  const card = await page.evaluate(() => ({
    touch: intro.touch,
    card: intro.card,
    button: !document.getElementById("fullscreen").hidden,
  }));
  if (engine === "chromium")
    check(
      "a touch screen's card says tap to start and shows the fullscreen control",
      card.touch && card.card.includes("tap to start") && card.button,
      JSON.stringify(card),
    );
  else note(`card before the first tap: ${JSON.stringify(card)}`);
  await page.touchscreen.tap(195, 422);
  await page.waitForFunction(() => intro.framesShown > 150 || intro.state !== "running", { timeout: 30000 });
  const running = await page.evaluate(() => ({
    state: intro.state,
    touch: intro.touch,
    codes: intro.scanCodes,
    caption: document.getElementById("caption").textContent,
    button: !document.getElementById("fullscreen").hidden,
  }));
  check(
    "a tap starts the show, which says a tap ends it and shows the fullscreen control",
    running.state === "running" &&
      running.touch &&
      running.codes.length === 0 &&
      running.caption.includes("tap to end the show") &&
      running.button,
    JSON.stringify(running),
  );
  // Turned on its side, the phone shows the caption below the picture, not
  // over it.
  const landscape = { width: phone.height, height: phone.width };
  await page.setViewport({ ...phone, ...landscape }).catch(() => page.setViewport({ ...landscape, hasTouch: true }));
  const sideways = await page.evaluate(() => {
    const picture = document.getElementById("screen").getBoundingClientRect();
    const text = document.getElementById("caption-text").getBoundingClientRect();
    return { picture: [picture.top, picture.bottom, picture.height], text: [text.top, text.bottom, text.width] };
  });
  check(
    "on a phone turned on its side the caption sits below the picture, not over it",
    sideways.text[2] > 0 &&
      sideways.text[0] >= sideways.picture[1] - 0.5 &&
      sideways.text[1] <= landscape.height + 0.5 &&
      sideways.picture[2] >= 0.85 * landscape.height,
    JSON.stringify(sideways),
  );
  await page
    .setViewport(phone)
    .catch(() => page.setViewport({ width: phone.width, height: phone.height, hasTouch: true }));
  const control = await page.evaluate(() => {
    const box = document.getElementById("fullscreen").getBoundingClientRect();
    return [box.x + box.width / 2, box.y + box.height / 2];
  });
  await page.touchscreen.tap(control[0], control[1]);
  await sleep(500);
  const full = await page.evaluate(() => ({
    fullscreen: !!document.fullscreenElement,
    codes: intro.scanCodes,
    state: intro.state,
  }));
  check(
    "a tap on the fullscreen control makes the page fullscreen and does not reach the show",
    full.fullscreen && full.codes.length === 0 && full.state === "running",
    JSON.stringify(full),
  );
  await page.touchscreen.tap(195, 422);
  await page.waitForFunction(() => intro.state === "ended", { timeout: 60000, polling: 100 }).catch(() => {});
  const ended = await page.evaluate(() => ({
    state: intro.state,
    codes: intro.scanCodes,
    caption: document.getElementById("caption").textContent,
  }));
  check(
    "a tap ends the show as Space does, to the held end screen, which says tap to play again",
    ended.state === "ended" &&
      JSON.stringify(ended.codes.map(([, code]) => code)) === JSON.stringify([0x39, 0xb9]) &&
      ended.caption.includes("tap to play again"),
    JSON.stringify(ended),
  );
  await page.touchscreen.tap(195, 422);
  await page.waitForFunction(() => intro.runs === 2 && intro.framesShown > 30, { timeout: 30000 }).catch(() => {});
  const again = await page.evaluate(() => ({
    state: intro.state,
    runs: intro.runs,
    frames: intro.framesShown,
    codes: intro.scanCodes,
  }));
  check(
    "a tap on the end screen plays again",
    again.state === "running" && again.runs === 2 && again.codes.length === 0,
    JSON.stringify(again),
  );
  await context.close();
  checkQuiet("touch", noise);
}

async function oneFile(browser, capture) {
  const folder = mkdtempSync(path.join(tmpdir(), "intro-web-one-file-"));
  try {
    const file = path.join(folder, "vantorel-intro.html");
    copyFileSync(path.join(siteDir, "vantorel-intro.html"), file);
    const { page, noise } = await watchedPage(browser);
    await page.setViewport({ width: 800, height: 600 });
    await page.evaluateOnNewDocument((played) => {
      window.introTestOptions = { ...window.introTestOptions, digests: true, playedFrames: played };
    }, OneFilePlayedFrames);
    await page.goto(`${pathToFileURL(file).href}?clock=${Clock}`, { waitUntil: "load" });
    await pageReady(page);
    await page.mouse.click(400, 300);
    await waitFrames(page, 400, 30000).catch(() => {});
    await page.waitForFunction(() => intro.played !== null, { timeout: 15000 }).catch(() => {});
    const run = await page.evaluate(() => ({
      state: intro.state,
      digests: intro.digests.slice(0, 400),
      message: intro.message,
      last: intro.last(),
      sound: intro.sound,
      played: intro.played,
      caption: document.getElementById("caption").textContent,
    }));
    // The red sky: most of the picture's colours are red.
    let red = 0;
    if (run.last) {
      const indices = Buffer.from(run.last.indices, "base64");
      for (const index of indices) if (run.last.dac[index * 3] > 2 * run.last.dac[index * 3 + 2] + 4) red++;
    }
    check(
      "the one-file page alone in a folder runs the show from file://, frame for frame, the red sky in it",
      run.state === "running" &&
        run.digests.length === 400 &&
        run.digests.every((digest, i) => digest === capture.digests[i]) &&
        red > 0.3 * 64000,
      JSON.stringify({ state: run.state, message: run.message, frames: run.digests.length, red }),
    );
    // Its sound: the output plays the capture's samples from the song's start.
    const played = run.played ? playedAgainstMixer(run.played, capture.sound) : null;
    check(
      "the one-file page from file://, clicked, plays the capture's sound from its start, sample for sample",
      run.sound === "playing" &&
        played &&
        played.first === 0 &&
        played.differing === 0 &&
        played.repeated === 0 &&
        played.lastSounding > OneFilePlayedFrames / 2,
      JSON.stringify({
        sound: run.sound,
        caption: run.caption,
        first: played && played.first,
        differing: played && played.differing,
        repeated: played && played.repeated,
        sounding: played && played.lastSounding,
      }),
    );
    await page.close();
    checkQuiet("one file", noise);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// The one-file page, all inline, served under the folder site's strict
// policy: one sentence says why it cannot run, not a blank page.
async function oneFileUnderStrictPolicy(browser, site) {
  const page = await browser.newPage();
  await page.goto(`${site.url}strict/vantorel-intro.html`, { waitUntil: "load" });
  await sleep(500);
  const text = await page.evaluate(() => document.body.innerText);
  check(
    "the one-file page under a strict policy says in one sentence why it cannot run",
    /cannot run here: this page's policy/.test(text) && !/needs JavaScript/.test(text),
    JSON.stringify(text.slice(0, 300)),
  );
  await page.close();
  // The folder site, whose styles are its own, never shows that sentence.
  const folder = await browser.newPage();
  await folder.goto(`${site.url}strict/`, { waitUntil: "load" });
  await folder.waitForFunction(() => window.intro && intro.state !== "loading", { timeout: 30000 }).catch(() => {});
  const shown = await folder.evaluate(() => document.body.innerText);
  check("the folder site under the strict policy does not say so", !/cannot run here/.test(shown), shown.slice(0, 200));
  await folder.close();
}

async function strictPolicy(browser, site, capture) {
  const { page, noise } = await watchedPage(browser);
  await page.setViewport({ width: 800, height: 600 });
  await page.evaluateOnNewDocument(() => {
    window.introTestOptions = { ...window.introTestOptions, digests: true };
    window.policyViolations = [];
    document.addEventListener("securitypolicyviolation", (event) =>
      policyViolations.push(`${event.violatedDirective} ${event.blockedURI}`),
    );
    window.soundNodes = 0;
    if (window.AudioWorkletNode) {
      window.AudioWorkletNode = class extends window.AudioWorkletNode {
        constructor(...args) {
          super(...args);
          soundNodes++;
        }
      };
    }
    window.scriptProcessors = 0;
    const Context = window.BaseAudioContext || window.AudioContext;
    const make = Context && Context.prototype.createScriptProcessor;
    if (make) {
      Context.prototype.createScriptProcessor = function (...args) {
        scriptProcessors++;
        return make.apply(this, args);
      };
    }
  });
  await page.goto(`${site.url}strict/?clock=${Clock}`, { waitUntil: "load" });
  await pageReady(page);
  await page.mouse.click(400, 300);
  await page
    .waitForFunction(() => intro.framesShown > 200 && intro.sound === "playing", { timeout: 30000 })
    .catch(() => {});
  const run = await page.evaluate(async () => {
    const icon = await fetch(document.querySelector("link[rel=icon]").href);
    return {
      state: intro.state,
      sound: intro.sound,
      digests: intro.digests.slice(0, 200),
      violations: policyViolations,
      scriptProcessors,
      soundNodes,
      pixelated: getComputedStyle(document.getElementById("screen")).imageRendering,
      icon: `${icon.status} ${icon.headers.get("content-type")}`,
    };
  });
  check(
    "under a strict Content-Security-Policy the show runs frame for frame with its sound, " +
      "styled, with its icon file, and no violation",
    run.state === "running" &&
      run.sound === "playing" &&
      run.digests.length === 200 &&
      run.digests.every((digest, i) => digest === capture.digests[i]) &&
      run.violations.length === 0 &&
      /pixelated|crisp-edges/.test(run.pixelated) &&
      run.icon === "200 image/png",
    JSON.stringify({ ...run, digests: run.digests.length }),
  );
  check(
    "nothing makes a ScriptProcessorNode; the run makes one AudioWorkletNode",
    run.scriptProcessors === 0 && run.soundNodes === 1,
    `${run.scriptProcessors} and ${run.soundNodes}`,
  );
  await page.close();
  checkQuiet("strict policy", noise);
}

// A browser that cannot make the output (here: no AudioWorklet, as on a
// page served without https): the show runs in silence and says why.
async function withoutWorklets(browser, site) {
  const { page, noise } = await watchedPage(browser);
  await page.evaluateOnNewDocument(() => {
    const Context = window.BaseAudioContext || window.AudioContext;
    Object.defineProperty(Context.prototype, "audioWorklet", { get: () => undefined });
  });
  await page.goto(`${site.url}?clock=${Clock}`, { waitUntil: "load" });
  await pageReady(page);
  await page.mouse.click(400, 300);
  await page.waitForFunction(() => intro.framesShown > 100, { timeout: 30000 }).catch(() => {});
  const run = await page.evaluate(() => ({
    state: intro.state,
    sound: intro.sound,
    mixed: intro.soundMixed,
    frames: intro.framesShown,
    caption: document.getElementById("caption").textContent,
  }));
  check(
    "without AudioWorklet the show runs in silence, the song in step, and the caption says why",
    run.state === "running" &&
      run.sound === "silent" &&
      run.caption.includes("no sound: sound needs a secure") &&
      !run.caption.includes("for sound") &&
      Math.abs(run.mixed - (run.frames / RetraceHz) * SoundRate) < 0.25 * SoundRate,
    JSON.stringify(run),
  );
  await page.close();
  checkQuiet("without worklets", noise);
}

async function thrownException(browser, site) {
  const page = await browser.newPage();
  await page.setViewport({ width: 800, height: 600 });
  await page.goto(`${site.url}?clock=${Clock}`, { waitUntil: "load" });
  await pageReady(page);
  await page.mouse.click(400, 300);
  await page
    .waitForFunction(() => intro.framesShown > 150 && intro.sound === "playing", { timeout: 30000 })
    .catch(() => {});
  // A page no test asks for records keeps none, however long it runs.
  const kept = await page.evaluate(() => ({
    frames: intro.framesShown,
    lists: [intro.modes, intro.scanCodes, intro.soundHistory, intro.soundLagMs, intro.soundSkipped, intro.digests]
      .map((list) => list.length)
      .concat(intro.clockLog.length),
  }));
  check(
    "a page whose test interface is asked for nothing keeps no records of the run",
    kept.frames > 150 && kept.lists.every((length) => length === 0),
    JSON.stringify(kept),
  );
  // The page draws through an OffscreenCanvas where the browser has one.
  await page.evaluate(() => {
    for (const Context of [CanvasRenderingContext2D, window.OffscreenCanvasRenderingContext2D]) {
      if (!Context) continue;
      const put = Context.prototype.putImageData;
      Context.prototype.putImageData = function () {
        Context.prototype.putImageData = put;
        throw new Error("putImageData failed on purpose");
      };
    }
  });
  await page.waitForFunction(() => intro.state !== "running", { timeout: 10000 }).catch(() => {});
  await sleep(500);
  const stopped = await page.evaluate(() => ({
    state: intro.state,
    frames: intro.framesShown,
    sound: intro.sound,
    output: intro.output(),
    card: intro.card,
    caption: document.getElementById("caption").textContent,
  }));
  await sleep(500);
  const still = await page.evaluate(() => intro.framesShown);
  check(
    "a thrown exception ends the run: a message, the sound stopped, the picture still",
    stopped.state === "failed" &&
      stopped.caption.includes("putImageData failed on purpose") &&
      stopped.card.includes("The show stopped.") &&
      stopped.sound === "off" &&
      stopped.output === "suspended" &&
      still === stopped.frames,
    JSON.stringify({ ...stopped, still }),
  );
  await page.mouse.click(400, 300);
  await page.waitForFunction(() => intro.runs === 2 && intro.framesShown > 30, { timeout: 30000 }).catch(() => {});
  const again = await page.evaluate(() => ({ state: intro.state, runs: intro.runs }));
  check(
    "after the failure a click starts the show again",
    again.state === "running" && again.runs === 2,
    JSON.stringify(again),
  );
  await page.close();
}

async function damagedSongImage(browser, site, damaged) {
  const page = await browser.newPage();
  await page.goto(`${site.url}damaged/?autoplay=1`, { waitUntil: "load" });
  await page.waitForFunction(() => window.intro && (intro.state === "ended" || intro.state === "failed"), {
    timeout: 30000,
  });
  const result = await page.evaluate(() => ({
    state: intro.state,
    code: intro.exitCode,
    errors: intro.errors,
    caption: document.getElementById("caption").textContent,
  }));
  // The native capture ends with its status for a show that cannot run; the
  // page ends as the show does. Both name their own program file in the
  // first line, with the same cause after it, and end with the kit's line.
  const afterFile = (line) => line.slice(line.indexOf(": ") + 2);
  const native = damaged.nativeLines;
  const kitLine = native[native.length - 1];
  check(
    "a damaged song image ends the program with the native program's lines",
    damaged.nativeStatus === 5 &&
      native.length === 2 &&
      result.state === "ended" &&
      result.code === 1 &&
      result.errors.length === 2 &&
      afterFile(result.errors[0]) === afterFile(native[0]) &&
      result.errors[1] === kitLine &&
      result.caption.includes(kitLine),
    `native ${damaged.nativeStatus} ${JSON.stringify(native)}, page ${JSON.stringify(result)}`,
  );
  await page.close();
}

// A site without its program file, and (where the browser can be asked)
// the page with JavaScript off: one clear sentence each.
async function withoutProgram(browser, site, engine) {
  const page = await browser.newPage();
  await page.goto(`${site.url}missing/`, { waitUntil: "load" });
  await page.waitForFunction(() => window.intro && intro.state === "failed", { timeout: 30000 }).catch(() => {});
  const result = await page.evaluate(() => ({
    state: intro.state,
    message: intro.message,
    canvas: getComputedStyle(document.getElementById("screen")).display,
    shown: document.getElementById("caption").textContent,
  }));
  check(
    "a program file that cannot be loaded leaves one clear sentence in place of the card",
    result.state === "failed" &&
      /could not be loaded \(intro\.wasm: 404/.test(result.message) &&
      result.shown === result.message &&
      result.canvas === "none",
    JSON.stringify(result),
  );
  await page.close();
  if (engine !== "chromium") {
    note("JavaScript off: not asked of this browser");
    return;
  }
  const off = await browser.newPage();
  await off.setJavaScriptEnabled(false);
  await off.goto(site.url, { waitUntil: "load" });
  const text = await off.evaluate(() => document.body.innerText);
  check("with JavaScript off the page says that it needs JavaScript", /needs JavaScript/.test(text), text);
  await off.close();
}

async function reducedMotion(browser, site, engine) {
  const { page, noise } = await watchedPage(browser);
  if (engine === "chromium") await page.emulateMediaFeatures([{ name: "prefers-reduced-motion", value: "reduce" }]);
  await page.goto(`${site.url}?autoplay=1`, { waitUntil: "load" });
  await pageReady(page);
  await sleep(300);
  const card = await page.evaluate(() => ({ state: intro.state, card: intro.card }));
  check(
    "under prefers-reduced-motion the page does not autoplay and says the show is constant motion",
    card.state === "title" && card.card.some((line) => /constant motion/.test(line)),
    JSON.stringify(card),
  );
  await page.mouse.click(400, 300);
  await page.waitForFunction(() => intro.framesShown > 10, { timeout: 30000 }).catch(() => {});
  check(
    "under prefers-reduced-motion a click still starts the show",
    await page.evaluate(() => intro.state === "running"),
    "",
  );
  await page.close();
  checkQuiet("reduced motion", noise);
}

// Runs in the page before its own scripts, so that to the page the sound
// device's clock runs target times as fast as its own clocks: those clocks
// (performance.now, Date.now, the time stamps of events and animation
// frames, the output timestamp's performanceTime, the timers' delays) are
// run off the device's clock, 1 / target as fast. The stand-in devices of
// the headless browsers keep time of their own against the machine's
// clock (Firefox's runs 4 to 14 % slow, wavering with the machine's load),
// so a fixed rate off the machine's clock would not give the device the
// rate asked for: the page's clocks are locked to the device. They are the
// machine's until the device has played for lockMs; from then on, every
// 100 ms, their rate is the device's over the last lockMs divided by
// target, less what they have drifted from that since the lock, taken
// back over a second. The device itself, and the worklet that plays on it,
// keep their own time. window.introDrift says at which frame the lock
// began and gives the device's rate against the page's clocks between two
// frames.
function lockPageClocks({ target, lockMs }) {
  const machineClock = Performance.prototype.now;
  const now = () => machineClock.call(performance);
  const machineTimer = window.setTimeout;
  let machineFrom = now();
  let pageFrom = machineFrom;
  let rate = 1;
  const toPage = (machine) => pageFrom + (machine - machineFrom) * rate;

  Object.defineProperty(Performance.prototype, "now", {
    configurable: true,
    writable: true,
    value: function pageNow() {
      return toPage(machineClock.call(this));
    },
  });
  const dateNow = Date.now;
  Date.now = () => {
    const machine = now();
    return dateNow() - machine + toPage(machine);
  };
  const eventStamp = Object.getOwnPropertyDescriptor(Event.prototype, "timeStamp").get;
  Object.defineProperty(Event.prototype, "timeStamp", {
    configurable: true,
    get() {
      return toPage(eventStamp.call(this));
    },
  });
  const animationFrame = window.requestAnimationFrame;
  window.requestAnimationFrame = (callback) => animationFrame.call(window, (time) => callback(toPage(time)));
  for (const name of ["setTimeout", "setInterval"]) {
    const timer = window[name];
    window[name] = (handler, delay, ...rest) => timer.call(window, handler, (Number(delay) || 0) / rate, ...rest);
  }
  const Context = window.AudioContext;
  if (!Context) return;
  const outputStamp = Context.prototype.getOutputTimestamp;
  if (outputStamp)
    Context.prototype.getOutputTimestamp = function getOutputTimestamp() {
      const stamp = outputStamp.call(this);
      return stamp.performanceTime > 0
        ? { contextTime: stamp.contextTime, performanceTime: toPage(stamp.performanceTime) }
        : stamp;
    };
  // The page's audio contexts; the device is read from the last that runs.
  const contexts = [];
  window.AudioContext = class extends Context {
    constructor(...args) {
      super(...args);
      contexts.push(this);
    }
  };

  // The least-squares line through points [x, y].
  const line = (points) => {
    const [x0] = points[0];
    let sx = 0;
    let sy = 0;
    let sxx = 0;
    let sxy = 0;
    for (const [x, y] of points) {
      sx += x - x0;
      sy += y;
      sxx += (x - x0) ** 2;
      sxy += (x - x0) * y;
    }
    const n = points.length;
    const slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return { slope, at: (x) => (sy - slope * sx) / n + slope * (x - x0) };
  };
  const recent = []; // [machine ms, device seconds] over the last lockMs
  const seen = []; // [frame, page ms, device seconds] from the lock on
  const drift = {
    lockedFrame: -1,
    // The device's rate against the page's clocks from frame from to frame to.
    rateBetween: (from, to) => {
      const points = seen.filter(([frame]) => frame >= from && frame < to).map(([, page, device]) => [page, device]);
      return points.length > 10 ? line(points).slope * 1000 : NaN;
    },
  };
  window.introDrift = drift;
  let lockPage = 0;
  let lockDevice = 0;
  let lastStep = 0;
  const follow = () => {
    machineTimer(follow, 20);
    const context = contexts.filter((candidate) => candidate.state === "running").pop();
    if (!context) return;
    const stamp = outputStamp ? outputStamp.call(context) : null;
    const [machine, device] =
      stamp && stamp.performanceTime > 0 ? [stamp.performanceTime, stamp.contextTime] : [now(), context.currentTime];
    if (recent.length && device <= recent[recent.length - 1][1]) return;
    recent.push([machine, device]);
    while (machine - recent[0][0] > lockMs) recent.shift();
    if (machine - lastStep < 100 || machine - recent[0][0] < 0.9 * lockMs) return;
    lastStep = machine;
    const fit = line(recent);
    const page = toPage(machine);
    if (drift.lockedFrame < 0) {
      drift.lockedFrame = window.intro ? window.intro.framesShown : 0;
      [lockPage, lockDevice] = [page, fit.at(machine)];
    }
    const due = lockPage + ((fit.at(machine) - lockDevice) * 1000) / target;
    // The clocks change rate from now on, so that they never step back.
    const machineNow = now();
    [machineFrom, pageFrom] = [machineNow, toPage(machineNow)];
    rate = Math.min(2, Math.max(0.5, (fit.slope * 1000) / target - (page - due) / 1000));
    if (seen.length < 1 << 16) seen.push([window.intro ? window.intro.framesShown : 0, page, device]);
  };
  machineTimer(follow, 20);
}

// On sound devices whose clocks run fast and slow against the page's (the
// page's clocks locked to the device at each rate of DriftCases), the
// picture keeps the sound's time: in each quarter second of the frames
// shown over DriftCheckedSeconds from DriftSettleSeconds after the lock,
// and over DriftStallCheckedSeconds from StallRecoverySeconds after a
// stall, the picture is within a frame of the sound heard. A loaded
// machine leaves many frames unshown (a picture that comes late is
// dropped: half or more of them in Chromium at a load average of 47 on 15
// cores), so a quarter of them are asked for. The device's rate is
// measured over the first stretch: the stand-in devices waver over a few
// seconds (Firefox's by a per cent or two), and a stall holds the lock up.
async function driftingDevices(browser, site) {
  const settleFrames = Math.round(DriftSettleSeconds * RetraceHz);
  // Waits until the page has shown frames frames, or has stopped running.
  const reached = (page, frames) =>
    page
      .waitForFunction(
        (first) => intro.state !== "running" || intro.framesShown >= first,
        { timeout: 60000, polling: 250 },
        frames,
      )
      .catch(() => {});
  const runs = await Promise.all(
    DriftCases.map(async ([target, stallMs]) => {
      const { page, noise } = await watchedPage(browser);
      await page.setViewport({ width: 800, height: 600 });
      await page.evaluateOnNewDocument(() => {
        window.introTestOptions = { ...window.introTestOptions, clockLog: true };
      });
      await page.evaluateOnNewDocument(lockPageClocks, { target, lockMs: DriftLockMs });
      await page.goto(`${site.url}?clock=${Clock}`, { waitUntil: "load" });
      await pageReady(page);
      await page.mouse.click(400, 300);
      await page
        .waitForFunction(() => intro.state !== "running" || window.introDrift.lockedFrame >= 0, {
          timeout: 60000,
          polling: 250,
        })
        .catch(() => {});
      const locked = await page.evaluate(() => window.introDrift.lockedFrame);
      const steady = [locked + settleFrames, locked + settleFrames + Math.round(DriftCheckedSeconds * RetraceHz)];
      if (locked >= 0) await reached(page, steady[1]);
      const stalled = await busy(page, stallMs);
      const from = stalled + Math.round((stallMs / 1000 + StallRecoverySeconds) * RetraceHz);
      const recovered = [from, from + Math.round(DriftStallCheckedSeconds * RetraceHz)];
      await reached(page, recovered[1]);
      const run = await page.evaluate(
        (windows) => ({
          state: intro.state,
          sound: intro.sound,
          windows: windows.map(([first, end]) => intro.clockLog.filter(([frame]) => frame >= first && frame < end)),
          opened: intro.soundOpenedFrame,
          rate: window.introDrift.rateBetween(...windows[0]),
        }),
        [steady, recovered],
      );
      await page.close();
      return { target, stallMs, locked, steady, recovered, run, noise };
    }),
  );
  for (const { target, stallMs, locked, steady, recovered, run } of runs) {
    const percent = Number(Math.abs((target - 1) * 100).toFixed(2));
    const device = `a sound device ${percent} % ${target > 1 ? "fast" : "slow"}`;
    // How far the sound heard as each frame comes on the screen is ahead of
    // that frame, as before the first stall of the whole run.
    const [before, after] = run.windows.map((entries, i) => {
      const ahead = entries.map(([frame, heard]) => heard / SoundRate - (frame - run.opened) / RetraceHz);
      const medians = quarterSecondMedians(ahead);
      const seconds = i === 0 ? DriftCheckedSeconds : DriftStallCheckedSeconds;
      return { ahead, medians, worst: farthest(medians), enough: medians.length >= seconds };
    });
    const shown = (part) => `worst ${(part.worst * 1000).toFixed(1)} ms over ${part.medians.length} quarter seconds`;
    check(
      `${device}: the picture is within a frame of the sound heard in every quarter second of ` +
        `${DriftCheckedSeconds} s, the device's clock running at that rate to the page, and from ` +
        `${StallRecoverySeconds} s after a ${stallMs} ms stall again`,
      run.state === "running" &&
        run.sound === "playing" &&
        locked >= 0 &&
        [before, after].every((part) => part.enough && Math.abs(part.worst) <= 1 / RetraceHz) &&
        Math.abs(run.rate - target) <= Math.abs(target - 1) / 2,
      `${run.state}, sound ${run.sound}, locked at frame ${locked}; from frame ${steady[0]} ${shown(before)}, ` +
        `the device at ${run.rate.toFixed(5)} of the page's clock; from frame ${recovered[0]} ${shown(after)}`,
    );
    const told = (part) =>
      `the sound heard ${(mean(part.medians) * 1000).toFixed(1)} ms ahead of the picture, at most ` +
      `${(part.worst * 1000).toFixed(1)} ms (${part.medians.length} quarter seconds), ` +
      `${(farthest(part.ahead) * 1000).toFixed(1)} ms (single frames)`;
    note(
      `${device}: the device at ${run.rate.toFixed(4)} of the page's clock; from frame ${steady[0]} ${told(before)}; ` +
        `${StallRecoverySeconds} s after the ${stallMs} ms stall ${told(after)}`,
    );
  }
  checkQuiet(
    "drifting devices",
    runs.flatMap(({ noise }) => noise),
  );
}

// A page nobody asks for records runs minutes of show (silent, its clock
// sped up) with a heap that stays as it was: what it allocates for each
// frame and each batch of sound is given back.
async function heapOverLongRun(browser, site) {
  const { page, noise } = await watchedPage(browser);
  await page.evaluateOnNewDocument((rate) => {
    window.introTestOptions = { clockRate: rate };
  }, LongRunClockRate);
  await page.goto(`${site.url}?autoplay=1&clock=${Clock}`, { waitUntil: "load" });
  const session = await page.createCDPSession();
  const heapAt = async (frames) => {
    const reached = await quietWait(
      page,
      `(intro.state === "running" && intro.framesShown >= ${frames}) || intro.state === "ended" || ` +
        `intro.state === "failed"`,
      120000,
    );
    await session.send("HeapProfiler.collectGarbage");
    const { usedSize } = await session.send("Runtime.getHeapUsage");
    return { reached, usedSize, frames: await quietRead(page, "intro.framesShown") };
  };
  const first = await heapAt(LongRunFirstSeconds * RetraceHz);
  const last = await heapAt(LongRunSeconds * RetraceHz);
  const state = await quietRead(page, "intro.state");
  note(
    `heap over ${((last.frames - first.frames) / RetraceHz).toFixed(0)} s of show: ` +
      `${first.usedSize} bytes at frame ${first.frames}, ${last.usedSize} at frame ${last.frames}`,
  );
  check(
    `over ${LongRunSeconds - LongRunFirstSeconds} s of show the heap grows by at most ${LongRunHeapLimitBytes} bytes`,
    first.reached && last.reached && state === "running" && last.usedSize - first.usedSize <= LongRunHeapLimitBytes,
    JSON.stringify({ first, last, state }),
  );
  await page.close();
  checkQuiet("long run", noise);
}

// ---- the run ---------------------------------------------------------------

// The folder site, song included, before compression; and the one file.
const siteFiles = readdirSync(siteDir);
const siteBytes = siteFiles.reduce((sum, name) => sum + statSync(path.join(siteDir, name)).size, 0);
const oneFileBytes = statSync(path.join(siteDir, "vantorel-intro.html")).size;
check(
  `the site folder (the one-file page too) is at most ${SiteLimitBytes} bytes`,
  siteBytes <= SiteLimitBytes,
  `${siteBytes} bytes`,
);
check(
  `the one-file page is at most ${OneFileLimitBytes} bytes`,
  oneFileBytes <= OneFileLimitBytes,
  `${oneFileBytes} bytes`,
);
note(`site: ${siteBytes} bytes, of them the one-file page ${oneFileBytes} bytes`);
const makers = siteFiles.filter((name) =>
  readFileSync(path.join(siteDir, name), "latin1").includes("createScriptProcessor"),
);
check("no file of the site makes a ScriptProcessorNode", makers.length === 0, makers.join(", "));

const damaged = damagedSong();
const missing = mkdtempSync(path.join(tmpdir(), "intro-web-missing-"));
for (const name of siteFiles)
  if (name !== "intro.wasm") copyFileSync(path.join(siteDir, name), path.join(missing, name));
const site = await serveSite(
  {
    "/": { folders: [siteDir] },
    "/strict/": { folders: [siteDir], headers: { "content-security-policy": StrictPolicy } },
    "/damaged/": { folders: [damaged.folder, siteDir] },
    "/missing/": { folders: [missing] },
  },
  Number(portText),
).catch((error) => {
  console.error(`browser test: ${error.message}`);
  rmSync(damaged.folder, { recursive: true, force: true });
  rmSync(missing, { recursive: true, force: true });
  process.exit(2);
});
try {
  for (const engine of engines) {
    prefix = `${engine}: `;
    const started = performance.now();
    let browser = null;
    try {
      browser = await launchBrowser(engine, executables[engine]);
      note(`${await browser.version()}`);
      await titleCard(browser, site);
      const { capture, firstBatch } = await wholeRun(browser, site, engine);
      await blockedSound(browser, site, capture, firstBatch);
      await touchOnly(browser, site, engine);
      await oneFile(browser, capture);
      await strictPolicy(browser, site, capture);
      await withoutWorklets(browser, site);
      await withoutWebAudio(browser, site);
      await oneFileUnderStrictPolicy(browser, site);
      await gestureWhileLoading(browser, site);
      await foreignErrors(browser, site);
      await thrownException(browser, site);
      await damagedSongImage(browser, site, damaged);
      await withoutProgram(browser, site, engine);
      await driftingDevices(browser, site);
      if (engine === "chromium") await heapOverLongRun(browser, site);
      if (engine === "firefox") {
        await browser.close();
        browser = await launchBrowser(engine, executables[engine], { reducedMotion: true });
      }
      await reducedMotion(browser, site, engine);
      await browser.close();
      browser = await launchBrowser(engine, executables[engine], { autoplay: true });
      await autoplayAllowed(browser, site, capture);
    } catch (error) {
      check("browser run", false, error.stack || String(error));
    } finally {
      if (browser) await browser.close();
    }
    note(`${((performance.now() - started) / 1000).toFixed(1)} s`);
  }
} finally {
  await site.close();
  rmSync(damaged.folder, { recursive: true, force: true });
  rmSync(missing, { recursive: true, force: true });
}
prefix = "";
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
