import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { SIGNED_IN, startSuite } from '../testing/harness.js';

function job(id, fields = {}) {
  return {
    id,
    event_name: "Ana & Luis' Wedding",
    source: 'Wedding',
    quality: 'standard',
    sub_event_name: null,
    watching: false,
    total: 0,
    in_gallery: 0,
    skipped: 0,
    failed: 0,
    originals_failed: 0,
    photos_held: 0,
    unsupported: 0,
    waiting: 0,
    originals_left: 0,
    originals_held: 0,
    originals_done: 0,
    ...fields,
  };
}

const queue = (jobs, paused = false) => ({ value: { jobs, failures: [], paused } });

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite.close());

async function openList(jobs, { paused = false, answers = {}, ...options } = {}) {
  const view = await suite.open({ answers: { queue_view: [queue(jobs, paused)], ...answers }, ...options });
  // The main view starts a frame after the status has answered.
  for (let frame = 0; frame < 10 && (await view.calls('queue_view')).length === 0; frame += 1) await view.flush();
  await view.flush();
  return view;
}

const cards = (view) => view.page.locator('.job');
const headerButton = (view, name) => view.page.locator('section.queue > .bar').getByRole('button', { name, exact: true });
const stopBoxes = (view) => view.page.getByRole('alertdialog', { name: 'Stop this upload' });

async function cardFacts(card) {
  const bar = card.getByRole('progressbar');
  const fill = bar.locator('div');
  return {
    title: await card.locator('.job-title').innerText(),
    subtitle: await card.locator('.bar .small.muted').innerText(),
    percent: await bar.getAttribute('aria-valuenow'),
    label: await bar.getAttribute('aria-label'),
    width: await fill.evaluate((element) => element.style.width),
    warn: await fill.evaluate((element) => element.classList.contains('warn')),
    counts: await card.locator(':scope > p.small.muted').innerText(),
    actions: await card.locator(':scope > .row.tight button').allInnerTexts(),
  };
}

test('job cards: percentage, counts line, state word and actions for each kind of job', async () => {
  const cases = [
    {
      job: job(1, { total: 10, in_gallery: 4, skipped: 1, waiting: 5 }),
      percent: 50,
      counts: '4 in the gallery · 1 already there · 5 to go',
      actions: ['Stop this upload', 'Details'],
    },
    {
      job: job(2, { quality: 'original', total: 10, in_gallery: 10, originals_done: 6, originals_left: 4 }),
      percent: 80,
      counts: '10 in the gallery · 6 originals sent · 4 originals to go',
      actions: ['Stop this upload'],
    },
    {
      job: job(3, { total: 3, unsupported: 3 }),
      percent: 100,
      counts: '0 in the gallery · 3 not supported · finished',
      actions: ['Details'],
    },
    {
      job: job(4, { total: 3, unsupported: 3, watching: true }),
      percent: 0,
      counts: '0 in the gallery · 3 not supported · waiting for new photos',
      actions: ['Stop watching', 'Details'],
    },
    {
      job: job(5, { watching: true }),
      percent: 0,
      counts: '0 in the gallery · waiting for new photos',
      actions: ['Stop watching'],
    },
    {
      job: job(6, { total: 3, photos_held: 3 }),
      percent: 0,
      warn: true,
      counts: '0 in the gallery · 3 waiting for storage · paused: photo storage is full',
      actions: ['Details'],
    },
    {
      job: job(7, { quality: 'hd', total: 200, in_gallery: 27, failed: 2, originals_failed: 1, waiting: 170 }),
      percent: 15, // 29 of 200 is 14.5 %: a half rounds up, whatever floating point makes of it
      warn: true,
      counts: '27 in the gallery · 2 failed · 1 original not added · 170 to go',
      actions: ['Retry', 'Stop this upload', 'Details'],
    },
    {
      job: job(8, { total: 8, in_gallery: 1, originals_failed: 2, waiting: 5 }),
      percent: 13,
      warn: true,
      counts: '1 in the gallery · 2 originals not added · 5 to go',
      actions: ['Retry', 'Stop this upload', 'Details'],
    },
    {
      // Originals held for storage have not gone up: they count as not done.
      job: job(9, { quality: 'original', total: 10, in_gallery: 10, originals_done: 6, originals_held: 4 }),
      percent: 80,
      warn: true,
      counts: '10 in the gallery · 6 originals sent · paused: photo storage is full',
      actions: ['Details'],
    },
    {
      // Files still to go name the job's state, whatever storage holds.
      job: job(10, { total: 10, in_gallery: 4, photos_held: 2, waiting: 4 }),
      percent: 40,
      warn: true,
      counts: '4 in the gallery · 2 waiting for storage · 4 to go',
      actions: ['Stop this upload', 'Details'],
    },
    {
      job: job(11, { quality: 'original', total: 4, in_gallery: 4, originals_done: 1, originals_left: 2, originals_held: 1 }),
      percent: 63,
      warn: true,
      counts: '4 in the gallery · 1 originals sent · 2 originals to go',
      actions: ['Stop this upload', 'Details'],
    },
  ];
  const view = await openList(cases.map((c) => c.job));
  for (const [index, expected] of cases.entries()) {
    const facts = await cardFacts(cards(view).nth(index));
    const name = `job ${expected.job.id}`;
    assert.equal(facts.percent, String(expected.percent), name);
    assert.equal(facts.label, `Ana & Luis' Wedding: ${expected.percent}% done`, name);
    assert.equal(facts.width, `${expected.percent}%`, name);
    assert.equal(facts.warn, expected.warn ?? false, name);
    assert.equal(facts.counts, expected.counts, name);
    assert.deepEqual(facts.actions, expected.actions, name);
  }
  assert.equal((await cardFacts(cards(view).nth(3))).subtitle, 'Wedding (watched) · Standard');
  assert.equal((await cardFacts(cards(view).nth(1))).subtitle, 'Wedding · Original');
  await view.finish();
});

