// Real photo files for the scenarios, made by libvips' command-line tool:
// noise, so that every photo has bytes of its own.

import { execFile } from 'node:child_process';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

// `count` colour JPEGs of width × height in `folder`, named photo-001.jpg…;
// answers their paths.
export async function makePhotos(folder, count, { width = 640, height = 480, prefix = 'photo' } = {}) {
  await mkdir(folder, { recursive: true });
  const paths = [];
  for (let i = 1; i <= count; i++) {
    const grey = join(folder, `.${prefix}-${i}.v`);
    const path = join(folder, `${prefix}-${String(i).padStart(3, '0')}.jpg`);
    await run('vips', ['gaussnoise', grey, String(width), String(height), '--mean', '128', '--sigma', '60']);
    await run('vips', ['bandjoin', `${grey} ${grey} ${grey}`, `${path}[Q=92]`]);
    await run('rm', ['-f', grey]);
    paths.push(path);
  }
  return paths;
}

// A photo that cannot be read: the start of a real JPEG (its headers), then
// bytes that are no image data, then the end marker, so the program takes
// it for a finished copy and fails it when it decodes it.
export async function makeDamagedPhoto(path, from) {
  const bytes = await readFile(from);
  const garbage = Buffer.alloc(4096, 0xff);
  await writeFile(path, Buffer.concat([bytes.subarray(0, 400), garbage, Buffer.from([0xff, 0xd9])]));
  return path;
}
