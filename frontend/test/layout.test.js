import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { SIGNED_IN, SIGNED_OUT, startSuite } from '../testing/harness.js';

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite.close());

// The window's default size and its smallest.
const SIZES = [
  [520, 680],
  [440, 520],
];

const LONG_ACCOUNT = {
  ...SIGNED_IN,
  name: 'Asha Ramakrishnan-Venkataraman',
  email: 'asha.ramakrishnan.venkataraman@photography-studio.example.com',
};
const LONG_EVENT = {
  id: 'ev-long',
  name: 'Northbridge Regional Business Excellence Awards Ceremony 2025',
  photo_count: 1234,
  originals_ok: false,
  is_group: false,
  sub_events_allowed: true,
  sub_events: [],
  plans_url: 'https://quorilo.com/subscription/plan',
  members: [],
};
// Real events carry names this long; chosen, it must not widen the page.
const LONGEST_EVENT = {
  ...LONG_EVENT,
  id: 'ev-longest',
  name: 'Wedding weekend: ceremony, garden party, speeches and the surprise band at the old boathouse by the lake (Saturday)',
  photo_count: 86,
  is_group: true,
};
const JOB = {
  id: 1,
  event_name: 'Lena turns 40',
  source: 'Party',
  quality: 'standard',
  sub_event_name: null,
  watching: false,
  total: 300,
  in_gallery: 100,
  skipped: 0,
  failed: 181,
  originals_failed: 0,
  photos_held: 0,
  unsupported: 0,
  waiting: 19,
  originals_left: 0,
  originals_held: 0,
  originals_done: 0,
};
const FAILURES = Array.from({ length: 181 }, (_, index) => ({
  name: `IMG_${index}.jpg`,
  path: `/photos/IMG_${index}.jpg`,
  kind: 'failed',
  reason: `The service refused it (${index % 7}).`,
}));
const CODE = { device_code: 'd', user_code: 'WXYZ-1234', verification_url_complete: 'https://quorilo.com/device?code=WXYZ-1234', interval: 5, expires_in: 600 };

const box = (locator) => locator.evaluate((element) => {
  const { top, bottom, left, right, height } = element.getBoundingClientRect();
  return { top, bottom, left, right, height };
});
const shot = (view, name, [width], colorScheme) => view.screenshot(`layout-${name}-${width}-${colorScheme}`);

