// Leaving an account: signing out while files are still to send asks
// first, and the files carry on when the account connects again; a token
// refresh the service refuses signs the program out with a notice. A
// sign-out stands even where neither the keyring nor the service heard of
// it: the next start does not sign the old account in again.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { stat } from 'node:fs/promises';
import { join } from 'node:path';

import { EVENTS, addFolder, chooseEvent, signInWithCode, signedInLine, waitForJob, waitForStored } from './lib/flows.mjs';
import { defaultCollection, lockCollection, searchItems, unlockAsAtLogin } from './lib/keyring.mjs';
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
  const uploadsAtSignOut = link.uploads().length;
  await world.shot('signed-out');
  assert.ok(!existsSync(sessionFile), 'signing out forgets the session');

  // Nothing goes up while signed out. The uploads the sign-out cut short
  // end at the service (what was sent of them still reaches it); after that
  // the service keeps what it has, and no upload begins.
  await link.settled({ since: uploadsAtSignOut });
  const atSignOut = (await service.stored(event.id)).size;
  await new Promise((done) => setTimeout(done, 4000));
  assert.equal((await service.stored(event.id)).size, atSignOut, 'nothing is sent while signed out');
  assert.equal(link.uploads().length, uploadsAtSignOut, 'no upload begins while signed out');
  assert.ok(atSignOut < 10);

  // The same account connects again: the files carry on.
  link.throttle(0);
  await signInWithCode(world);
  await waitForJob(view, event.name, '10 in the gallery · finished');
  // The calls a finished job brings (its report, the page's look at events
  // and storage) are over first, so that Refresh's is the call that meets
  // the refusal below rather than one of theirs.
  await waitFor(async () => (await service.requests()).some((r) => r.path.endsWith('/uploader/finished')), {
    timeout: 60_000,
    what: 'the finished job reported',
  });
  await link.settled();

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

scenario('signed out offline with the keyring locked: the next start stays signed out', { keyring: true, timeout: 300_000 }, async (world) => {
  const { link, desktop } = world;
  // The program's keyring entry; this desktop's keyring holds no other.
  const entry = { user: 'session' };
  const entries = async () => {
    const { unlocked, locked } = await searchItems(desktop, entry);
    return unlocked.length + locked.length;
  };
  const firstRun = await world.launch();
  await signInWithCode(world);
  // The session moves from "session.json" into the keyring once the window
  // shows.
  await waitFor(() => !existsSync(join(desktop.dataFolder, 'session.json')), {
    timeout: 60_000,
    what: 'the session to move into the keyring',
  });
  const collection = await defaultCollection(desktop);
  assert.equal((await searchItems(desktop, entry)).unlocked.length, 1, 'the keyring holds the session');

  // The keyring gets locked, so nothing can delete its entry while nobody
  // unlocks it; the computer goes offline, so the service never hears of the
  // sign-out either.
  await lockCollection(desktop, collection);
  await link.down();
  await firstRun.click('Sign out');
  await firstRun.waitForText('Connect to Quorilo', { timeout: 30_000 });
  await world.shot('signed-out-offline');
  assert.equal(await entries(), 1, 'a locked keyring keeps its entry');

  // Quit; the next login unlocks the keyring; the computer is online again.
  await desktop.killProgram();
  await unlockAsAtLogin(desktop, collection);
  await link.up();
  const view = await world.launch();

  // Decided once the keyring has had its say: the entry the sign-out left
  // behind is deleted, or it signed the old account in again.
  const outcome = await waitFor(
    async () => {
      if (await view.shows(signedInLine())) return 'the old account signed in again';
      if ((await entries()) === 0 && (await view.shows('Connect to Quorilo'))) return 'signed out';
      return null;
    },
    { timeout: 90_000, interval: 500, what: "the keyring's entry to go, or the old account to come back" },
  );
  await world.shot('started-again');
  assert.equal(outcome, 'signed out');
});
