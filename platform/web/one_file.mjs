// Writes the one-file page: the site's index.html with its style, icon,
// scripts (the page's modules made one), sound worklet and program file
// (intro.wasm, song included) inside it, so that it runs from a file://
// address as from any server.
//
//   node one_file.mjs SITE_DIR OUT.html
import { readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";

const [siteDir, outFile] = process.argv.slice(2);
if (!siteDir || !outFile) {
  console.error("usage: node one_file.mjs SITE_DIR OUT.html");
  process.exit(2);
}

function read(name, encoding) {
  const file = path.join(siteDir, name);
  try {
    return readFileSync(file, encoding);
  } catch (error) {
    console.error(`one_file: ${file}: cannot read (${error.code || error.message})`);
    process.exit(1);
  }
}

// Text inside a <script> element ends at the first "</script"; the scripts
// here hold none, and any that came would be written so that it does not end it.
const scriptText = (text) => text.replace(/<\/(script)/gi, "<\\/$1");

// The page's scripts without their lines that hold only a comment: the
// sources keep them, the page to share is smaller by a third of its
// scripts. (No script here has a line in a string or a template that
// begins with //.)
const withoutCommentLines = (text) =>
  text
    .split("\n")
    .filter((line) => !/^\s*\/\//.test(line))
    .join("\n");

let page = read("index.html", "utf8");
function replace(tag, by) {
  if (!page.includes(tag)) {
    console.error(`one_file: ${path.join(siteDir, "index.html")}: no ${tag}`);
    process.exit(1);
  }
  page = page.replace(tag, () => by);
}

replace(
  '<link rel="icon" type="image/png" href="favicon.png">',
  `<link rel="icon" type="image/png" href="data:image/png;base64,${read("favicon.png").toString("base64")}">`,
);
replace('<link rel="stylesheet" href="page.css">', `<style>\n${read("page.css", "utf8")}</style>`);
replace('<script src="intro.js"></script>', `<script>\n${scriptText(read("intro.js", "utf8"))}</script>`);
// The page's modules as one: each module after those it imports, without
// its import lines and the word export. The modules import only named
// bindings from files beside them ("import { a, b } from "./file.js";", on
// one line or, as the formatter breaks a long one, over several),
// export only declarations, and give their top-level names once across
// them all; anything else stops the writer with the line it found.
function bundle(entry) {
  const done = new Set();
  const names = new Map();
  const parts = [];
  const include = (name, from) => {
    if (done.has(name)) return;
    if (from.includes(name)) fail(name, `imports itself through ${from.join(" -> ")}`);
    const lines = read(name, "utf8").split("\n");
    const body = [];
    for (let at = 0; at < lines.length; at++) {
      let line = lines[at];
      // An import broken over lines is read as one.
      if (line === "import {") {
        while (at + 1 < lines.length && !lines[at].startsWith("}")) line += " " + lines[++at].trim();
        line = line.replace(/,? \}/, " }");
      }
      const imported = /^import \{[^}]*\} from "\.\/([a-z_]+\.js)";$/.exec(line);
      if (imported) {
        include(imported[1], [...from, name]);
        continue;
      }
      if (/^\s*(import|export)\b/.test(line) && !/^export (function|const|let) /.test(line))
        fail(name, `cannot inline "${line}"`);
      const declared = /^(?:export )?(?:function|const|let|class) ([A-Za-z_$][\w$]*)/.exec(line);
      if (declared) {
        if (names.has(declared[1]) && names.get(declared[1]) !== name)
          fail(name, `declares ${declared[1]}, as ${names.get(declared[1])} does`);
        names.set(declared[1], name);
      }
      body.push(line.replace(/^export /, ""));
    }
    done.add(name);
    parts.push(`// ${name}\n${withoutCommentLines(body.join("\n"))}`);
  };
  include(entry, []);
  return parts.join("\n");
}

function fail(name, why) {
  console.error(`one_file: ${path.join(siteDir, name)}: ${why}`);
  process.exit(1);
}

replace(
  '<script type="module" src="page.js"></script>',
  `<script type="text/plain" id="sound-worklet">\n${scriptText(withoutCommentLines(read("sound.js", "utf8")))}</script>\n` +
    `<script type="application/octet-stream" id="program-file">\n` +
    `${read("intro.wasm")
      .toString("base64")
      .replace(/.{1,100}/g, "$&\n")}</script>\n` +
    `<script type="module">\n${scriptText(bundle("page.js"))}</script>`,
);

const partFile = outFile + ".part";
try {
  writeFileSync(partFile, page);
  renameSync(partFile, outFile);
} catch (error) {
  rmSync(partFile, { force: true });
  console.error(`one_file: ${outFile}: cannot write (${error.code || error.message})`);
  process.exit(1);
}
