// The actions on a job: the details of a job with a photo that cannot be
// read, copied as a list; and stopping a job, which asks first.

import assert from 'node:assert/strict';
import { join } from 'node:path';

import { EVENTS, UPLOAD_SLOTS, addFolder, chooseEvent, jobText, signInWithCode, waitForJob, waitForStored } from './lib/flows.mjs';
import { makeDamagedPhoto, makePhotos } from './lib/photos.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { scenario } from './lib/world.mjs';

scenario('job details of a damaged photo, copied; stopping a job through its confirmation', async (world) => {
  const { service, link } = world;
  const wedding = EVENTS.wedding;
  const birthday = EVENTS.birthday;
  const good = join(world.photos, 'good');
  const [first] = await makePhotos(good, 3);
  const damaged = await makeDamagedPhoto(join(good, 'broken.jpg'), first);

  const view = await world.launch();
  await signInWithCode(world);

  // A folder with one photo that cannot be read.
  await chooseEvent(view, wedding.name);
  await addFolder(world, good, { count: 4, event: wedding.name });
  await waitForJob(view, wedding.name, '3 in the gallery · 1 failed · finished');
  await view.click('Details');
  await view.waitForText("Couldn't be uploaded (1)");
  const details = await view.find('.details');
  assert.match(await details.text(), /broken\.jpg/);
  await view.click('Copy list');
  await view.waitForText('Copied');
  await world.shot('job-details', '.queue');
  const copied = await world.desktop.clipboard();
  assert.ok(copied.startsWith(`Couldn't be uploaded:\n  ${damaged} (`), copied);
  assert.ok(!copied.includes('good/photo-'), 'only the photo that failed is listed');
  await view.waitForText('Copy list', { timeout: 5000 });

  // A slow upload, stopped half-way after saying what stopping means.
  const many = join(world.photos, 'many');
  await makePhotos(many, 15);
  link.throttle(60_000);
  await chooseEvent(view, birthday.name);
  await addFolder(world, many, { count: 15, event: birthday.name });
  await waitForStored(service, birthday.id, 1);
  await view.click('Stop this upload');
  const confirm = await view.find("[role='alertdialog'][aria-label='Stop this upload']");
  assert.match(
    await confirm.text(),
    /Stop this upload\? Photos already in the gallery stay; the \d+ still to send won't be sent\. This can't be undone, but you can add the folder again\./,
  );
  await world.shot('stop-confirmation', '.queue');
  await view.click('Keep going');
  await view.waitForNoText('Keep going');
  await view.click('Stop this upload');
  // Stopped while the link holds the uploads still, so that none lands and
  // frees its slot for another photo before the stop shows.
  link.hold();
  const atStop = (await service.stored(birthday.id)).size;
  await view.click('Stop it');
  await waitForJob(view, birthday.name, '· finished', { timeout: 30_000 });
  const uploadsAtStop = link.uploads().length;
  const mayStart = UPLOAD_SLOTS - link.uploadsInFlight().length;
  link.release();

  // The uploads in flight (three at most) may land, those on the link and
  // any photo another slot was preparing; nothing starts after.
  await link.settled({ since: uploadsAtStop, more: mayStart });
  const kept = (await service.stored(birthday.id)).size;
  await new Promise((done) => setTimeout(done, 5000));
  assert.equal((await service.stored(birthday.id)).size, kept, 'nothing more is sent for a stopped job');
  const started = link.uploads().length - uploadsAtStop;
  assert.ok(started <= mayStart, `${started} uploads started after the stop, ${mayStart} at most may`);
  assert.ok(kept <= atStop + 3 && kept < 15, `the stop came before the end (${kept} of 15 sent, ${atStop} at the stop)`);
  link.throttle(0);
  assert.match(await jobText(view, birthday.name), new RegExp(`^${birthday.name}`));
  await waitFor(async () => !(await view.pageText()).includes('Stop this upload'), { what: 'no stop link on a stopped job' });
  await world.shot('stopped', '.queue');
});
