// Faults a person lives through: the program killed in the middle of
// uploads, the service gone for a while, photo storage full. After each,
// every photo and original is on the service once, with the exact bytes.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';

import { arrivalFaults } from './lib/dev_service.mjs';
import { EVENTS, addFolder, chooseEvent, chooseQuality, jobText, signInWithCode, signedInLine, waitForJob, waitForStored } from './lib/flows.mjs';
import { makePhotos } from './lib/photos.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { scenario } from './lib/world.mjs';

const event = EVENTS.birthday;

async function startOriginalsUpload(world, count, photoOptions = {}) {
  const photos = await makePhotos(world.photos, count, photoOptions);
  await signInWithCode(world);
  await chooseEvent(world.view, event.name);
  await chooseQuality(world.view, 'Original');
  await addFolder(world, world.photos, { count, event: event.name });
  return photos;
}

scenario('killed mid-upload and started again: nothing lost, nothing sent twice', { keyring: true, timeout: 240_000 }, async (world) => {
  const { service, link, desktop } = world;
  await world.launch();
  link.throttle(120_000);
  const photos = await startOriginalsUpload(world, 10, { width: 1200, height: 900 });
  await waitForStored(service, event.id, 2);
  // The session went to the Secret Service, not to a file.
  assert.ok(!existsSync(join(desktop.dataFolder, 'session.json')));
  await desktop.killProgram();
  const atKill = (await service.stored(event.id)).size;
  assert.ok(atKill < 10, `the kill came mid-upload (${atKill} of 10 stored)`);

  // Started again: the session comes back from the Secret Service and the
  // uploads carry on by themselves.
  link.throttle(0);
  const view = await world.launch();
  await view.waitForText(signedInLine(), { timeout: 30_000 });
  await waitForJob(view, event.name, '10 in the gallery · 10 originals sent · finished');
  await world.shot('finished-after-restart', '.queue');
  const { faults } = await arrivalFaults(service, event.id, photos, { originals: true });
  assert.deepEqual(faults, []);
});

scenario('the service stopped and started again: the program waits and carries on', { timeout: 240_000 }, async (world) => {
  const { service, link } = world;
  await world.launch();
  link.throttle(100_000);
  const photos = await startOriginalsUpload(world, 10);
  await waitForStored(service, event.id, 2);
  await link.down();
  // The service finishes with what reached it before it went; after that it
  // gets nothing, and the program, cut off, keeps its photos waiting.
  await link.settled();
  const atStop = (await service.stored(event.id)).size;
  await new Promise((done) => setTimeout(done, 8000));
  assert.match(await jobText(world.view, event.name), /to go/);
  await world.shot('service-gone', '.queue');
  assert.equal((await service.stored(event.id)).size, atStop);

  link.throttle(0);
  await link.up();
  await waitForJob(world.view, event.name, '10 in the gallery · 10 originals sent · finished', { timeout: 150_000 });
  const { faults } = await arrivalFaults(service, event.id, photos, { originals: true });
  assert.deepEqual(faults, []);
});

scenario('photo storage full, then freed', { timeout: 240_000 }, async (world) => {
  const { service, desktop } = world;
  // Room for about three photos with their originals.
  const { used } = await service.storage({});
  const photos = await makePhotos(world.photos, 8);
  const sizes = await Promise.all(photos.map(async (p) => (await import('node:fs/promises')).stat(p).then((s) => s.size)));
  await service.storage({ limit: used + sizes[0] * 6 });

  const view = await world.launch();
  await signInWithCode(world);
  await chooseEvent(view, event.name);
  await chooseQuality(view, 'Original');
  await addFolder(world, world.photos, { count: 8, event: event.name });
  await view.waitForText('Photo storage is full', { timeout: 60_000 });
  await waitForJob(view, event.name, 'paused: photo storage is full', { timeout: 60_000 });
  const box = await view.find(".confirm[role='status']");
  assert.match(await box.text(), /\d+ photos? (is|are) waiting, with (its|their) originals?/);
  await world.shot('storage-full', '.queue');
  await waitFor(async () => (await desktop.notices()).some((n) => n.summary === 'Photo storage is full'), {
    what: 'the "storage full" desktop notice',
  });

  await service.storage({ limit: 10_737_418_240 });
  const resume = await view.findFrom(box, 'xpath', ".//button[normalize-space(.)='Resume']");
  await resume.click();
  await waitForJob(view, event.name, '8 in the gallery · 8 originals sent · finished');
  await world.shot('storage-freed', '.queue');
  const { faults } = await arrivalFaults(service, event.id, photos, { originals: true });
  assert.deepEqual(faults, []);
});
