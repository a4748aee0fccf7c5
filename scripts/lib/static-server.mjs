// Serves build/web on 127.0.0.1 with the same security policy header the host sends with every
// HTML file. Used by scripts/serve-web and by the page tests.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
// VLM_BUILD names the build folder (default build/), relative to the repository.
export const buildRoot = path.resolve(repo, process.env.VLM_BUILD || 'build');
export const webRoot = path.join(buildRoot, 'web');
const policyFile = path.join(buildRoot, 'policy.txt');

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.json': 'application/json', '.wasm': 'application/wasm', '.wav': 'audio/wav',
  '.png': 'image/png', '.svg': 'image/svg+xml', '.jpg': 'image/jpeg', '.mp4': 'video/mp4', '.pdf': 'application/pdf',
  '.txt': 'text/plain; charset=utf-8', '.ico': 'image/x-icon', '.woff2': 'font/woff2',
};

export function policyText() {
  if (!existsSync(policyFile)) throw new Error(policyFile + ' is missing: run make build');
  return readFileSync(policyFile, 'utf8').trim();
}

export async function startStaticServer({ port = 0 } = {}) {
  const policy = policyText();
  const server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url, 'http://127.0.0.1');
      let rel = decodeURIComponent(url.pathname);
      if (rel.endsWith('/')) rel += 'index.html';
      const file = path.join(webRoot, path.normalize(rel));
      if (!file.startsWith(webRoot + path.sep)) { res.writeHead(403).end(); return; }
      const info = await stat(file).catch(() => null);
      if (!info || !info.isFile()) { res.writeHead(404).end('not found'); return; }
      const ext = path.extname(file).toLowerCase();
      const headers = { 'Content-Type': types[ext] || 'application/octet-stream', 'Cache-Control': 'no-store' };
      if (ext === '.html') headers['Content-Security-Policy'] = policy;
      res.writeHead(200, headers);
      res.end(await readFile(file));
    } catch (err) {
      res.writeHead(500).end(String(err));
    }
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  const { port: bound } = server.address();
  return { server, baseUrl: `http://127.0.0.1:${bound}`, close: () => new Promise((r) => server.close(r)) };
}
