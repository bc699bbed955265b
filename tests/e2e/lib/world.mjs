// What every scenario stands on: the e2e build (the program built with
// QUORILO_AUTOMATION on, against the service address baked into it), the
// development service behind that address, and a desktop of its own. A
// scenario is skipped, not failed, when the build has no program.

import { existsSync, readFileSync } from 'node:fs';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';

import { Desktop } from './desktop.mjs';
import { DevService } from './dev_service.mjs';
import { ServiceLink } from './service_link.mjs';

const repo = resolve(new URL('../../..', import.meta.url).pathname);
export const build = resolve(process.env.QUORILO_E2E_BUILD ?? join(repo, 'build-e2e'));
export const program = process.env.QUORILO_E2E_PROGRAM ?? join(build, 'quorilo-uploader');
const devServiceBinary = join(build, 'tools/devservice/quorilo-devservice');
const notifier = join(build, 'notification-stand-in');
export const artefactsRoot = resolve(process.env.QUORILO_E2E_ARTEFACTS ?? join(build, 'e2e-artefacts'));

// The service address the program was built with, from the build's cache.
function builtServiceUrl() {
  const cache = join(build, 'CMakeCache.txt');
  if (!existsSync(cache)) return null;
  const match = /^QUORILO_SERVICE_URL:STRING=(.*)$/m.exec(readFileSync(cache, 'utf8'));
  return match ? match[1] : null;
}

function whyNotRunnable() {
  if (!existsSync(program)) return `no program at ${program} (scripts/e2e builds it)`;
  if (!existsSync(devServiceBinary)) return `no development service at ${devServiceBinary}`;
  if (!existsSync(notifier)) return `no notification-daemon stand-in at ${notifier}`;
  const url = builtServiceUrl();
  if (!url || !/^http:\/\/127\.0\.0\.1:\d+$/.test(url)) {
    return `the build's service address (${url}) is not a local port`;
  }
  return null;
}

function slug(name) {
  return name.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '');
}

// One scenario: `body(world)` with the service running and the desktop up
// (the program not yet started: `world.launch()` starts it). On failure the
// view's last state is kept as "failure.png" beside the scenario's
// screenshots.
export function scenario(name, options, body) {
  if (typeof options === 'function') [options, body] = [{}, options];
  const skip = whyNotRunnable();
  test(name, { skip: skip ?? false, timeout: options.timeout ?? 180_000 }, async () => {
    const artefacts = join(artefactsRoot, slug(name));
    await rm(artefacts, { recursive: true, force: true });
    await mkdir(artefacts, { recursive: true });
    const scratch = await mkdtemp(join(tmpdir(), 'quorilo-e2e-files-'));
    const world = { artefacts, scratch, photos: join(scratch, 'photos') };
    try {
      world.service = await DevService.start(devServiceBinary, join(scratch, 'service'));
      world.link = await ServiceLink.open(Number(new URL(builtServiceUrl()).port), world.service.port);
      world.desktop = await Desktop.start({ program, notifier, artefacts, keyring: options.keyring ?? false });
      world.launch = (args = []) => world.desktop.launch(args);
      Object.defineProperty(world, 'view', { get: () => world.desktop.view });
      world.shot = (label, css) => world.desktop.screenshot(label, css);
      await body(world);
    } catch (error) {
      await world.desktop?.screenshot('failure').catch(() => {});
      throw error;
    } finally {
      await world.desktop?.stop();
      await world.link?.close();
      await world.service?.stop();
      await rm(scratch, { recursive: true, force: true });
    }
  });
}
