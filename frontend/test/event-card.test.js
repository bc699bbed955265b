import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { SIGNED_IN, startSuite } from '../testing/harness.js';

const GB = 1024 ** 3;

function members(count) {
  const names = ['Ana Costa', 'Luis Moreno', 'Sofia Costa', 'Ravi Nair', 'Mei Lin', 'Tomás Ruiz', 'Oluwaseun Ade', 'Ingrid Holm'];
  return names.slice(0, count).map((name, index) => ({ id: `m${index + 1}`, name }));
}

function event(id, name, fields = {}) {
  return {
    id,
    name,
    photo_count: 0,
    originals_ok: false,
    is_group: false,
    sub_events_allowed: false,
    sub_events: [],
    plans_url: 'https://quorilo.com/subscription/plan',
    members: [],
    ...fields,
  };
}

const WEDDING = event('ev-wedding', "Ana & Luis' Wedding", {
  photo_count: 214,
  originals_ok: true,
  is_group: true,
  sub_events_allowed: true,
  sub_events: [
    { id: 'sub-ceremony', name: 'Ceremony' },
    { id: 'sub-reception', name: 'Reception' },
  ],
  members: members(3),
});
const MARATHON = event('ev-marathon', 'City Marathon 2024', {
  photo_count: 1312,
  plans_url: 'https://quorilo.com/subscription/plan?from=uploader',
});
const BIRTHDAY = event('ev-birthday', 'Lena turns 40', { originals_ok: true });

function folderScan(fields = {}) {
  return { files: ['/photos/a.jpg', '/photos/b.jpg'], unsupported: [], bytes: 3 * GB, source: 'Wedding', folder: '/photos', ...fields };
}

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite.close());

async function openCard(answers = {}, options = {}) {
  const view = await suite.open({
    answers: { list_events: [{ value: [WEDDING, MARATHON, BIRTHDAY] }], photo_storage: [{ value: [100 * GB, 20 * GB] }], ...answers },
    ...options,
  });
  // The main view starts a frame after the status has answered.
  for (let frame = 0; frame < 10 && (await view.calls('list_events')).length === 0; frame += 1) await view.flush();
  await view.flush();
  return view;
}

async function chooseEvent(view, id) {
  await view.page.selectOption('#event', id);
  await view.flush();
}

// Picks a folder through the dialog and waits for the scan's answer.
async function addFolder(view, scan = folderScan()) {
  await view.answer('plugin:dialog|open', { value: scan.folder ?? '/photos' });
  await view.answer('scan_photos', { value: scan });
  await view.click('Add a folder');
}

const card = (view) => view.page.locator('section.card').filter({ has: view.page.locator('#event') });
const confirmBox = (view) => view.page.getByRole('dialog', { name: 'Confirm the upload' });
const optionTexts = (view, selector) => view.page.locator(`${selector} option`).allInnerTexts();

const addButtons = async (view) => ({
  folder: await view.page.getByRole('button', { name: 'Add a folder' }).isDisabled(),
  photos: await view.page.getByRole('button', { name: 'Add photos' }).isDisabled(),
});
const lastCall = async (view, cmd) => (await view.calls(cmd)).at(-1);
const notice = (view) => card(view).locator('.ok').allInnerTexts();
const errorLine = (view) => card(view).locator('.error').allInnerTexts();

