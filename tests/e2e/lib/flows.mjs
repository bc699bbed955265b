// The steps a person takes in the program's window, shared by the
// scenarios: each clicks, types and reads only what the page shows.

import assert from 'node:assert/strict';

import { waitFor } from './webdriver.mjs';

export const ACCOUNT = { name: 'Mara Lindqvist', email: 'mara.lindqvist@example.com' };
export const OTHER_ACCOUNT = { name: 'Jonas Berg', email: 'jonas.berg@example.com' };
// How many photos the program sends at once.
export const UPLOAD_SLOTS = 3;
export const EVENTS = {
  wedding: { id: '0b7e9c4a-1f2d-4e8b-a3c6-5d9f1e2b7a41', name: "Ana & Luis' Wedding" },
  marathon: { id: '1c8f0d5b-2a3e-4f9c-b4d7-6e0a2f3c8b52', name: 'City Marathon 2024' },
  birthday: { id: '2d9a1e6c-3b4f-4a0d-85e8-7f1b3a4d9c63', name: 'Lena turns 40' },
};

export function signedInLine(account = ACCOUNT) {
  return `Signed in as ${account.name} (${account.email})`;
}

// Connects with a device code: the page shows the code and opens the
// service's approval page in the browser; the person checks the code there,
// approves, and tells the program to check.
export async function signInWithCode(world, { shot } = {}) {
  const { view, desktop, service } = world;
  const openedBefore = (await desktop.opened()).length;
  await view.click('Connect to Quorilo', { timeout: 30_000 });
  const code = await waitFor(() => view.find('.code'), { what: 'the sign-in code' });
  const userCode = (await code.text()).trim();
  assert.match(userCode, /\S/);
  const approvalPage = await waitFor(
    async () => (await desktop.opened()).slice(openedBefore).find((url) => url.includes('/device?code=')),
    { what: 'the approval page to open in the browser' },
  );
  assert.equal(new URL(approvalPage).searchParams.get('code'), userCode, 'the page the browser opened shows the same code');
  if (shot) await world.shot(shot);
  await service.approveOnPage(userCode);
  await view.click("I've approved it: check now");
  await view.waitForText(signedInLine(), { timeout: 20_000 });
}

// Chooses an event in the event picker by its name.
export async function chooseEvent(view, name) {
  const option = await waitFor(
    async () => {
      for (const candidate of await view.findAll('#event option')) {
        if ((await candidate.text()).startsWith(`${name} `)) return candidate;
      }
      return null;
    },
    { what: `the event "${name}" in the picker` },
  );
  await option.click();
  await waitFor(async () => (await option.property('selected')) === true, { what: `"${name}" to be chosen` });
}

export async function chooseQuality(view, label) {
  const segment = await waitFor(() => view.findFrom(null, 'xpath', `//*[@role='radiogroup' and @aria-label='Quality']//button[normalize-space(.)='${label}']`), {
    what: `the quality "${label}"`,
  });
  await segment.click();
  await waitFor(async () => (await segment.attribute('aria-checked')) === 'true', { what: `"${label}" to be chosen` });
}

// Adds a folder through "Add a folder" (the dialog answers with `folder`),
// checks the summary's title and starts the upload.
export async function addFolder(world, folder, { count, event }) {
  const { view, desktop } = world;
  await desktop.answerDialog(folder);
  await view.click('Add a folder');
  const title = `Add ${count.toLocaleString('en-US')} photo${count === 1 ? '' : 's'} to ${event}?`;
  await view.waitForText(title, { timeout: 30_000, exact: false });
  if (world.shot) await world.shot('add-confirmation', "[role='dialog'][aria-label='Confirm the upload']");
  await view.click('Start upload');
  await view.waitForText(`${count} photo${count === 1 ? '' : 's'} added to the queue for ${event}.`, { exact: false });
}

// The text of the newest job card of an event.
export async function jobText(view, eventName) {
  for (const job of await view.findAll('.job')) {
    const title = await job.find('.job-title');
    if ((await title.text()).trim() === eventName) return job.text();
  }
  return '';
}

// Waits until the event's job card shows `counts` (its counts line, or a
// part of it).
export function waitForJob(view, eventName, counts, { timeout = 120_000 } = {}) {
  return waitFor(async () => (await jobText(view, eventName)).includes(counts), {
    timeout,
    interval: 500,
    what: `the job of ${eventName} to read "${counts}"`,
  });
}

// Waits until the service keeps at least `n` photos of the event.
export function waitForStored(service, eventId, n, { timeout = 60_000 } = {}) {
  return waitFor(async () => (await service.stored(eventId)).size >= n, {
    timeout,
    interval: 250,
    what: `${n} photos to reach the service`,
  });
}
