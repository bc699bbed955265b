import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startSuite } from '../testing/harness.js';

const JOB = {
  id: 7,
  event_name: "Ana & Luis' Wedding",
  source: 'Wedding',
  quality: 'standard',
  sub_event_name: null,
  watching: false,
  total: 12,
  in_gallery: 8,
  skipped: 1,
  failed: 2,
  originals_failed: 0,
  photos_held: 0,
  unsupported: 1,
  waiting: 0,
  originals_left: 0,
  originals_held: 0,
  originals_done: 0,
};

function row(kind, path, reason = '') {
  return { name: path.slice(path.lastIndexOf('/') + 1), path, kind, reason };
}

function rows(kind, count, reason = '', folder = kind) {
  return Array.from({ length: count }, (_, index) => row(kind, `/photos/${folder}/IMG_${String(index).padStart(4, '0')}.jpg`, reason));
}

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite.close());

async function openDetails(details, options = {}) {
  const view = await suite.open({
    answers: { queue_view: [{ value: { jobs: [JOB], failures: [], paused: false } }], job_details: details },
    ...options,
  });
  for (let frame = 0; frame < 10 && (await view.page.getByRole('button', { name: 'Details' }).count()) === 0; frame += 1) {
    await view.flush();
  }
  await view.page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: view.server.origin });
  await view.click('Details');
  return view;
}

const panel = (view) => view.page.locator('.details');
const groupHeads = (view) => panel(view).locator('.detail-group > p:first-child').allInnerTexts();
// The clipboard answers in real time, outside the page's paused clock.
const copiedNote = (view) => panel(view).getByRole('button', { name: 'Copied', exact: true });
const clipboard = (view) => view.page.evaluate(() => navigator.clipboard.readText());

test('5,001 rows: the note, the last row shown nowhere, groups over 200 end with "the first 5,000"', async () => {
  const answer = [...rows('failed', 300, 'Quorilo answered 500'), ...rows('skipped', 4700, 'Already in the event'), row('stopped', '/photos/LAST.jpg')];
  const view = await openDetails([{ value: answer }]);
  const text = await panel(view).innerText();
  assert.match(text, /^Showing the first 5,000 files, problems first\./);
  assert.deepEqual(await groupHeads(view), ["Couldn't be uploaded (300)", 'Already in the event (4700)']);
  assert.deepEqual(await panel(view).locator('li.muted').allInnerTexts(), [
    'and 100 more (Copy list has the first 5,000)',
    'and 4500 more (Copy list has the first 5,000)',
  ]);
  assert.doesNotMatch(text, /LAST|upload stopped/);
  assert.equal(await panel(view).locator('li:not(.muted)').count(), 400);

  await view.click('Copy list');
  await copiedNote(view).waitFor();
  const copied = await clipboard(view);
  assert.equal(copied.split('\n').length, 1 + 300 + 1 + 1 + 4700);
  assert.doesNotMatch(copied, /LAST/);
  assert.match(copied, /^ {2}\/photos\/skipped\/IMG_4699\.jpg \(Already in the event\)$/m);
  await view.finish();
});

test('exactly 5,000 rows: no note, and "them all"', async () => {
  const view = await openDetails([{ value: [...rows('unsupported', 4999, 'Not a JPEG or PNG'), row('stopped', '/photos/x.jpg')] }]);
  assert.doesNotMatch(await panel(view).innerText(), /Showing the first/);
  assert.deepEqual(await groupHeads(view), ['Not supported (not JPEG or PNG) (4999)', 'Not sent (upload stopped) (1)']);
  assert.deepEqual(await panel(view).locator('li.muted').allInnerTexts(), ['and 4799 more (Copy list has them all)']);
  await view.finish();
});