test('an account with no events: the hint once the load has ended, both add buttons disabled, an open request waits', async () => {
  const view = await openCard({
    list_events: [{ hold: true }, { value: [] }],
    take_open_request: [{ value: null }, { value: 'ev-birthday' }],
  });
  assert.doesNotMatch(await view.text(), /No events yet/);
  assert.equal(await view.page.getByRole('button', { name: 'Refreshing…' }).isDisabled(), true);
  await view.settle('list_events', { value: [] });
  assert.match(await view.text(), /No events yet\. Create one on quorilo\.com, then come back here\./);
  assert.deepEqual(await optionTexts(view, '#event'), []);
  assert.deepEqual(await addButtons(view), { folder: true, photos: true });

  await view.emit('open-event', 'ev-birthday');
  assert.equal((await view.calls('list_events')).length, 2, 'an open request reloads the list first');
  assert.deepEqual(await notice(view), [], 'the request waits while the list is empty');

  await view.answer('list_events', { value: [WEDDING, BIRTHDAY] });
  await view.click('Refresh');
  assert.equal(await view.page.inputValue('#event'), 'ev-birthday');
  assert.deepEqual(await notice(view), ['Lena turns 40 is chosen. Choose the quality, then add a folder.']);
  assert.deepEqual(await addButtons(view), { folder: false, photos: false });
  await view.finish();
});

test('the selected event vanishing from a refreshed list selects the first, with who-can-see reset', async () => {
  const OTHER_GROUP = event('ev-team', 'Team Offsite', { is_group: true, members: members(2) });
  const view = await openCard({ list_events: [{ value: [MARATHON, WEDDING] }] });
  assert.equal(await view.page.inputValue('#event'), 'ev-marathon', 'the first event is chosen at start');
  await chooseEvent(view, 'ev-wedding');
  await view.page.getByLabel('Only people I choose').check();
  await view.page.getByLabel('Sofia Costa').check();
  assert.match(await view.text(), /Sharing with 1 person\./);

  await view.answer('list_events', { value: [OTHER_GROUP, MARATHON] });
  await view.click('Refresh');
  assert.equal(await view.page.inputValue('#event'), 'ev-team');
  assert.equal(await view.page.getByLabel('Everyone in the group').isChecked(), true);
  await view.page.getByLabel('Only people I choose').check();
  assert.match(await view.text(), /Nobody picked yet: only you will see them\./);

  await view.answer('list_events', { value: [] });
  await view.click('Refresh');
  assert.equal(await view.page.inputValue('#event'), '');
  assert.deepEqual(await addButtons(view), { folder: true, photos: true });
  assert.equal(await view.page.getByText('Who can see').count(), 0);
  await view.finish();
});

test('"open-event": an event in the list is chosen and closes the confirmation; one not in it is named', async () => {
  const view = await openCard({ take_open_request: [{ value: null }, { value: 'ev-birthday' }, { value: 'ev-gone' }] });
  await addFolder(view);
  assert.equal(await confirmBox(view).count(), 1);

  await view.emit('open-event', 'ev-birthday');
  assert.equal(await view.page.inputValue('#event'), 'ev-birthday');
  assert.equal(await confirmBox(view).count(), 0);
  assert.deepEqual(await notice(view), ['Lena turns 40 is chosen. Choose the quality, then add a folder.']);

  await view.emit('open-event', 'ev-gone');
  assert.equal(await view.page.inputValue('#event'), 'ev-birthday');
  assert.deepEqual(await notice(view), [
    "That event isn't in this account's list: check you're signed in to the right account, or click Refresh.",
  ]);
  assert.equal((await view.calls('list_events')).length, 3);
  await view.finish();
});

test('an open request taken before the list has loaded is applied when it arrives', async () => {
  const view = await openCard({ take_open_request: [{ value: 'ev-marathon' }], list_events: [{ hold: true }, { value: [] }] });
  assert.deepEqual(await notice(view), []);
  await view.settle('list_events', { value: [WEDDING, MARATHON] });
  assert.equal(await view.page.inputValue('#event'), 'ev-marathon');
  assert.deepEqual(await notice(view), ['City Marathon 2024 is chosen. Choose the quality, then add a folder.']);
  assert.equal((await view.calls('take_open_request')).length, 1);
  await view.finish();
});

