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
  return suite.open({
    answers: { list_events: [{ value: [WEDDING, MARATHON, BIRTHDAY] }], photo_storage: [{ value: [100 * GB, 20 * GB] }], ...answers },
    ...options,
  });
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

test('smoke: the event card renders', async () => {
  const view = await openCard();
  assert.deepEqual(await optionTexts(view, '#event'), [
    "Ana & Luis' Wedding · Group (214)",
    'City Marathon 2024 (1312)',
    'Lena turns 40 (0)',
  ]);
  await view.screenshot('smoke');
  await view.finish();
});
