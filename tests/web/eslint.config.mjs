// The lint rules of the page's scripts, the sound worklet, the one-file
// page's writer, the browser test and the web benchmark (tools/check-format
// runs it from the repository's top folder).
import js from "@eslint/js";
import globals from "globals";

export default [
  js.configs.recommended,
  {
    files: ["platform/web/site/*.js"],
    languageOptions: { sourceType: "module", globals: { ...globals.browser, createIntro: "readonly" } },
  },
  {
    files: ["platform/web/site/sound.js"],
    languageOptions: { sourceType: "script", globals: { ...globals.audioWorklet } },
  },
  {
    files: ["**/*.mjs"],
    languageOptions: { sourceType: "module", globals: { ...globals.node } },
  },
  {
    // Functions the browser test and the benchmark hand to the page run there.
    files: ["tests/web/*.mjs", "bench/web/*.mjs"],
    languageOptions: {
      globals: {
        ...globals.browser,
        intro: "readonly",
        policyViolations: "writable",
        scriptProcessors: "writable",
        soundNodes: "writable",
      },
    },
  },
  {
    rules: {
      "no-unused-vars": ["error", { args: "none", caughtErrors: "none" }],
      eqeqeq: ["error", "always"],
      "prefer-const": "error",
      "no-var": "error",
    },
  },
];
