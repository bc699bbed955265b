// The development photo service as a separate process on a free port, with a
// data folder of its own, its /__dev/ controls, and the checks on what it
// received (from that folder, as a person auditing the service would).

import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync } from 'node:fs';
import { readFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { once } from 'node:events';

export class DevService {
  constructor(child, url, dataDir) {
    this.child = child;
    this.url = url;
    this.dataDir = dataDir;
    this.port = Number(new URL(url).port);
  }

  static async start(binary, dataDir) {
    const child = spawn(binary, ['--port', '0', '--data', dataDir], { stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    const url = await new Promise((resolve, reject) => {
      child.stdout.on('data', (chunk) => {
        output += chunk;
        const match = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(output);
        if (match) resolve(match[1]);
      });
      child.on('exit', (code) => reject(new Error(`quorilo-devservice ended (${code}) before listening`)));
    });
    return new DevService(child, url, dataDir);
  }

  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    this.child.kill('SIGTERM');
    await once(this.child, 'exit');
  }

  async control(name, body = {}) {
    const response = await fetch(`${this.url}/__dev/${name}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`/__dev/${name}: ${response.status} ${JSON.stringify(answer)}`);
    return answer;
  }

  // Approves the device code the program shows, as a person would on the
  // service's own approval page.
  async approveOnPage(userCode) {
    const page = await fetch(`${this.url}/device?code=${encodeURIComponent(userCode)}`);
    if (!page.ok) throw new Error(`approval page: ${page.status}`);
    const answer = await fetch(`${this.url}/device`, {
      method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ code: userCode, decision: 'approve' }),
    });
    const text = await answer.text();
    if (!text.includes('Connected')) throw new Error(`the approval page did not connect ${userCode}`);
  }

  ticket(accountId = '') {
    return this.control('ticket', accountId ? { account_id: accountId } : {});
  }
  storage(figures) {
    return this.control('storage', figures);
  }
  // One more event for the account, as if made on the web site: {id}.
  addEvent(name) {
    return this.control('event', { name });
  }
  // Every token issued so far is refused from now on.
  revoke({ access = true, refresh = true } = {}) {
    return this.control('revoke', { access, refresh });
  }
  script(answer) {
    return this.control('script', answer);
  }

  // Every request so far, one record per line of requests.jsonl.
  async requests() {
    const file = join(this.dataDir, 'requests.jsonl');
    if (!existsSync(file)) return [];
    const text = await readFile(file, 'utf8');
    return text
      .split('\n')
      .filter(Boolean)
      .map((line) => JSON.parse(line));
  }

  // What the service keeps of one event: photo id -> {preview, original}
  // SHA-256 of the stored files (events/<id>/<photo id>.jpg and .original).
  async stored(eventId) {
    const folder = join(this.dataDir, 'events', eventId);
    const photos = new Map();
    if (!existsSync(folder)) return photos;
    for (const name of await readdir(folder)) {
      const match = /^(.+)\.(jpg|original)$/.exec(name);
      if (!match) continue;
      const [, id, kind] = match;
      const entry = photos.get(id) ?? {};
      entry[kind === 'jpg' ? 'preview' : 'original'] = sha256(await readFile(join(folder, name)));
      photos.set(id, entry);
    }
    return photos;
  }
}

export function sha256(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

export async function fileSha256(path) {
  return sha256(await readFile(path));
}

// What the service holds of an event against the photos that were sent:
// lists every difference a person would call a fault (a photo missing or
// stored twice, an original missing, twice or with other bytes). Empty when
// each photo arrived once with its original's exact bytes (`originals`) or
// arrived once without one.
export async function arrivalFaults(service, eventId, photoPaths, { originals }) {
  const faults = [];
  const stored = await service.stored(eventId);
  const requests = await service.requests();
  const expected = new Map();
  for (const path of photoPaths) expected.set(await fileSha256(path), path);

  if (stored.size !== expected.size) {
    faults.push(`the service keeps ${stored.size} photos of the event, ${expected.size} were sent`);
  }
  // Each first pass announces its original's SHA-256; a photo stored twice
  // shows as two stored previews announcing the same original.
  const firstPasses = requests.filter(
    (r) => r.method === 'POST' && r.path === `/api/v1/events/${eventId}/photos/upload` && r.status === 200,
  );
  if (originals) {
    const originalsBySha = new Map();
    for (const [id, entry] of stored) {
      if (!entry.preview) faults.push(`photo ${id} has an original but no preview`);
      if (!entry.original) {
        faults.push(`photo ${id} has no original`);
        continue;
      }
      originalsBySha.set(entry.original, [...(originalsBySha.get(entry.original) ?? []), id]);
    }
    for (const [sha, path] of expected) {
      const ids = originalsBySha.get(sha) ?? [];
      if (ids.length !== 1) faults.push(`${path}: its original is stored ${ids.length} times`);
    }
    for (const sha of originalsBySha.keys()) {
      if (!expected.has(sha)) faults.push(`an original with SHA-256 ${sha} matches no photo sent`);
    }
    const originalPosts = requests.filter(
      (r) => r.method === 'POST' && /\/photos\/[^/]+\/original$/.test(r.path) && r.status === 200,
    );
    for (const post of originalPosts) {
      const sha = post.files[0]?.sha256;
      if (!expected.has(sha)) faults.push(`an original upload carried unknown bytes (${sha})`);
    }
  } else {
    for (const [id, entry] of stored) if (entry.original) faults.push(`photo ${id} has an original`);
  }
  return { faults, stored, firstPasses };
}