test('an event from a link waits for an event list, also through a main view made again', async () => {
  const offline = { ...SIGNED_IN, name: null, email: null, user_id: null };
  const view = await openCard({
    status: [{ value: offline }, { value: SIGNED_IN }],
    take_open_request: [{ value: 'ev-marathon' }, { value: null }],
    list_events: [{ reject: "couldn't reach Quorilo" }, { value: [WEDDING, MARATHON] }],
  });
  assert.deepEqual(await notice(view), []);
  // The account becomes known: the main view is made afresh for its id.
  await view.tick(10_000);
  await view.flush();
  assert.equal(await view.page.inputValue('#event'), 'ev-marathon');
  assert.deepEqual(await notice(view), ['City Marathon 2024 is chosen. Choose the quality, then add a folder.']);
  assert.equal((await view.calls('take_open_request')).length, 1);
  await view.finish();
});

test('members: a search box from 7 members, case-blind and trimmed; hidden ticks still count', async () => {
  const six = event('ev-six', 'Six', { is_group: true, members: members(6) });
  const seven = event('ev-seven', 'Seven', { is_group: true, members: members(7) });
  const view = await openCard({ list_events: [{ value: [six, seven] }] });
  assert.match(await view.text(), /All 7 members, as soon as the upload finishes/);
  await view.page.getByLabel('Only people I choose').check();
  await view.flush();
  assert.equal(await view.page.getByLabel('Search members').count(), 0);
  assert.equal(await view.page.locator('.member-list .check').count(), 6);

  await chooseEvent(view, 'ev-seven');
  await view.page.getByLabel('Only people I choose').check();
  await view.flush();
  await view.page.getByLabel('Luis Moreno').check();
  await view.page.getByLabel('Search members').fill('  COSTA ');
  await view.flush();
  assert.deepEqual(await view.page.locator('.member-list .check').allInnerTexts(), ['Ana Costa', 'Sofia Costa']);
  await view.page.getByLabel('Sofia Costa').check();
  await view.flush();
  assert.match(await view.text(), /You always see your own photos\. Sharing with 2 people\./);

  await addFolder(view);
  await view.click('Start upload');
  const args = (await lastCall(view, 'add_photos')).args;
  assert.equal(args.visibility, 'restricted');
  assert.deepEqual(args.audienceIds, ['m2', 'm3'], 'in the order they were ticked');
  await view.finish();
});

test('members who left the event at a refresh are no longer chosen', async () => {
  const view = await openCard({ add_photos: [{ value: 2 }] });
  await view.page.getByLabel('Only people I choose').check();
  await view.page.getByLabel('Luis Moreno').check();
  await view.page.getByLabel('Sofia Costa').check();
  await view.flush();
  assert.match(await view.text(), /Sharing with 2 people\./);

  const withoutLuis = { ...WEDDING, members: WEDDING.members.filter((member) => member.name !== 'Luis Moreno') };
  await view.answer('list_events', { value: [withoutLuis, MARATHON, BIRTHDAY] });
  await view.click('Refresh');
  assert.match(await view.text(), /Sharing with 1 person\./);
  await addFolder(view);
  await view.click('Start upload');
  assert.deepEqual((await lastCall(view, 'add_photos')).args.audienceIds, ['m3']);
  await view.finish();
});

test('chosen members are not sent once another audience is chosen', async () => {
  const cases = [
    { choice: 'Everyone in the group', visibility: null },
    { choice: 'Only people in the photos', visibility: 'faces' },
  ];
  for (const { choice, visibility } of cases) {
    const view = await openCard({ add_photos: [{ value: 2 }] });
    await view.page.getByLabel('Only people I choose').check();
    await view.page.getByLabel('Ana Costa').check();
    await view.page.getByLabel(choice).check();
    await view.flush();
    await addFolder(view);
    await view.click('Start upload');
    const { args } = await lastCall(view, 'add_photos');
    assert.deepEqual([args.visibility, args.audienceIds], [visibility, []], choice);
    await view.finish();
  }
});