test('the storage box: held photos and originals, Upgrade with the account, Resume re-queues and reloads', async () => {
  const held = job(1, { total: 3, photos_held: 3 });
  const both = job(2, { sub_event_name: 'Ceremony', total: 2, in_gallery: 1, photos_held: 1, originals_held: 1 });
  const many = job(3, { total: 3000, in_gallery: 1500, photos_held: 1500, originals_held: 1234 });
  const view = await openList([held, both, many], {
    answers: {
      status: [{ value: { ...SIGNED_IN, user_id: 'user 1/é&x' } }],
      retry_failed: [{ value: null }],
    },
  });
  const boxes = view.page.getByRole('status');
  const site = 'Free up space on quorilo.com (delete an older event you no longer need) or upgrade your plan, then click Resume.';
  const lines = (texts) => texts.map((text) => text.replace(/\n+/g, '\n'));
  assert.deepEqual(lines(await boxes.allInnerTexts()), [
    `Photo storage is full\n3 photos are waiting, with their originals. ${site}\nUpgrade\nResume`,
    `Photo storage is full\n1 photo is waiting, with its original; 1 original of photos already in the gallery is waiting. ${site}\nUpgrade\nResume`,
    `Photo storage is full\n1,500 photos are waiting, with their originals; 1,234 originals of photos already in the gallery are waiting. ${site}\nUpgrade\nResume`,
  ]);
  assert.equal(await cards(view).nth(1).locator('.job-title').innerText(), "Ana & Luis' Wedding · Ceremony");

  await boxes.first().getByRole('button', { name: 'Upgrade' }).click();
  await view.flush();
  assert.deepEqual((await view.calls('plugin:opener|open_url')).at(-1).args, {
    url: 'https://quorilo.com/subscription/plan?for=user%201%2F%C3%A9%26x',
  });

  const before = { queue: (await view.calls('queue_view')).length, events: (await view.calls('list_events')).length };
  await boxes.first().getByRole('button', { name: 'Resume' }).click();
  await view.flush();
  assert.deepEqual((await view.calls('retry_failed')).map((call) => call.args), [{ jobId: 1 }]);
  assert.equal((await view.calls('queue_view')).length, before.queue + 1);
  assert.equal((await view.calls('list_events')).length, before.events + 1);
  await view.finish();
});

test('"Upgrade" without a user id opens the plans page with no query; a refused opening shows nothing', async () => {
  const view = await openList([job(1, { total: 1, photos_held: 1 })], {
    answers: {
      status: [{ value: { ...SIGNED_IN, user_id: null, server: 'https://quorilo.com' } }],
      'plugin:opener|open_url': [{ reject: 'Command plugin:opener|open_url not allowed by ACL' }],
    },
  });
  const before = await view.text();
  await view.click('Upgrade');
  assert.deepEqual((await view.calls('plugin:opener|open_url')).at(-1).args, { url: 'https://quorilo.com/subscription/plan' });
  assert.equal(await view.text(), before);
  await view.finish();
});

