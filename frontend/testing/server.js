import { createHash } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';

const TYPES = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript' };
// The program's own policy, from the one line the build reads as well.
const POLICY = readFileSync(new URL('../../config/content-security-policy', import.meta.url), 'utf8').trim();

// Serves a built page on 127.0.0.1 as the program does: the page, its two
// assets, every other path answered with the page, and the page carrying
// the program's policy with the script's hash. Paths that are not part of
// the build are recorded, so a stray request fails the test.
export async function startServer(buildDir) {
  const files = new Map();
  files.set('/index.html', readFileSync(join(buildDir, 'index.html')));
  for (const name of readdirSync(join(buildDir, 'assets'))) {
    files.set(`/assets/${name}`, readFileSync(join(buildDir, 'assets', name)));
  }
  const script = [...files.keys()].find((key) => key.endsWith('.js'));
  const hash = createHash('sha256').update(files.get(script)).digest('base64');
  const policy = `${POLICY}; script-src 'self' 'sha256-${hash}'`;
  const stray = [];

  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    let key = path === '/' ? '/index.html' : path;
    if (!files.has(key)) {
      // The browser asks for the icon by itself; the program answers it
      // with the page, as it does every unknown path.
      if (path !== '/favicon.ico') stray.push(path);
      key = '/index.html';
    }
    const headers = { 'Content-Type': TYPES[key.slice(key.lastIndexOf('.'))] };
    if (key.endsWith('.html')) headers['Content-Security-Policy'] = policy;
    response.writeHead(200, headers);
    response.end(files.get(key));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    policy,
    stray,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