test('"Only people I choose" with nobody ticked sends a restricted, empty audience: "Only you"', async () => {
  const view = await openCard({ add_photos: [{ value: 2 }] });
  await view.page.getByLabel('Only people I choose').check();
  await addFolder(view);
  assert.equal(
    await confirmBox(view).locator('.small.muted').first().innerText(),
    'From "Wedding" · 3 GB · Standard · Only you · Unsorted',
  );
  await view.click('Start upload');
  assert.deepEqual((await lastCall(view, 'add_photos')).args, {
    eventId: 'ev-wedding',
    eventName: "Ana & Luis' Wedding",
    quality: 'standard',
    files: ['/photos/a.jpg', '/photos/b.jpg'],
    unsupported: [],
    source: 'Wedding',
    watchFolder: null,
    subEventId: null,
    subEventName: null,
    visibility: 'restricted',
    audienceIds: [],
  });
  assert.deepEqual(await notice(view), ["2 photos added to the queue for Ana & Luis' Wedding."]);
  await view.finish();
});

test('the locked Original: for the locked account type, for others, and before the storage figures', async () => {
  const cases = [
    { accountType: 'photographer', storage: [{ value: [0, 0] }], locked: true },
    { accountType: 'personal', storage: [{ value: [0, 0] }], locked: false },
    { accountType: 'photographer', storage: [{ hold: true }], locked: false },
    { accountType: 'photographer', storage: [{ reject: 'couldn\'t reach Quorilo' }], locked: false },
  ];
  for (const { accountType, storage, locked } of cases) {
    const view = await openCard({
      status: [{ value: { ...SIGNED_IN, account_type: accountType } }],
      list_events: [{ value: [BIRTHDAY] }],
      photo_storage: storage,
    });
    const quality = view.page.getByRole('radiogroup', { name: 'Quality' });
    const label = `${accountType}, ${JSON.stringify(storage)}`;
    assert.deepEqual(await quality.innerText().then((t) => t.split('\n')), locked ? ['Standard', 'HD', '🔒 Original'] : ['Standard', 'HD'], label);
    const lockedButton = quality.getByRole('radio', { name: 'Original' });
    assert.equal(await lockedButton.count(), locked ? 1 : 0, label);
    const originalsBox = view.page.locator('.locked').filter({ hasText: 'Originals' });
    assert.equal(await originalsBox.count(), locked ? 1 : 0, label);
    if (locked) {
      assert.equal(await lockedButton.isDisabled(), true);
      assert.equal(await lockedButton.getAttribute('aria-checked'), 'false');
      assert.equal(await lockedButton.getAttribute('title'), 'Originals come with the Brisane and Corvelle plans');
      assert.match(await view.text(), /Originals \(your JPEGs exactly as exported, for clients to download\) need the Brisane or Corvelle plan, which bring photo storage\./);
      await view.screenshot('event-choice-locked-light');
      await originalsBox.getByRole('button', { name: 'See plans' }).click();
      await view.flush();
      assert.equal((await lastCall(view, 'plugin:opener|open_url')).args.url, BIRTHDAY.plans_url);
    }
    await view.finish();
  }
});

test('Original falls back to Standard for an event without originals and comes back with one', async () => {
  const view = await openCard({ add_photos: [{ value: 2 }] });
  await view.page.getByRole('radio', { name: 'Original' }).click();
  await view.flush();
  assert.match(await view.text(), /80 GB of photo storage left\./);
  await chooseEvent(view, 'ev-marathon');
  assert.equal(await view.page.getByRole('radio', { name: 'Standard' }).getAttribute('aria-checked'), 'true');
  assert.equal(await view.page.getByRole('radio', { name: 'Original' }).count(), 0);
  await addFolder(view);
  await view.click('Start upload');
  assert.equal((await lastCall(view, 'add_photos')).args.quality, 'standard');
  await chooseEvent(view, 'ev-wedding');
  assert.equal(await view.page.getByRole('radio', { name: 'Original' }).getAttribute('aria-checked'), 'true');
  assert.match(await view.page.locator('.segmented .on').innerText(), /Original/);
  await view.finish();
});

