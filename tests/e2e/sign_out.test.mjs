// Leaving an account: signing out while files are still to send asks
// first, and the files carry on when the account connects again; a token
// refresh the service refuses signs the program out with a notice.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { stat } from 'node:fs/promises';
import { join } from 'node:path';

import { EVENTS, addFolder, chooseEvent, signInWithCode, waitForJob, waitForStored } from './lib/flows.mjs';
import { makePhotos } from './lib/photos.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { scenario } from './lib/world.mjs';

scenario('sign out with files to send, connect again, then a refused refresh signs out', async (world) => {
  const { service, link, desktop } = world;
  const event = EVENTS.birthday;
  await makePhotos(world.photos, 10);
  const view = await world.launch();
  await signInWithCode(world);
  // No Secret Service on this desktop: the session is kept in a file only
  // its owner can read.
  const sessionFile = join(desktop.dataFolder, 'session.json');
  assert.equal((await stat(sessionFile)).mode & 0o777, 0o600);

  link.throttle(40_000);
  await chooseEvent(view, event.name);
  await addFolder(world, world.photos, { count: 10, event: event.name });
  await waitForStored(service, event.id, 1);

  // The header's "Sign out" asks first while files are to send.
  await view.click('Sign out');
  const box = await waitFor(() => view.find("[role='alertdialog'][aria-label='Sign out']"), { what: 'the sign-out confirmation' });
  assert.match(
    await box.text(),
    /Sign out\? \d+ files? still to send will wait here and carry on when this account connects again\. They never go up to another account\./,
  );
  await world.shot('sign-out-confirmation');
  await view.click('Stay signed in');
  await view.waitForNoText('Stay signed in');
  await view.click('Sign out');
  const again = await waitFor(() => view.find("[role='alertdialog'][aria-label='Sign out']"), { what: 'the confirmation again' });
  for (const button of await again.findAll('button')) {
    if ((await button.text()).trim() === 'Sign out') await button.click();
  }
  await view.waitForText('Connect to Quorilo', { timeout: 20_000 });
  await world.shot('signed-out');
  assert.ok(!existsSync(sessionFile), 'signing out forgets the session');

  // Nothing goes up while signed out.
  await new Promise((done) => setTimeout(done, 3000));
  const atSignOut = (await service.stored(event.id)).size;
  await new Promise((done) => setTimeout(done, 4000));
  assert.equal((await service.stored(event.id)).size, atSignOut, 'nothing is sent while signed out');
  assert.ok(atSignOut < 10);

  // The same account connects again: the files carry on.
  link.throttle(0);
  await signInWithCode(world);
  await waitForJob(view, event.name, '10 in the gallery · finished');

  // The service ends every session: the next call's refresh is refused.
  await service.revoke();
  await view.click('Refresh');
  await view.waitForText('Connect to Quorilo', { timeout: 30_000 });
  await world.shot('signed-out-by-service');
  const notices = await waitFor(async () => {
    const sent = await desktop.notices();
    return sent.some((n) => n.summary === 'Quorilo Uploader was signed out') && sent;
  }, { what: 'the "signed out" desktop notice' });
  assert.ok(notices.length >= 1);
});