test('a status without the service address still upgrades on the site', async () => {
  const view = await openList([job(1, { total: 1, photos_held: 1 })], {
    answers: { status: [{ value: { ...SIGNED_IN, server: undefined } }] },
  });
  await view.click('Upgrade');
  assert.deepEqual((await view.calls('plugin:opener|open_url')).at(-1).args, { url: 'https://quorilo.com/subscription/plan?for=user-1' });
  await view.finish();
});

test('Pause and Resume follow the files to send; "(paused)" only on jobs with files to send', async () => {
  const sending = job(1, { total: 4, in_gallery: 1, waiting: 3 });
  const done = job(2, { total: 2, in_gallery: 2 });
  const view = await openList([sending, done], { answers: { set_paused: [{ value: null }] } });
  assert.equal(await headerButton(view, 'Pause').count(), 1);
  await view.answer('queue_view', queue([sending, done], true));
  await view.click('Pause');
  assert.deepEqual((await view.calls('set_paused')).map((call) => call.args), [{ paused: true }]);
  assert.equal(await headerButton(view, 'Resume').count(), 1);
  assert.match(await cards(view).nth(0).innerText(), /1 in the gallery · 3 to go \(paused\)/);
  assert.doesNotMatch(await cards(view).nth(1).innerText(), /paused/);

  await view.answer('queue_view', queue([sending, done], false));
  await view.click('Resume');
  assert.deepEqual((await view.calls('set_paused')).at(-1).args, { paused: false });
  assert.equal(await headerButton(view, 'Pause').count(), 1);

  await view.answer('queue_view', queue([done], true));
  await view.tick(2000);
  assert.equal(await headerButton(view, 'Pause').count() + (await headerButton(view, 'Resume').count()), 0);
  await view.finish();
});

test('"Clear finished" shows for a finished unwatched job only, and clears', async () => {
  const cases = [
    { jobs: [job(1, { total: 2, in_gallery: 2 })], shown: true },
    { jobs: [job(1, { total: 2, in_gallery: 2, watching: true })], shown: false },
    { jobs: [job(1, { total: 2, in_gallery: 1, failed: 1 })], shown: false },
    { jobs: [job(1, { total: 2, in_gallery: 1, originals_failed: 1 })], shown: false },
    { jobs: [job(1, { total: 2, in_gallery: 1, waiting: 1 }), job(2, { total: 1, skipped: 1 })], shown: true },
  ];
  const view = await openList([], { answers: { clear_finished: [{ value: null }] } });
  for (const { jobs, shown } of cases) {
    await view.answer('queue_view', queue(jobs));
    await view.emit('queue-changed');
    assert.equal(await headerButton(view, 'Clear finished').count(), shown ? 1 : 0, JSON.stringify(jobs));
  }
  await view.answer('queue_view', queue([job(1, { total: 2, in_gallery: 1, waiting: 1 })]));
  await view.click('Clear finished');
  assert.equal((await view.calls('clear_finished')).length, 1);
  assert.equal(await cards(view).count(), 1);
  assert.equal(await headerButton(view, 'Clear finished').count(), 0);
  await view.finish();
});