test('a group of 250 with one reason: the reason once, 200 bare names, "and 50 more"', async () => {
  const view = await openDetails([{ value: rows('failed', 250, 'The file is no longer there (moved or deleted)') }]);
  const group = panel(view).locator('.detail-group');
  assert.deepEqual(await group.locator(':scope > p').allInnerTexts(), [
    "Couldn't be uploaded (250)",
    'The file is no longer there (moved or deleted)',
  ]);
  const items = group.locator('li');
  assert.equal(await items.count(), 201);
  assert.equal(await items.first().innerText(), 'IMG_0000.jpg');
  assert.equal(await items.first().getAttribute('title'), '/photos/failed/IMG_0000.jpg');
  assert.equal(await items.nth(199).innerText(), 'IMG_0199.jpg');
  assert.equal(await items.last().innerText(), 'and 50 more (Copy list has them all)');
  assert.equal(await group.locator('li span').count(), 0);
  await view.finish();
});

test('mixed reasons show per name; a skipped group hides its common reason; no reason shows names only', async () => {
  const view = await openDetails([
    {
      value: [
        row('failed', '/p/a.jpg', 'Quorilo answered 500'),
        row('failed', '/p/b.jpg'),
        row('failed', '/p/c.jpg', 'The file is locked'),
        row('unsupported', '/p/d.heic'),
        row('unsupported', '/p/e.cr2'),
        row('skipped', '/p/f.jpg', 'Already in the event'),
        row('skipped', '/p/g.jpg', 'Already in the event'),
      ],
    },
  ]);
  const groups = panel(view).locator('.detail-group');
  assert.deepEqual(await groups.nth(0).locator('li').allInnerTexts(), ['a.jpg: Quorilo answered 500', 'b.jpg', 'c.jpg: The file is locked']);
  assert.equal(await groups.nth(0).locator('li span.muted').count(), 2);
  assert.deepEqual(await groups.nth(1).locator(':scope > p').allInnerTexts(), ['Not supported (not JPEG or PNG) (2)']);
  assert.deepEqual(await groups.nth(1).locator('li').allInnerTexts(), ['d.heic', 'e.cr2']);
  assert.deepEqual(await groups.nth(2).locator(':scope > p').allInnerTexts(), ['Already in the event (2)']);
  assert.deepEqual(await groups.nth(2).locator('li').allInnerTexts(), ['f.jpg', 'g.jpg']);
  await view.click('Copy list');
  await copiedNote(view).waitFor();
  assert.equal(
    await clipboard(view),
    [
      "Couldn't be uploaded:",
      '  /p/a.jpg (Quorilo answered 500)',
      '  /p/b.jpg',
      '  /p/c.jpg (The file is locked)',
      '',
      'Not supported (not JPEG or PNG):',
      '  /p/d.heic',
      '  /p/e.cr2',
      '',
      'Already in the event:',
      '  /p/f.jpg (Already in the event)',
      '  /p/g.jpg (Already in the event)',
    ].join('\n'),
  );
  await view.finish();
});

test('groups keep their fixed order whatever the order of the rows', async () => {
  const view = await openDetails([
    {
      value: [
        row('stopped', '/p/s.jpg'),
        row('waiting', '/p/w.jpg', 'Waiting for the card or drive with this photo to be connected again'),
        row('original_not_sent', '/p/o.jpg', 'Original not sent (upload stopped)'),
        row('unsupported', '/p/u.heic'),
        row('held', '/p/h.jpg', 'Photo storage is full'),
        row('held_photo', '/p/hp.jpg', 'Photo storage is full'),
        row('mystery', '/p/m.jpg'),
        row('failed', '/p/f.jpg'),
      ],
    },
  ]);
  assert.deepEqual(await groupHeads(view), [
    "Couldn't be uploaded (1)",
    'Photos waiting for photo storage (not sent yet) (1)',
    'Not supported (not JPEG or PNG) (1)',
    'Originals waiting for photo storage (1)',
    'In the gallery, original not added (1)',
    'Waiting (card, drive or connection) (1)',
    'Not sent (upload stopped) (1)',
  ]);
  await view.finish();
});

