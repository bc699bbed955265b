// A person's first run: connect with a code, choose an event and
// "Original", add a folder, pause and resume, and see every photo and its
// original arrive once with the exact bytes; then an event with a long name,
// chosen, leaves the page as wide as the window.

import assert from 'node:assert/strict';

import { arrivalFaults } from './lib/dev_service.mjs';
import { EVENTS, UPLOAD_SLOTS, addFolder, chooseEvent, chooseQuality, jobText, signInWithCode, waitForJob, waitForStored } from './lib/flows.mjs';
import { makePhotos } from './lib/photos.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { scenario } from './lib/world.mjs';

// Real events carry names this long.
const LONG_NAME =
  "Ingrid and Tomas' summer garden party, speeches and the surprise band at the old boathouse by the lake (Saturday)";

// The page's width against the window's, and the event list's box against
// its card's edges.
const WIDTHS = `
  const page = document.documentElement;
  const list = document.querySelector('#event').getBoundingClientRect();
  const card = document.querySelector('#event').closest('.card').getBoundingClientRect();
  return { page: page.scrollWidth, window: page.clientWidth, listInCard: list.left >= card.left && list.right <= card.right };`;

scenario('sign in with a code, send a folder with originals, pause and resume, then a long event name', async (world) => {
  const { service, link } = world;
  const event = EVENTS.birthday;
  const photos = await makePhotos(world.photos, 12, { width: 900, height: 600 });

  const view = await world.launch();
  await view.waitForText('Send a whole event from this computer', { timeout: 30_000 });
  await world.shot('sign-in');
  await signInWithCode(world, { shot: 'sign-in-code' });
  await view.waitForText('Uploads');
  await view.waitForText('Nothing yet. Add a folder and the photos go up in the background; you can close this window.');
  await world.shot('main');

  // Every event of the account is offered, a group event marked as one.
  const options = await Promise.all((await view.findAll('#event option')).map((o) => o.text()));
  assert.deepEqual(options, ["Ana & Luis' Wedding · Group (214)", 'City Marathon 2024 (1312)', 'Lena turns 40 (0)']);

  await chooseEvent(view, event.name);
  await chooseQuality(view, 'Original');
  await view.waitForText('of photo storage left.', { exact: false });

  // Slow enough to pause half-way. Paused while three uploads are on the
  // link, one per upload slot, so that no other photo is being prepared,
  // and the link holds them there until the pause shows, so that none frees
  // its slot meanwhile.
  link.throttle(150_000);
  await addFolder(world, world.photos, { count: 12, event: event.name });
  await waitForStored(service, event.id, 2);
  await waitFor(() => link.uploadsInFlight().length === UPLOAD_SLOTS, { timeout: 60_000, what: 'three uploads on the link' });
  link.hold();
  await view.click('Pause');
  await view.waitForText('Resume');
  await waitForJob(view, event.name, '(paused)', { timeout: 10_000 });
  // The uploads on the link may land, and any other slot's photo may still
  // go; the scheduler, if it was waiting for a free slot, still starts one
  // more: the pause counts from its next round.
  const uploadsAtPause = link.uploads().length;
  const mayStart = UPLOAD_SLOTS - link.uploadsInFlight().length + 1;
  link.release();
  await world.shot('paused', '.queue');

  // What was in flight lands (on this slow link that takes seconds); after
  // that nothing moves while paused.
  await link.settled({ since: uploadsAtPause, more: mayStart });
  const atPause = (await service.requests()).length;
  await new Promise((done) => setTimeout(done, 5000));
  assert.equal((await service.requests()).length, atPause, 'nothing is sent while paused');
  const started = link.uploads().length - uploadsAtPause;
  assert.ok(started <= mayStart, `${started} uploads started after the pause, ${mayStart} at most may`);
  assert.match(await jobText(view, event.name), /to go \(paused\)/);

  link.throttle(0);
  await view.click('Resume');
  await waitForJob(view, event.name, '12 in the gallery · 12 originals sent · finished');
  await waitFor(async () => !(await view.pageText()).includes('Pause'), { what: 'Pause to go once nothing is left' });
  await world.shot('finished', '.queue');

  const { faults, firstPasses } = await arrivalFaults(service, event.id, photos, { originals: true });
  assert.deepEqual(faults, []);
  assert.equal(firstPasses.length, 12, 'each photo was sent once');

  // Made on the web site meanwhile: Refresh brings it, and choosing it
  // widens nothing, at the window's first size and at its smallest.
  await service.addEvent(LONG_NAME);
  await view.click('Refresh');
  await chooseEvent(view, LONG_NAME);
  const seen = {};
  for (const [width, height] of [[520, 680], [440, 520]]) {
    await view.resize(width, height);
    seen[width] = await view.execute(WIDTHS);
    await view.execute("document.querySelector('#event').closest('.card').scrollIntoView();");
    await world.shot(`long-event-name-${width}`);
  }
  assert.deepEqual(seen, {
    520: { page: seen[520].window, window: seen[520].window, listInCard: true },
    440: { page: seen[440].window, window: seen[440].window, listInCard: true },
  });
});
