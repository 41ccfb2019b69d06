// A static file server for the built site on 127.0.0.1, for the browser
// test and the benchmark. It serves mounts: each a path prefix, the folders
// whose files it serves there (the first that has the path wins) and the
// headers of its answers (a Content-Security-Policy, say); nothing else. It
// listens at the port asked for, or else at a free one.
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import path from "node:path";

const Types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
};

async function findFile(roots, urlPath) {
  const relative = path.normalize(decodeURIComponent(urlPath)).replace(/^(\.\.[/\\])+/, "");
  for (const root of roots) {
    let file = path.join(root, relative);
    if (!file.startsWith(root)) continue;
    try {
      if ((await stat(file)).isDirectory()) file = path.join(file, "index.html");
      return { file, body: await readFile(file) };
    } catch {
      // not in this folder
    }
  }
  return null;
}

// The port the environment asks the servers to use (INTRO_WEB_PORT), or 0
// for a free one.
export function portFromEnvironment() {
  const text = process.env.INTRO_WEB_PORT || "0";
  const port = Number(text);
  if (!/^[0-9]+$/.test(text) || port > 65535) {
    console.error(`INTRO_WEB_PORT: not a port number: ${text}`);
    process.exit(2);
  }
  return port;
}

// Starts serving mounts, { "/prefix/": { folders: [...], headers: {...} } };
// resolves to { url, close() } once it listens, url ending in "/".
export function serveSite(mounts, port = 0) {
  const table = Object.entries(mounts)
    .map(([prefix, mount]) => ({
      prefix,
      roots: mount.folders.map((f) => path.resolve(f)),
      headers: mount.headers || {},
    }))
    .sort((a, b) => b.prefix.length - a.prefix.length);
  const server = createServer(async (request, response) => {
    const urlPath = new URL(request.url, "http://127.0.0.1").pathname;
    const mount = table.find((entry) => urlPath.startsWith(entry.prefix));
    const found = mount && (await findFile(mount.roots, urlPath.slice(mount.prefix.length - 1)));
    if (!found) {
      response.writeHead(404, { "content-type": "text/plain" });
      response.end("not found\n");
      return;
    }
    const type = Types[path.extname(found.file)] || "application/octet-stream";
    response.writeHead(200, { ...mount.headers, "content-type": type, "cache-control": "no-store" });
    response.end(found.body);
  });
  return new Promise((resolve, reject) => {
    server.once("error", (error) => reject(new Error(`cannot serve on 127.0.0.1:${port}: ${error.message}`)));
    server.listen(port, "127.0.0.1", () => {
      const { port: listening } = server.address();
      const close = () =>
        new Promise((done) => {
          server.close(done);
          server.closeAllConnections();
        });
      resolve({ url: `http://127.0.0.1:${listening}/`, close });
    });
  });
}