test('the copied text of two failed files and one skipped file; "Copied" for 2 seconds', async () => {
  const view = await openDetails([
    {
      value: [
        row('failed', 'C:/Photos/one.jpg', 'Quorilo answered 500'),
        row('failed', 'C:/Photos/two.jpg'),
        row('skipped', 'C:/Photos/three.jpg', 'Already in the event'),
      ],
    },
  ]);
  // Writes that answer at once, inside the paused clock, so each copy's
  // timer starts at the click.
  await view.page.evaluate(() => {
    window.copies = [];
    navigator.clipboard.writeText = (text) => {
      window.copies.push(text);
      return Promise.resolve();
    };
  });
  const first = await view.now();
  await view.click('Copy list');
  assert.deepEqual(await view.page.evaluate(() => window.copies), [
    "Couldn't be uploaded:\n  C:/Photos/one.jpg (Quorilo answered 500)\n  C:/Photos/two.jpg\n\nAlready in the event:\n  C:/Photos/three.jpg (Already in the event)",
  ]);
  assert.equal(await copiedNote(view).count(), 1);
  await view.tick(first + 1000 - (await view.now()));
  await view.click('Copied');
  await view.tick(first + 1990 - (await view.now()));
  assert.equal(await copiedNote(view).count(), 1);
  await view.tick(20);
  assert.equal(await panel(view).getByRole('button').innerText(), 'Copy list', 'the first timer to end clears the note');

  await view.page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new Error('denied'));
  });
  await view.click('Copy list');
  assert.equal(await panel(view).getByRole('button').innerText(), 'Copy list');
  await view.finish();
});

test('loading, a failed answer, and reopening: old rows stay until the new answer', async () => {
  const view = await openDetails([{ hold: true }, { reject: 'database is locked' }, { hold: true }]);
  const toggle = view.page.getByRole('button', { name: /details/i }).first();
  assert.equal(await toggle.getAttribute('aria-expanded'), 'true');
  assert.equal((await panel(view).innerText()).replace(/\n+/g, '\n'), 'Loading…\nCopy list');
  await view.click('Copy list');
  assert.equal(await panel(view).getByRole('button').innerText(), 'Copy list', 'nothing to copy before the rows');
  await view.settle('job_details', { value: [row('failed', '/p/a.jpg')] });
  assert.deepEqual(await groupHeads(view), ["Couldn't be uploaded (1)"]);

  await view.click('Hide details');
  assert.equal(await panel(view).count(), 0);
  assert.equal(await toggle.getAttribute('aria-expanded'), 'false');
  await view.click('Details');
  assert.match(await panel(view).innerText(), /Nothing to show\./);

  await view.click('Hide details');
  await view.click('Details');
  assert.match(await panel(view).innerText(), /Nothing to show\./, 'the last rows stay while the new answer is out');
  await view.settle('job_details', { value: [row('skipped', '/p/b.jpg', 'Already in the event')] });
  assert.deepEqual(await groupHeads(view), ['Already in the event (1)']);
  assert.deepEqual((await view.calls('job_details')).map((call) => call.args), [{ jobId: 7 }, { jobId: 7 }, { jobId: 7 }]);
  await view.finish();
});

// A job still running, and the same job when it has ended.
const RUNNING = { ...JOB, total: 33, in_gallery: 20, skipped: 0, failed: 0, unsupported: 2, waiting: 11 };
const ENDED = { ...RUNNING, in_gallery: 30, failed: 1, waiting: 0 };
const RUNNING_ROWS = rows('unsupported', 2, 'Not a JPEG or PNG', 'raw');
const ENDED_ROWS = [row('failed', '/photos/IMG_0031.jpg', 'Quorilo answered 500'), ...RUNNING_ROWS];
const queueOf = (job) => ({ value: { jobs: [job], failures: [], paused: false } });

// Opens the details of the running job, its list read once.
async function openRunning() {
  const view = await suite.open({ answers: { queue_view: [queueOf(RUNNING)], job_details: [{ value: RUNNING_ROWS }] } });
  await view.page.getByRole('button', { name: 'Details' }).waitFor();
  await view.click('Details');
  assert.deepEqual(await groupHeads(view), ['Not supported (not JPEG or PNG) (2)']);
  return view;
}