test('a folder with only a HEIC file: the error line, or with watching the box with Start upload', async () => {
  const heicOnly = folderScan({ files: [], unsupported: ['/photos/a.heic'], bytes: 0 });
  const view = await openCard({ add_photos: [{ value: 0 }] });
  await addFolder(view, heicOnly);
  assert.deepEqual(await errorLine(view), [
    "No JPEG or PNG photos there: 1 other photo file (HEIC, RAW and so on), which the app can't send yet.",
  ]);
  assert.equal(await confirmBox(view).count(), 0);
  assert.equal(await card(view).locator('p.error').evaluate((line) => getComputedStyle(line).color), 'rgb(185, 28, 28)');

  await view.page.getByLabel(/Keep uploading new photos from this folder/).check();
  await addFolder(view, heicOnly);
  assert.deepEqual(await errorLine(view), []);
  const box = confirmBox(view);
  assert.equal(await box.locator('.confirm-title').innerText(), "Add 0 photos to Ana & Luis' Wedding?");
  assert.match(await box.innerText(), /1 other photo file \(HEIC, RAW and so on\) can't be sent yet; it's listed in the upload's details\./);
  assert.match(await box.innerText(), /Then keeps watching the folder for new photos\./);
  const start = view.page.getByRole('button', { name: 'Start upload' });
  assert.equal(await start.isDisabled(), false);

  await view.page.getByLabel(/Keep uploading new photos from this folder/).uncheck();
  await view.flush();
  assert.equal(await start.isDisabled(), true);
  assert.doesNotMatch(await box.innerText(), /keeps watching/);
  await view.page.getByLabel(/Keep uploading new photos from this folder/).check();
  await view.flush();
  await view.click('Start upload');
  const args = (await lastCall(view, 'add_photos')).args;
  assert.equal(args.watchFolder, '/photos');
  assert.deepEqual(args.unsupported, ['/photos/a.heic']);
  assert.deepEqual(await notice(view), ["0 photos queued for Ana & Luis' Wedding. New photos saved in that folder will follow."]);
  await view.finish();
});

test('a pick with no photos at all, and several unsupported files', async () => {
  const view = await openCard();
  await addFolder(view, folderScan({ files: [], unsupported: [] }));
  assert.deepEqual(await errorLine(view), ['No photos found there.']);
  await addFolder(view, folderScan({ files: [], unsupported: ['/p/a.cr2', '/p/b.nef', '/p/c.heic'] }));
  assert.deepEqual(await errorLine(view), [
    "No JPEG or PNG photos there: 3 other photo files (HEIC, RAW and so on), which the app can't send yet.",
  ]);
  await view.finish();
});

test('1,500 picked files: grouped digits in the box title, plain in the success line', async () => {
  const paths = Array.from({ length: 1500 }, (_, index) => `/cards/IMG_${index}.JPG`);
  const view = await openCard({
    'plugin:dialog|open': [{ value: paths }],
    scan_photos: [{ value: { files: paths, unsupported: ['/cards/x.heic', '/cards/y.heic'], bytes: 12 * GB, source: '1500 picked files', folder: null } }],
    add_photos: [{ value: 1500 }],
  });
  await chooseEvent(view, 'ev-marathon');
  await view.click('Add photos');
  const dialog = await lastCall(view, 'plugin:dialog|open');
  assert.deepEqual(dialog.args.options, {
    multiple: true,
    title: 'Choose photos',
    filters: [{ name: 'Photos', extensions: ['jpg', 'jpeg', 'png', 'heic', 'heif', 'tif', 'tiff', 'webp', 'dng', 'cr2', 'cr3', 'nef', 'arw', 'raf', 'orf', 'rw2'] }],
  });
  assert.equal((await lastCall(view, 'scan_photos')).args.paths.length, 1500);
  const box = confirmBox(view);
  assert.equal(await box.locator('.confirm-title').innerText(), 'Add 1,500 photos to City Marathon 2024?');
  assert.equal(await box.locator('.small.muted').first().innerText(), 'From 1500 picked files · 12 GB · Standard');
  assert.match(await box.innerText(), /2 other photo files \(HEIC, RAW and so on\) can't be sent yet; they're listed in the upload's details\./);
  const queueLoads = (await view.calls('queue_view')).length;
  await view.click('Start upload');
  assert.deepEqual(await notice(view), ['1500 photos added to the queue for City Marathon 2024.']);
  assert.equal(await confirmBox(view).count(), 0);
  assert.equal((await view.calls('queue_view')).length, queueLoads + 1, 'the queue is reloaded after the start');
  await view.finish();
});

test('originals that need more than the storage left warn; exactly as much gives the plain line', async () => {
  const view = await openCard({ photo_storage: [{ value: [10 * GB, 4 * GB] }] });
  await view.page.getByRole('radio', { name: 'Original' }).click();
  await addFolder(view, folderScan({ bytes: 6 * GB + 1 }));
  const warning = confirmBox(view).locator('.warn-text');
  assert.equal(
    await warning.innerText(),
    'Originals need about 6 GB, more than the 6 GB of photo storage left: the photos that fit go up; the rest wait, with their originals, until you free up space or upgrade.',
  );
  await view.click('Cancel');
  await addFolder(view, folderScan({ bytes: 6 * GB }));
  assert.equal(await confirmBox(view).locator('.warn-text').count(), 0);
  assert.match(await confirmBox(view).innerText(), /Originals need about 6 GB; 6 GB of photo storage left\./);
  assert.match(await confirmBox(view).innerText(), /From "Wedding" · 6 GB · Original · Everyone in the group · Unsorted/);
  await view.finish();
});

test('sub-events: a new one is created and chosen; a chosen one the next event lacks falls back to Unsorted', async () => {
  const view = await openCard({
    create_sub_event: [{ reject: 'The server answered 500 Internal Server Error' }, { value: { id: 'sub-haldi', name: 'Haldi' } }],
  });
  await view.page.selectOption('#subevent', 'sub-reception');
  await view.flush();
  await addFolder(view);
  assert.match(await confirmBox(view).locator('.confirm-title').innerText(), /· Reception\?$/);
  await view.click('Cancel');

  await view.page.selectOption('#subevent', '__new');
  await view.flush();
  const box = view.page.getByLabel('New sub-event name');
  assert.equal(await box.evaluate((input) => input === document.activeElement), true, 'the name box takes the focus');
  assert.equal(await box.getAttribute('maxlength'), '40');
  assert.equal(await view.page.getByRole('button', { name: 'Add', exact: true }).isDisabled(), true);
  assert.deepEqual(await addButtons(view), { folder: true, photos: true });
  assert.match(await view.text(), /Add the new sub-event first \(or choose another\), then add photos\./);

  const withHaldi = { ...WEDDING, sub_events: [...WEDDING.sub_events, { id: 'sub-haldi', name: 'Haldi' }] };
  await view.answer('list_events', { value: [withHaldi, MARATHON, BIRTHDAY] });
  await box.fill('  Haldi ');
  await box.press('Enter');
  await view.flush();
  assert.deepEqual(await errorLine(view), ['The server answered 500 Internal Server Error']);
  assert.equal(await box.inputValue(), '  Haldi ', 'a failure keeps the typed name');
  await view.click('Add');
  assert.deepEqual((await lastCall(view, 'create_sub_event')).args, { eventId: 'ev-wedding', name: 'Haldi' });
  assert.equal(await view.page.inputValue('#subevent'), 'sub-haldi');
  assert.deepEqual(await errorLine(view), []);
  assert.deepEqual(await optionTexts(view, '#subevent'), ['Not sure (Unsorted)', 'Ceremony', 'Reception', 'Haldi', 'New sub-event…']);
  assert.equal((await view.calls('list_events')).length, 2, 'the list is reloaded after the creation');

  await chooseEvent(view, 'ev-birthday');
  assert.equal(await view.page.locator('#subevent').count(), 0);
  assert.match(await view.text(), /Sub-events need the Tollivar plan\. Photos go to Unsorted\./);
  await chooseEvent(view, 'ev-wedding');
  assert.equal(await view.page.inputValue('#subevent'), '', 'the chosen sub-event fell back to Unsorted');
  await view.finish();
});

test('bad answers never break the card: a cancelled or failed dialog, a failed scan or start, odd answers', async () => {
  const view = await openCard({
    'plugin:dialog|open': [{ value: null }, { reject: 'dialog failed' }, { value: '/photos' }],
    scan_photos: [{ reject: 'the walk was cancelled' }, { value: { files: ['/photos/a.jpg'] } }],
    add_photos: [{ reject: 'Not signed in yet: wait a moment and try again.' }, { value: 'one' }],
  });
  await view.click('Add a folder');
  await view.click('Add a folder');
  assert.deepEqual(await errorLine(view), []);
  assert.equal((await view.calls('scan_photos')).length, 0);
  assert.equal(await view.page.getByRole('button', { name: 'Add a folder' }).isDisabled(), false);

  await view.click('Add a folder');
  assert.deepEqual(await errorLine(view), ['the walk was cancelled']);
  await view.click('Add a folder');
  assert.equal(await confirmBox(view).locator('.confirm-title').innerText(), "Add 1 photo to Ana & Luis' Wedding?");
  assert.match(await confirmBox(view).innerText(), /From\s+· 0 GB · Standard/);

  await view.click('Start upload');
  assert.deepEqual(await errorLine(view), ['Not signed in yet: wait a moment and try again.']);
  assert.equal(await confirmBox(view).count(), 1, 'a failed start keeps the box with the same scan');
  await view.click('Start upload');
  assert.deepEqual(await notice(view), ["1 photo added to the queue for Ana & Luis' Wedding."]);
  assert.equal((await view.calls('add_photos')).length, 2);
  await view.finish();
});

test('the focus of the window reloads the events and the storage figures; the queue timer does not', async () => {
  const view = await openCard({ list_events: [{ value: [WEDDING] }, { reject: 'couldn\'t reach Quorilo' }, { value: [WEDDING, MARATHON] }] });
  await view.tick(4000);
  assert.equal((await view.calls('list_events')).length, 1);
  await view.page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await view.flush();
  assert.deepEqual(await errorLine(view), ["couldn't reach Quorilo"]);
  assert.equal((await view.calls('photo_storage')).length, 2);
  await view.click('Refresh');
  assert.deepEqual(await errorLine(view), []);
  assert.equal((await optionTexts(view, '#event')).length, 2);
  await view.finish();
});

test("the events read again at the window's focus leave the error of a pick on screen", async () => {
  const cases = [
    { scan: { value: folderScan({ files: [], unsupported: [] }) }, error: 'No photos found there.' },
    {
      scan: { value: folderScan({ files: [], unsupported: ['/photos/a.heic'] }) },
      error: "No JPEG or PNG photos there: 1 other photo file (HEIC, RAW and so on), which the app can't send yet.",
    },
    { scan: { reject: 'Couldn\'t read the folder' }, error: "Couldn't read the folder" },
  ];
  for (const { scan, error } of cases) {
    const view = await openCard({ 'plugin:dialog|open': [{ value: '/photos' }], scan_photos: [scan] });
    await view.click('Add a folder');
    // The file dialog hands the window's focus back when it closes.
    await view.page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await view.flush();
    assert.equal((await view.calls('list_events')).length, 2);
    assert.deepEqual(await errorLine(view), [error]);
    await view.finish();
  }
});

test('"Add photos" asks about face consent again before its dialog: a card closed with "Not now" comes back', async () => {
  const view = await openCard({
    status: [{ value: { ...SIGNED_IN, face_consent: null } }],
    'plugin:dialog|open': [{ value: null }],
  });
  const faceCard = view.page.getByRole('region', { name: 'Recognize faces in your photos?' });
  assert.equal(await faceCard.count(), 1);
  await view.click('Not now');
  assert.equal(await faceCard.count(), 0);
  await view.click('Add photos');
  assert.equal(await faceCard.count(), 1);
  const calls = (await view.calls()).map((call) => call.cmd);
  assert.ok(calls.lastIndexOf('status') < calls.lastIndexOf('plugin:dialog|open'), 'the status is asked before the dialog opens');
  assert.deepEqual(await errorLine(view), []);
  await view.finish();
});

test('at 440 × 520 what an add opens is in view when the face card comes back, before or after it', async (t) => {
  const inView = (locator) =>
    locator.evaluate((element) => {
      const box = element.getBoundingClientRect();
      return box.top >= 0 && box.bottom <= window.innerHeight;
    });
  const cases = [
    { name: 'the box, consent answered first', scan: folderScan(), holdConsent: false },
    { name: 'the box, consent answered after the scan', scan: folderScan(), holdConsent: true },
    { name: 'an error, consent answered after the scan', scan: folderScan({ files: [] }), holdConsent: true },
  ];
  for (const { name, scan, holdConsent } of cases) {
    await t.test(name, async () => {
      const view = await openCard({ status: [{ value: { ...SIGNED_IN, face_consent: null } }] });
      await view.page.setViewportSize({ width: 440, height: 520 });
      await view.click('Not now');
      if (holdConsent) await view.answer('status', { hold: true });
      await addFolder(view, scan);
      if (holdConsent) await view.settle('status', { value: { ...SIGNED_IN, face_consent: null } });
      assert.equal(await view.page.getByRole('region', { name: 'Recognize faces in your photos?' }).count(), 1);
      if (scan.files.length > 0) {
        assert.equal(await inView(confirmBox(view)), true);
        assert.equal(await confirmBox(view).evaluate((element) => element === document.activeElement), true);
      } else {
        assert.equal(await inView(card(view).locator('.error')), true);
      }
      await view.finish();
    });
  }
});

test('at 440 × 520 what an add opens comes into view from "Add a folder" at the bottom of the window', async (t) => {
  const cases = [
    { name: 'the box', scan: folderScan(), opened: confirmBox },
    { name: 'an error', scan: folderScan({ files: [] }), opened: (view) => card(view).locator('.error') },
  ];
  for (const { name, scan, opened } of cases) {
    await t.test(name, async () => {
      const view = await openCard();
      await view.page.setViewportSize({ width: 440, height: 520 });
      await view.flush();
      // Where a person clicks it after scrolling down to it: the click itself
      // does not scroll the page.
      const button = view.page.getByRole('button', { name: 'Add a folder' });
      const bottom = await button.evaluate((element) => {
        element.scrollIntoView({ block: 'end' });
        return element.getBoundingClientRect().bottom - window.innerHeight;
      });
      assert.ok(Math.abs(bottom) < 1, `the button ends ${bottom} px from the window's bottom`);
      await addFolder(view, scan);
      const box = await opened(view).evaluate((element) => {
        const { top, bottom } = element.getBoundingClientRect();
        return { top, bottom, height: window.innerHeight };
      });
      assert.ok(box.top >= 0 && box.bottom <= box.height, JSON.stringify(box));
      await view.finish();
    });
  }
});

for (const colorScheme of ['light', 'dark']) {
  test(`screenshot: the event choice with a group event, chosen members and the confirmation (${colorScheme})`, async () => {
    const view = await openCard({ status: [{ value: { ...SIGNED_IN, account_type: 'photographer' } }] }, { colorScheme });
    await view.page.getByLabel('Only people I choose').check();
    await view.page.getByLabel('Ana Costa').check();
    await view.page.getByLabel('Sofia Costa').check();
    await view.page.selectOption('#subevent', 'sub-ceremony');
    await view.page.getByRole('radio', { name: 'Original' }).click();
    await view.page.getByLabel(/Keep uploading new photos from this folder/).check();
    await addFolder(view, folderScan({ unsupported: ['/photos/c.heic'] }));
    await view.screenshot(`event-choice-${colorScheme}`);
    await view.finish();
  });
}