for (const size of SIZES) {
  const [width, height] = size;
  for (const colorScheme of ['light', 'dark']) {
    test(`the main view at ${width} × ${height}, ${colorScheme}`, async () => {
      const view = await suite.open({
        colorScheme,
        answers: {
          status: [{ value: LONG_ACCOUNT }],
          list_events: [{ value: [LONG_EVENT, LONGEST_EVENT] }],
          queue_view: [{ value: { jobs: [JOB], failures: [], paused: true } }],
          job_details: [{ value: FAILURES }],
        },
      });
      await view.page.setViewportSize({ width, height });
      await view.page.locator('.job').waitFor();
      await view.flush();

      // The header keeps one line for the account, cut with an ellipsis,
      // and Help and Sign out side by side within the window.
      const line = view.page.locator('header p');
      const lineLook = await line.evaluate((element) => ({
        lines: Math.round(element.getBoundingClientRect().height / parseFloat(getComputedStyle(element).lineHeight)),
        cut: element.scrollWidth > element.clientWidth && getComputedStyle(element).textOverflow === 'ellipsis',
      }));
      assert.deepEqual(lineLook, { lines: 1, cut: true });
      const help = await box(view.page.getByRole('button', { name: 'Help' }));
      const signOut = await box(view.page.getByRole('button', { name: 'Sign out', exact: true }));
      assert.equal(signOut.top, help.top);
      assert.ok(help.right < signOut.left && signOut.right <= width, JSON.stringify({ help, signOut }));
      assert.ok((await box(line)).right <= help.left);
      assert.equal(await view.page.evaluate(() => document.documentElement.scrollWidth), width);

      // The event's count stays whole beside its cut name, inside the list's
      // box, and the page never scrolls sideways, whichever event is chosen.
      const pickerLook = () => view.page.locator('.picker').evaluate((element) => {
        const width = (pseudo) => parseFloat(getComputedStyle(element, pseudo).width);
        const name = getComputedStyle(element, '::before');
        const select = element.querySelector('select').getBoundingClientRect();
        const field = element.closest('.field').getBoundingClientRect();
        const page = document.documentElement;
        return {
          name: name.content,
          count: getComputedStyle(element, '::after').content,
          cut: name.textOverflow === 'ellipsis' && name.overflow === 'hidden',
          fits: width('::before') + width('::after') <= select.width + 0.5,
          inside: select.left >= field.left && select.right <= field.right,
          pageWidth: [page.scrollWidth, page.clientWidth],
        };
      });
      const fitting = { cut: true, fits: true, inside: true, pageWidth: [width, width] };
      assert.deepEqual(await pickerLook(), { name: `"${LONG_EVENT.name}"`, count: '"(1234)"', ...fitting });
      await view.page.locator('#event').selectOption(LONGEST_EVENT.id);
      await view.flush();
      assert.deepEqual(await pickerLook(), { name: `"${LONGEST_EVENT.name} · Group"`, count: '"(86)"', ...fitting });

      // The new sub-event's button stands as high as its box, beside it.
      await view.page.locator('#subevent').selectOption({ label: 'New sub-event…' });
      await view.flush();
      const name = await box(view.page.getByRole('textbox', { name: 'New sub-event name' }));
      const add = await box(view.page.getByRole('button', { name: 'Add', exact: true }));
      assert.deepEqual([add.top, add.height], [name.top, name.height]);
      await shot(view, 'event', size, colorScheme);

      // A paused job's bar is drawn muted.
      const fill = await view.page.locator('.progress > div').evaluate((element) => [
        getComputedStyle(element).backgroundColor,
        getComputedStyle(document.querySelector('.muted')).color,
      ]);
      assert.equal(fill[0], fill[1]);
      // Its fill moves at once: an animation re-aimed at every finished file
      // would keep the page drawing for a whole upload.
      assert.equal(await view.page.locator('.progress > div').evaluate((element) => getComputedStyle(element).transitionDuration), '0s');

      // "Copy list" sits right under the scrolling list, not at its end.
      await view.click('Details');
      const list = await box(view.page.locator('.details-list'));
      const copy = view.page.getByRole('button', { name: 'Copy list' });
      assert.equal(await view.page.locator('.details-list').getByRole('button', { name: 'Copy list' }).count(), 0);
      const copyBox = await box(copy);
      assert.ok(list.height <= 320 && copyBox.top >= list.bottom && copyBox.top - list.bottom <= 12, JSON.stringify({ list, copyBox }));
      await copy.scrollIntoViewIfNeeded();
      await shot(view, 'uploads', size, colorScheme);
      await view.finish();
    });

    test(`the sign-in card at ${width} × ${height}, ${colorScheme}`, async () => {
      const view = await suite.open({
        colorScheme,
        answers: {
          status: [{ value: SIGNED_OUT }],
          start_sign_in: [{ value: CODE }],
          poll_sign_in: [{ value: 'pending' }],
          'plugin:opener|open_url': [{ reject: 'no browser' }],
        },
      });
      await view.page.setViewportSize({ width, height });
      await view.click('Connect to Quorilo');
      const card = view.page.locator('.card');
      const before = await box(card);
      assert.ok(before.top >= 0 && before.bottom <= height, JSON.stringify(before));
      await view.click("I've approved it: check now");
      assert.match(await view.text(card), /Not approved yet\. Approve it in the browser, or get a new code\./);
      assert.deepEqual(await box(card), before);
      await shot(view, 'sign-in', size, colorScheme);
      await view.finish();
    });
  }
}