const setShown = (view, shown) =>
  view.page.evaluate((visible) => {
    Object.defineProperty(document, 'visibilityState', { value: visible ? 'visible' : 'hidden', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, shown);

test('an open list follows the job: read again when its figures change, never on an unchanged answer', async () => {
  const view = await openRunning();
  await view.tick(10_000);
  assert.equal((await view.calls('job_details')).length, 1, 'five unchanged reloads read nothing');

  await view.answer('queue_view', queueOf(ENDED));
  await view.answer('job_details', { value: ENDED_ROWS });
  await view.tick(2000);
  assert.match(await view.text(view.page.locator('.job')), /30 in the gallery · 1 failed · 2 not supported · finished/);
  assert.equal((await view.calls('job_details')).length, 2);
  assert.deepEqual(await groupHeads(view), ["Couldn't be uploaded (1)", 'Not supported (not JPEG or PNG) (2)']);
  await view.page.evaluate(() => {
    window.copies = [];
    navigator.clipboard.writeText = (text) => {
      window.copies.push(text);
      return Promise.resolve();
    };
  });
  await view.click('Copy list');
  assert.match((await view.page.evaluate(() => window.copies))[0], /^Couldn't be uploaded:\n {2}\/photos\/IMG_0031\.jpg \(Quorilo answered 500\)\n\nNot supported/);

  // Closed, it follows nothing.
  await view.click('Hide details');
  await view.answer('queue_view', queueOf({ ...ENDED, failed: 0, in_gallery: 31 }));
  await view.tick(4000);
  assert.equal((await view.calls('job_details')).length, 2);
  await view.finish();
});

test('an open list reads one at a time, and nothing while the page is hidden', async () => {
  const view = await openRunning();
  await view.answer('job_details', { hold: true });
  await view.answer('queue_view', queueOf({ ...RUNNING, in_gallery: 21, waiting: 10 }));
  await view.emit('queue-changed');
  await view.answer('queue_view', queueOf({ ...RUNNING, in_gallery: 22, waiting: 9 }));
  await view.emit('queue-changed');
  await view.answer('queue_view', queueOf({ ...RUNNING, in_gallery: 23, waiting: 8 }));
  await view.emit('queue-changed');
  assert.equal(await view.heldCount('job_details'), 1, 'one read in flight');
  await view.answer('job_details', { value: ENDED_ROWS });
  await view.settle('job_details', { value: RUNNING_ROWS });
  assert.equal((await view.calls('job_details')).length, 3, 'and one more after it');
  assert.deepEqual(await groupHeads(view), ["Couldn't be uploaded (1)", 'Not supported (not JPEG or PNG) (2)']);

  // The native side still announces changes while the window is hidden.
  await setShown(view, false);
  await view.answer('queue_view', queueOf(ENDED));
  await view.emit('queue-changed');
  await view.tick(10_000);
  assert.match(await view.text(view.page.locator('.job')), /1 failed/);
  assert.equal((await view.calls('job_details')).length, 3);
  await setShown(view, true);
  await view.flush();
  assert.equal((await view.calls('job_details')).length, 4, 'shown again, it reads once');
  await view.finish();
});

for (const colorScheme of ['light', 'dark']) {
  test(`screenshot: open job details (${colorScheme})`, async () => {
    const view = await openDetails(
      [
        {
          value: [
            row('failed', '/home/asha/Pictures/Wedding/DSC_0412.jpg', 'Quorilo answered 500 Internal Server Error'),
            row('failed', '/home/asha/Pictures/Wedding/DSC_0413.jpg', 'The file is no longer there (moved or deleted)'),
            ...rows('unsupported', 3, 'Not a JPEG or PNG: the app sends JPEG and PNG photos for now. Upload it from the website, or export it as a JPEG.', 'raw'),
            row('skipped', '/home/asha/Pictures/Wedding/DSC_0001.jpg', 'Already in the event'),
          ],
        },
      ],
      { colorScheme },
    );
    await panel(view).scrollIntoViewIfNeeded();
    await view.screenshot(`job-details-${colorScheme}`);
    await view.finish();
  });
}
