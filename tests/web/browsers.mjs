// The browsers the browser test and the benchmark drive, headless, through
// puppeteer-core: Debian's chromium (over the DevTools protocol) and
// Firefox ESR (over WebDriver BiDi). Both keep their default autoplay
// policy: sound waits for a gesture, as for a visitor. Headless, each plays
// into a stand-in for a sound device: Chromium its fake output, Firefox its
// mock device (without a sound server Firefox would keep every audio context
// suspended). Chromium keeps its shared memory off /dev/shm (small in
// containers) and as root runs without its sandbox, which needs an
// unprivileged user.
import { execSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import puppeteer from "puppeteer-core";

export const Engines = {
  chromium: "/usr/bin/chromium",
  firefox: "/usr/bin/firefox-esr",
};

// Starts the browser; { reducedMotion: true } has Firefox's pages prefer
// reduced motion (Chromium's pages are asked one by one), and
// { autoplay: true } lets pages start sound without a gesture, as a kiosk's
// browser is set up.
export function launchBrowser(engine, executablePath, { reducedMotion = false, autoplay = false } = {}) {
  if (engine === "firefox") {
    return puppeteer.launch({
      browser: "firefox",
      executablePath,
      headless: true,
      extraPrefsFirefox: {
        "media.cubeb.force_mock_context": true,
        ...(reducedMotion ? { "ui.prefersReducedMotion": 1 } : {}),
        ...(autoplay ? { "media.autoplay.default": 0, "media.autoplay.blocking_policy": 0 } : {}),
      },
    });
  }
  return puppeteer.launch({
    executablePath,
    headless: true,
    args: [
      "--disable-dev-shm-usage",
      ...(process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : []),
      ...(autoplay ? ["--autoplay-policy=no-user-gesture-required"] : []),
    ],
  });
}

// User and system time of the process and all its descendants, in seconds,
// summed by the kind kindOf gives each process from its command line (all
// of them one kind, "all", without it).
export function treeCpuSecondsByKind(rootPid, ticksPerSecond, kindOf = () => "all") {
  const parent = new Map();
  const ticks = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^[0-9]+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parent.set(Number(entry), Number(fields[1]));
      ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]));
    } catch {
      // the process has gone
    }
  }
  const seconds = {};
  for (const [pid, used] of ticks) {
    for (let p = pid; p > 1; p = parent.get(p) || 0) {
      if (p === rootPid) {
        let command = "";
        try {
          command = readFileSync(`/proc/${pid}/cmdline`, "utf8");
        } catch {
          // the process has gone; its time still counts
        }
        const kind = kindOf(command);
        seconds[kind] = (seconds[kind] || 0) + used / ticksPerSecond;
        break;
      }
    }
  }
  return seconds;
}

// User and system time of the process and all its descendants, in seconds.
export function treeCpuSeconds(rootPid, ticksPerSecond) {
  return treeCpuSecondsByKind(rootPid, ticksPerSecond).all || 0;
}

// Clock ticks per second of /proc's times.
export function clockTicksPerSecond() {
  return Number(execSync("getconf CLK_TCK").toString().trim()) || 100;
}
