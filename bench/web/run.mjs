// Benchmark of the web build: the browser's CPU while the show runs for 30 s
// beside a reference page (reference.html) that only puts a changing
// 320x200 picture on the same canvas at the same rate, both in one run of
// the system's chromium (headless), one after the other; and the show's
// retrace rate over the same 30 s.
//
//   node bench/web/run.mjs --site build-web/site [--seconds 30] [--chromium /usr/bin/chromium] [--port N]
//
// The show starts with a click, so its sound plays as for a visitor; the
// server listens at --port, else at INTRO_WEB_PORT, else at a free port.
//
// CPU is the user and system time of all of chromium's processes (browser,
// renderer, GPU and audio service) over the window, in seconds per second.
// Exit status 1 when a figure misses its target: the show's CPU at most the
// reference page's, its retrace rate within 0.1 % of the VGA's.
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Engines, clockTicksPerSecond, launchBrowser, treeCpuSeconds } from "../../tests/web/browsers.mjs";
import { portFromEnvironment, serveSite } from "../../tests/web/site_server.mjs";

function argument(name, fallback) {
  const at = process.argv.indexOf(name);
  if (at >= 0 && at + 1 < process.argv.length) return process.argv[at + 1];
  if (fallback !== undefined) return fallback;
  console.error("usage: node bench/web/run.mjs --site DIR [--seconds S] [--chromium PATH] [--port N]");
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
const ticksPerSecond = clockTicksPerSecond();
const RetraceHz = 70.086;
const RatioTarget = 1.0;
const RateTargetPercent = 0.1;

const here = path.dirname(fileURLToPath(import.meta.url));
const site = await serveSite({ "/": { folders: [siteDir, here] } }, port).catch((error) => {
  console.error(`bench/web/run.mjs: ${error.message}`);
  process.exit(2);
});
const browser = await launchBrowser("chromium", chromium);
const pid = browser.process().pid;

async function measure(name, url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 960, height: 720 });
  await page.goto(url, { waitUntil: "load" });
  // A click starts the show with its sound, as a visitor's does.
  await page.waitForFunction(() => window.intro && intro.state !== "loading", { timeout: 60000 });
  await page.mouse.click(480, 360);
  await page.waitForFunction(() => window.intro && intro.framesShown > 140, { timeout: 60000 });
  // The frame count and the time the last frame was shown, read together.
  const sample = () => page.evaluate(() => [intro.framesShown, intro.frameTime]);
  const [frames0, time0] = await sample();
  const cpu0 = treeCpuSeconds(pid, ticksPerSecond);
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const cpu1 = treeCpuSeconds(pid, ticksPerSecond);
  const [frames1, time1] = await sample();
  await page.close();
  const elapsed = (time1 - time0) / 1000;
  const result = { name, cpu: (cpu1 - cpu0) / elapsed, rate: (frames1 - frames0) / elapsed, elapsed };
  console.log(
    `${name.padEnd(10)} CPU ${result.cpu.toFixed(3)} s/s over ${elapsed.toFixed(1)} s, ` +
      `${result.rate.toFixed(3)} frames/s`,
  );
  return result;
}

try {
  const show = await measure("show", `${site.url}?clock=1234567`);
  const reference = await measure("reference", `${site.url}reference.html`);
  const ratio = show.cpu / reference.cpu;
  const rateError = ((show.rate - RetraceHz) / RetraceHz) * 100;
  const ratioMet = ratio <= RatioTarget;
  const rateMet = Math.abs(rateError) <= RateTargetPercent;
  console.log(
    `show / reference CPU: ${ratio.toFixed(2)} (target at most ${RatioTarget.toFixed(1)}: ` +
      `${ratioMet ? "met" : "missed"})`,
  );
  console.log(
    `show retrace rate: ${show.rate.toFixed(3)} Hz, ${rateError >= 0 ? "+" : ""}${rateError.toFixed(3)} % ` +
      `from ${RetraceHz} Hz (target within ${RateTargetPercent} %: ${rateMet ? "met" : "missed"})`,
  );
  if (!ratioMet || !rateMet) process.exitCode = 1;
} finally {
  await browser.close();
  await site.close();
}