test('the stop confirmation: one at a time, "Stop it" sends cancel_job once, "Keep going" closes', async () => {
  const first = job(1, { total: 2000, in_gallery: 766, waiting: 1234, watching: true });
  const second = job(2, { event_name: 'City Marathon 2024', total: 10, in_gallery: 9, originals_left: 1, quality: 'original' });
  const view = await openList([first, second], { answers: { cancel_job: [{ value: null }] } });
  await cards(view).nth(0).getByRole('button', { name: 'Stop this upload' }).click();
  await view.flush();
  assert.equal(
    await stopBoxes(view).locator('p').innerText(),
    "Stop this upload? Photos already in the gallery stay; the 1,234 still to send won't be sent, and the folder stops being watched. This can't be undone, but you can add the folder again.",
  );
  assert.equal(await cards(view).nth(0).getByRole('button', { name: 'Stop this upload' }).count(), 0);

  await cards(view).nth(1).getByRole('button', { name: 'Stop this upload' }).click();
  await view.flush();
  assert.equal(await stopBoxes(view).count(), 1, "opening one job's confirmation closes the other's");
  assert.equal(await cards(view).nth(1).getByRole('alertdialog').count(), 1);
  assert.match(await stopBoxes(view).innerText(), /the 1 still to send won't be sent\. This/);

  await view.click('Keep going');
  assert.equal(await stopBoxes(view).count(), 0);
  await cards(view).nth(1).getByRole('button', { name: 'Stop this upload' }).click();
  await view.flush();
  const loads = (await view.calls('queue_view')).length;
  await view.answer('queue_view', queue([first, { ...second, originals_left: 0 }]));
  await view.click('Stop it');
  assert.deepEqual((await view.calls('cancel_job')).map((call) => call.args), [{ jobId: 2 }]);
  assert.equal(await stopBoxes(view).count(), 0);
  assert.equal((await view.calls('queue_view')).length, loads + 1);
  assert.equal((await cardFacts(cards(view).nth(1))).counts, '9 in the gallery · 0 originals sent · finished');
  await view.finish();
});

test('failed actions show nothing and skip their reload; the stop confirmation closes anyway', async () => {
  const failing = job(1, { total: 5, in_gallery: 1, failed: 1, waiting: 3, watching: true });
  const view = await openList([failing], {
    answers: {
      cancel_job: [{ reject: 'database is locked' }],
      retry_failed: [{ reject: 'database is locked' }],
      stop_watching: [{ reject: 'database is locked' }],
      set_paused: [{ reject: 'database is locked' }],
    },
  });
  const before = await view.text();
  const loads = (await view.calls('queue_view')).length;
  for (const name of ['Retry', 'Stop watching', 'Pause']) await view.click(name);
  await view.click('Stop this upload');
  await view.click('Stop it');
  assert.equal((await view.calls('cancel_job')).length, 1);
  assert.equal((await view.calls('retry_failed')).length, 1);
  assert.equal((await view.calls('stop_watching')).length, 1);
  assert.equal((await view.calls('queue_view')).length, loads);
  assert.equal(await view.text(), before);
  await view.finish();
});

test('reloads every 2 s and on "queue-changed"; a failed or odd answer keeps or never breaks the list', async () => {
  const first = job(1, { total: 2, waiting: 2 });
  const second = job(2, { total: 1, in_gallery: 1 });
  const view = await openList([first, second]);
  const loads = (await view.calls('queue_view')).length;
  await view.tick(2000);
  assert.equal((await view.calls('queue_view')).length, loads + 1);
  await view.emit('queue-changed');
  assert.equal((await view.calls('queue_view')).length, loads + 2);

  // The job whose confirmation is open disappears: its card goes with it.
  await view.click('Stop this upload');
  await view.answer('queue_view', queue([second]));
  await view.emit('queue-changed');
  assert.equal(await cards(view).count(), 1);
  assert.equal(await stopBoxes(view).count(), 0);

  await view.answer('queue_view', { reject: 'database is locked' });
  await view.tick(2000);
  assert.equal(await cards(view).count(), 1);

  await view.answer('queue_view', { value: { jobs: [{ id: 9, event_name: 'Odd', quality: 'hd' }, null, 'x'], paused: 'yes' } });
  await view.tick(2000);
  assert.deepEqual(await cardFacts(cards(view).nth(0)), {
    title: 'Odd',
    subtitle: '· HD',
    percent: '100',
    label: 'Odd: 100% done',
    width: '100%',
    warn: false,
    counts: '0 in the gallery · finished',
    actions: [],
  });
  await view.answer('queue_view', { value: 'not an overview' });
  await view.tick(2000);
  assert.equal(await cards(view).count(), 1, 'an answer that is no overview keeps the list');
  await view.answer('queue_view', queue([]));
  await view.tick(2000);
  assert.match(await view.text(), /Nothing yet\. Add a folder and the photos go up in the background; you can close this window\./);
  await view.finish();
});

test('a job that finishes or meets a storage hold reads the events and the storage figures again', async () => {
  const sending = job(1, { total: 4, in_gallery: 2, waiting: 2 });
  const cases = [
    { name: 'finished', next: job(1, { total: 4, in_gallery: 4 }), reads: 1 },
    { name: 'storage hold', next: job(1, { total: 4, in_gallery: 2, waiting: 1, photos_held: 1 }), reads: 1 },
    { name: 'one more sent', next: job(1, { total: 4, in_gallery: 3, waiting: 1 }), reads: 0 },
  ];
  for (const { name, next, reads } of cases) {
    const view = await openList([sending]);
    const before = [(await view.calls('list_events')).length, (await view.calls('photo_storage')).length];
    await view.answer('queue_view', queue([next]));
    await view.emit('queue-changed');
    const after = [(await view.calls('list_events')).length, (await view.calls('photo_storage')).length];
    assert.deepEqual(after, [before[0] + reads, before[1] + reads], name);
    await view.finish();
  }
});

test('"queue-changed" in a burst: one reload in flight and one more after it', async () => {
  const view = await openList([job(1, { total: 9, waiting: 9 })]);
  const loads = (await view.calls('queue_view')).length;
  await view.answer('queue_view', { hold: true });
  for (let i = 0; i < 5; i += 1) await view.emit('queue-changed');
  assert.equal((await view.calls('queue_view')).length, loads + 1);
  await view.settle('queue_view', queue([job(1, { total: 9, in_gallery: 5, waiting: 4 })]));
  assert.equal((await view.calls('queue_view')).length, loads + 2);
  await view.settle('queue_view', queue([job(1, { total: 9, in_gallery: 6, waiting: 3 })]));
  assert.equal((await view.calls('queue_view')).length, loads + 2);
  assert.match(await cards(view).first().innerText(), /6 in the gallery · 3 to go/);
  await view.finish();
});

test('the 2-second reload pauses while the page is hidden; one reload when it shows again', async () => {
  const view = await openList([job(1, { total: 9, waiting: 9 })]);
  const setShown = (shown) =>
    view.page.evaluate((visible) => {
      Object.defineProperty(document, 'visibilityState', { value: visible ? 'visible' : 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    }, shown);
  const loads = (await view.calls('queue_view')).length;
  await setShown(false);
  await view.tick(10_000);
  assert.equal((await view.calls('queue_view')).length, loads);
  await setShown(true);
  await view.flush();
  assert.equal((await view.calls('queue_view')).length, loads + 1);
  await view.tick(2000);
  assert.equal((await view.calls('queue_view')).length, loads + 2);
  await view.finish();
});

test('ten unchanged reloads change nothing in the page', async () => {
  const view = await openList(
    [
      job(4, { sub_event_name: 'Reception', total: 812, in_gallery: 395, skipped: 12, waiting: 405, watching: true }),
      job(3, { event_name: 'City Marathon 2024', quality: 'original', total: 1500, in_gallery: 1500, originals_done: 1020, originals_left: 480 }),
      job(2, { event_name: 'Lena turns 40', quality: 'hd', total: 240, in_gallery: 120, photos_held: 118, unsupported: 2 }),
      job(1, { event_name: 'Team Offsite', total: 64, in_gallery: 58, failed: 3, skipped: 2, unsupported: 1 }),
    ],
    { paused: true, answers: { job_details: [{ value: [{ name: 'a.jpg', path: '/p/a.jpg', kind: 'failed', reason: 'Quorilo answered 500' }] }] } },
  );
  await cards(view).first().getByRole('button', { name: 'Stop this upload' }).click();
  await cards(view).last().getByRole('button', { name: 'Details' }).click();
  await view.flush();
  assert.equal(await stopBoxes(view).count(), 1);
  assert.match(await view.page.locator('.details').innerText(), /a\.jpg/);
  await view.page.evaluate(() => {
    window.changes = 0;
    new MutationObserver((records) => {
      window.changes += records.length;
    }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  const loads = (await view.calls('queue_view')).length;
  await view.tick(20_000);
  assert.equal((await view.calls('queue_view')).length, loads + 10);
  assert.equal(await view.page.evaluate(() => window.changes), 0);
  await view.finish();
});

for (const colorScheme of ['light', 'dark']) {
  test(`screenshot: a busy upload list (${colorScheme})`, async () => {
    const jobs = [
      job(14, { sub_event_name: 'Reception', source: 'Reception', total: 812, in_gallery: 395, skipped: 12, waiting: 405, watching: true }),
      job(13, { event_name: 'City Marathon 2024', source: '1500 picked files', quality: 'original', total: 1500, in_gallery: 1500, originals_done: 1020, originals_left: 480 }),
      job(12, { event_name: 'Lena turns 40', source: 'Party', quality: 'hd', total: 240, in_gallery: 120, photos_held: 118, originals_held: 0, unsupported: 2 }),
      job(11, { event_name: 'Team Offsite', source: 'Day 1', total: 64, in_gallery: 58, failed: 3, skipped: 2, unsupported: 1 }),
    ];
    const wedding = { id: 'ev-1', name: "Ana & Luis' Wedding", photo_count: 407, originals_ok: false, is_group: false, sub_events_allowed: true, sub_events: [{ id: 's1', name: 'Reception' }], plans_url: '', members: [] };
    const view = await openList(jobs, { colorScheme, answers: { list_events: [{ value: [wedding] }] } });
    await cards(view).nth(0).getByRole('button', { name: 'Stop this upload' }).click();
    await view.flush();
    await view.page.locator('section.queue').scrollIntoViewIfNeeded();
    await view.screenshot(`upload-list-${colorScheme}`);
    await view.finish();
  });
}
