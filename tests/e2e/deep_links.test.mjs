// Links from the service's web site, handed over by second launches of the
// program: a sign-in ticket while signed out, a request to open an event,
// and a ticket of another account, which offers to switch.

import assert from 'node:assert/strict';

import { EVENTS, OTHER_ACCOUNT, signedInLine } from './lib/flows.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { scenario } from './lib/world.mjs';

const OTHER_ACCOUNT_ID = 'a81f3c77-6e20-4d5b-b9c4-0d7e2a6f1b35';

scenario('a sign-in ticket link, an event link and a switch of account from second launches', async (world) => {
  const { service, desktop } = world;
  const view = await world.launch();
  await view.waitForText('Connect to Quorilo', { timeout: 30_000 });

  // Signed out: the ticket signs in at once, no code, no dialog.
  const ticket = await service.ticket();
  assert.equal(await desktop.secondLaunch([ticket.link]), 0, 'the second launch hands over and ends');
  await view.waitForText(signedInLine(), { timeout: 20_000 });
  await world.shot('signed-in-by-ticket');

  // An event link chooses that event.
  const wedding = EVENTS.wedding;
  assert.equal(await desktop.secondLaunch([`quorilo-uploader://open?event=${wedding.id}`]), 0);
  await view.waitForText(`${wedding.name} is chosen. Choose the quality, then add a folder.`);
  const picker = await view.find('#event');
  assert.equal(await picker.property('value'), wedding.id);
  await view.waitForText('Who can see');
  await world.shot('event-opened');

  // A ticket of another account asks before switching.
  const other = await service.ticket(OTHER_ACCOUNT_ID);
  assert.equal(await desktop.secondLaunch([other.link]), 0);
  const dialog = await waitFor(() => view.find("[role='alertdialog'][aria-label='Switch account']"), { what: 'the switch dialog' });
  assert.match(await dialog.text(), new RegExp(`Switch to ${OTHER_ACCOUNT.name}\\?`));
  await world.shot('switch-account');
  await view.click('Switch');
  await view.waitForText(signedInLine(OTHER_ACCOUNT), { timeout: 20_000 });
  // The other account's events are read once its name shows.
  const options = await waitFor(
    async () => {
      const texts = await Promise.all((await view.findAll('#event option')).map((o) => o.text()));
      return texts.length > 0 && texts;
    },
    { what: "the other account's events" },
  );
  assert.deepEqual(options, ['Team Offsite (37)']);
});
