// A static server for the built site on 127.0.0.1 that records every request,
// so that a test can tell what the page fetched and when.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.txt': 'text/plain; charset=utf-8',
};

export class Site {
  // `replaced` maps a path to the body served for it instead of the file;
  // `added` maps a path that the site does not hold (a test's own script) to
  // the file served for it.
  constructor(root, { replaced = {}, added = {} } = {}) {
    this.root = path.resolve(root);
    this.replaced = replaced;
    this.added = added;
    this.requests = []; // { time, method, path, status, bytes }
    this.server = http.createServer((request, response) => this.#serve(request, response));
  }

  async start() {
    if (!fs.existsSync(path.join(this.root, 'index.html'))) {
      throw new Error(`no index.html in ${this.root}: build the site first (cmake --preset web && cmake --build --preset web)`);
    }
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(0, '127.0.0.1', resolve);
    });
    this.url = `http://127.0.0.1:${this.server.address().port}/`;
    return this;
  }

  async stop() {
    this.server.closeAllConnections();
    await new Promise((resolve) => this.server.close(resolve));
  }

  // Requests received since `time` (performance.now() of this process).
  since(time) {
    return this.requests.filter((r) => r.time >= time);
  }

  #serve(request, response) {
    const entry = { time: performance.now(), method: request.method, path: request.url, status: 404, bytes: 0 };
    this.requests.push(entry);
    const urlPath = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    let file = this.added[urlPath] ?? path.join(this.root, urlPath.endsWith('/') ? urlPath + 'index.html' : urlPath);
    if ((!(urlPath in this.added) && !file.startsWith(this.root + path.sep)) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404, { 'content-type': 'text/plain' });
      response.end('not found');
      return;
    }
    const body = urlPath in this.replaced ? Buffer.from(this.replaced[urlPath]) : fs.readFileSync(file);
    entry.status = 200;
    entry.bytes = body.length;
    response.writeHead(200, {
      'content-type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream',
      'content-length': body.length,
      'cache-control': 'no-cache',
    });
    response.end(request.method === 'HEAD' ? undefined : body);
  }
}
