// Benchmark of the web build: the browser's CPU while the show runs for 30 s
// beside a reference page (reference.html) that only puts a changing
// 320x200 picture on the same canvas at the same rate, and the show's
// retrace rate over the same 30 s. Each page has a chromium of its own
// (headless), and all are measured over the same 30 s, so that the load of
// a shared machine, which comes and goes, weighs on each alike.
//
//   node bench/web/run.mjs --site build-web/site [--seconds 30] [--chromium /usr/bin/chromium] [--port N] [--parts]
//
// Each page starts with a click, so the show's sound plays as for a visitor;
// the server listens at --port, else at INTRO_WEB_PORT, else at a free port.
// --parts also measures, over the same seconds, the show in a browser
// without Web Audio (the picture and the program without any sound output)
// and the reference page with an audio output whose worklet plays silence
// (what a sound output costs by itself), and prints each page's CPU by
// process: the renderer, the GPU process, the audio service and the rest.
//
// CPU is the user and system time of all of a chromium's processes
// (browser, renderer, GPU and audio service) over the window, in seconds
// per second. Exit status 1 when a figure misses its target: the show's CPU
// at most the reference page's, its retrace rate within 0.1 % of the VGA's,
// its sound playing. The parts have no target of their own.
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  Engines,
  clockTicksPerSecond,
  launchBrowser,
  treeCpuSeconds,
  treeCpuSecondsByKind,
} from "../../tests/web/browsers.mjs";
import { portFromEnvironment, serveSite } from "../../tests/web/site_server.mjs";

function argument(name, fallback) {
  const at = process.argv.indexOf(name);
  if (at >= 0 && at + 1 < process.argv.length) return process.argv[at + 1];
  if (fallback !== undefined) return fallback;
  console.error("usage: node bench/web/run.mjs --site DIR [--seconds S] [--chromium PATH] [--port N] [--parts]");
  process.exit(2);
}

const siteDir = argument("--site");
const seconds = Number(argument("--seconds", "30"));
const chromium = argument("--chromium", Engines.chromium);
const portText = argument("--port", String(portFromEnvironment()));
if (!/^[0-9]+$/.test(portText) || Number(portText) > 65535) {
  console.error(`bench/web/run.mjs: --port: not a port number: ${portText}`);
  process.exit(2);
}
const port = Number(portText);
const parts = process.argv.includes("--parts");
const ticksPerSecond = clockTicksPerSecond();
const RetraceHz = 70.086;
const RatioTarget = 1.0;
const RateTargetPercent = 0.1;

const here = path.dirname(fileURLToPath(import.meta.url));
const site = await serveSite({ "/": { folders: [siteDir, here] } }, port).catch((error) => {
  console.error(`bench/web/run.mjs: ${error.message}`);
  process.exit(2);
});

// CPU seconds of the processes of the chromium whose process is pid, by
// kind: the renderers, the GPU process, the audio service and the rest (the
// browser's own, the network service, ...).
function cpuByKind(pid) {
  const kindOf = (command) => {
    const type = (/--type=([a-z-]+)/.exec(command) || [])[1];
    if (/--utility-sub-type=audio\./.test(command)) return "audio";
    return type === "renderer" || type === "gpu-process" ? type : "other";
  };
  return { renderer: 0, "gpu-process": 0, audio: 0, other: 0, ...treeCpuSecondsByKind(pid, ticksPerSecond, kindOf) };
}

// Opens url in a chromium of its own and starts it with a click, once the
// show has run 140 frames; withoutWebAudio takes the browser's Web Audio
// away first.
async function start(name, url, { withoutWebAudio = false } = {}) {
  const browser = await launchBrowser("chromium", chromium);
  const page = await browser.newPage();
  await page.setViewport({ width: 960, height: 720 });
  if (withoutWebAudio)
    await page.evaluateOnNewDocument(() => {
      delete window.AudioContext;
      delete window.webkitAudioContext;
    });
  await page.goto(url, { waitUntil: "load" });
  await page.waitForFunction(() => window.intro && intro.state !== "loading", { timeout: 60000 });
  await page.mouse.click(480, 360);
  await page.waitForFunction(() => window.intro && intro.framesShown > 140, { timeout: 60000 });
  return { name, browser, page, pid: browser.process().pid };
}

// The frame count, the time the last frame was shown and the browser's CPU,
// read together.
async function sample({ page, pid }) {
  const [frames, time] = await page.evaluate(() => [intro.framesShown, intro.frameTime]);
  return { frames, time, cpu: treeCpuSeconds(pid, ticksPerSecond), kinds: cpuByKind(pid) };
}

// Measures the started pages over the same seconds.
async function measure(started) {
  const first = await Promise.all(started.map(sample));
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const last = await Promise.all(started.map(sample));
  const results = [];
  for (const [i, entry] of started.entries()) {
    const [from, to] = [first[i], last[i]];
    const sound = await entry.page.evaluate(() => intro.sound || "none");
    const elapsed = (to.time - from.time) / 1000;
    const result = {
      name: entry.name,
      cpu: (to.cpu - from.cpu) / elapsed,
      rate: (to.frames - from.frames) / elapsed,
      elapsed,
      sound,
    };
    const byKind = Object.keys(to.kinds)
      .map((kind) => `${kind} ${((to.kinds[kind] - from.kinds[kind]) / elapsed).toFixed(3)}`)
      .join(", ");
    console.log(
      `${entry.name.padEnd(parts ? 27 : 10)} CPU ${result.cpu.toFixed(3)} s/s over ${elapsed.toFixed(1)} s, ` +
        `${result.rate.toFixed(3)} frames/s, sound ${sound}` +
        (parts ? ` (${byKind})` : ""),
    );
    results.push(result);
  }
  return results;
}

const started = [];
try {
  started.push(await start("show", `${site.url}?clock=1234567`));
  started.push(await start("reference", `${site.url}reference.html`));
  if (parts) {
    started.push(await start("show without Web Audio", `${site.url}?clock=1234567`, { withoutWebAudio: true }));
    started.push(await start("reference, silent output", `${site.url}reference.html?sound=1`));
  }
  const [show, reference, silentShow, silentOutput] = await measure(started);
  if (parts)
    console.log(
      `parts: the show without Web Audio / reference: ${(silentShow.cpu / reference.cpu).toFixed(2)}; ` +
        `a silent sound output adds ${(silentOutput.cpu - reference.cpu).toFixed(3)} s/s to the reference, ` +
        `the show's sound ${(show.cpu - silentShow.cpu).toFixed(3)} s/s to the show`,
    );
  const ratio = show.cpu / reference.cpu;
  const rateError = ((show.rate - RetraceHz) / RetraceHz) * 100;
  const ratioMet = ratio <= RatioTarget;
  const rateMet = Math.abs(rateError) <= RateTargetPercent;
  const soundMet = show.sound === "playing";
  console.log(
    `show / reference CPU: ${ratio.toFixed(2)} (target at most ${RatioTarget.toFixed(1)}: ` +
      `${ratioMet ? "met" : "missed"})`,
  );
  console.log(
    `show retrace rate: ${show.rate.toFixed(3)} Hz, ${rateError >= 0 ? "+" : ""}${rateError.toFixed(3)} % ` +
      `from ${RetraceHz} Hz (target within ${RateTargetPercent} %: ${rateMet ? "met" : "missed"})`,
  );
  if (!soundMet) console.log(`the show's sound did not play (${show.sound}): its figure is not the show's with sound`);
  if (!ratioMet || !rateMet || !soundMet) process.exitCode = 1;
} finally {
  for (const { browser } of started) await browser.close();
  await site.close();
}
