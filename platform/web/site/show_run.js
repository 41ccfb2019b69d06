// The show's runs on the page: the program file loaded and compiled once, a
// fresh instance of it for every play, each run's end and its failure, and
// the errors that are the show's own. It owns this state and the run's part
// of the page's test interface (state, runs, exitCode, errors); the page
// says what a start, an end or a failure means for the rest of it.
//
// The states (probe.state): loading (the program file on its way), title
// (ready, waiting for a gesture), running, ended (the program has exited),
// failed (a run stopped on an error, or the program could not be loaded).
import { record } from "./probe.js";

let runProbe = null; // the page's test interface, window.intro
let runPage = null; // what the page does at each step, set by initShowRun
let programBytes = null; // intro.wasm as loaded
let compiledProgram = null;
let cardFont = null; // the program's 8x8 glyphs of codes 0..127
let run = null; // { module, dead } of the current run
let startWanted = false; // a gesture came while the program was loading

// Connects the runs to the page. pageParts has:
//   probe                 window.intro, whose run fields this module writes
//   programHooks(guard)   the program's calls into the page (present,
//                         frameShown, ...), each wrapped by guard
//   runStarting()         a run starts: the page clears what it shows and keeps
//   runEnded()            the program has exited (probe.exitCode)
//   runFailed(text)       a run stopped on an error; it may start again
//   unavailable(sentence) the show cannot run on this page at all
//   ready()               the program is loaded: the title card
export function initShowRun(pageParts) {
  runPage = pageParts;
  runProbe = pageParts.probe;
  runProbe.state = "loading";
  runProbe.runs = 0;
  runProbe.exitCode = null;
  runProbe.errors = [];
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
}

// The program's 8x8 glyphs of codes 0..127, once it is loaded (else null).
export const programFont = () => cardFont;

// The memory of the current run's instance (its HEAPU8), or null.
export const runMemory = () => (run && run.module.HEAPU8) || null;

// Whether a gesture now starts a run: while loading (kept for later), on
// the title card, on the end screen, and after a failed run.
export const waitingForStart = () =>
  runProbe.state === "loading" ||
  runProbe.state === "title" ||
  runProbe.state === "ended" ||
  (runProbe.state === "failed" && !!compiledProgram);

// Loads the program file and the card's font, then shows the title card
// and, with autoplay or a gesture kept from the loading, starts a run.
export function loadShow(autoplay) {
  if (typeof WebAssembly !== "object" || typeof WebAssembly.compile !== "function") {
    runProbe.state = "failed";
    runPage.unavailable("The Vantorel intro needs a browser with WebAssembly; this one has none.");
    return;
  }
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
      runProbe.state = "title";
      runPage.ready();
      if (autoplay || startWanted) startRun();
    })
    .catch((error) => {
      compiledProgram = null;
      failRun(error);
    });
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

// Starts a fresh run of the program, or, while it is still loading, keeps
// the wish until it is ready. Does nothing while a run is on.
export function startRun() {
  if (runProbe.state === "loading") {
    startWanted = true;
    return;
  }
  if (!compiledProgram || runProbe.state === "running") return;
  if (run) run.dead = true;
  runProbe.state = "running";
  runProbe.runs++;
  runProbe.exitCode = null;
  runProbe.errors = [];
  runPage.runStarting();
  const current = { module: null, dead: false };
  const hooks = runPage.programHooks((hook) => guard(current, hook));
  hooks.ended = guard(current, ended);
  const module = {
    webPage: hooks,
    thisProgram: "/intro",
    arguments: [],
    // The program's line breaks for a terminal carry nothing on the console.
    print: (line) => {
      if (line.trim()) console.log(line);
    },
    printErr: (line) => {
      record(runProbe.errors, line);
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

// The program has exited with code.
function ended(code) {
  runProbe.exitCode = code;
  runProbe.state = "ended";
  runPage.runEnded();
}

// The last line the program wrote on its error stream, or "".
export const lastErrorLine = () => (runProbe.errors.length ? runProbe.errors[runProbe.errors.length - 1] : "");

// Ends the current run for good after an uncaught exception: the program
// stops at its next call into the page, and the page says what happened
// (and, where the program is loaded, how to start again).
function failRun(error) {
  const text = error && error.message ? error.message : String(error);
  if (run) run.dead = true;
  runProbe.state = "failed";
  if (!compiledProgram) {
    runPage.unavailable("The intro could not be loaded (" + text + "). Reload the page to try again.");
    return;
  }
  console.error("The show stopped: " + text);
  runPage.runFailed(text);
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
