import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { SIGNED_IN, startSuite } from '../testing/harness.js';

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite.close());

// A group event on a plan without originals: radios, boxes, both drop-downs,
// the quality control with the locked original and the locked notes.
const EVENT = {
  id: 'ev-1',
  name: 'Lena turns 40',
  photo_count: 12,
  originals_ok: true,
  is_group: true,
  sub_events_allowed: true,
  sub_events: [],
  plans_url: 'https://quorilo.com/subscription/plan',
  members: [{ id: 'm1', name: 'Ana Costa' }, { id: 'm2', name: 'Luis Moreno' }],
};

async function openCard(colorScheme) {
  const view = await suite.open({
    colorScheme,
    answers: {
      status: [{ value: { ...SIGNED_IN, account_type: 'photographer' } }],
      photo_storage: [{ value: [0, 0] }],
      list_events: [{ value: [EVENT] }],
      'plugin:autostart|is_enabled': [{ value: false }],
    },
  });
  await view.page.locator('.segmented').waitFor();
  await view.page.getByText('Only people I choose').click();
  await view.page.getByRole('checkbox', { name: 'Ana Costa' }).check();
  await view.flush();
  return view;
}

// WCAG 2.1 contrast ratios measured on the computed styles: a colour of the
// element (text, border, fill) against the background behind it (the
// element's own or its parent's, the first that is not transparent), with
// the opacity of the element and its ancestors applied.
const measure = (view, cases) =>
  view.page.evaluate((cases) => {
    const rgba = (text) => {
      const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
      return [r, g, b, a];
    };
    const backgroundBehind = (element) => {
      for (let e = element; e; e = e.parentElement) {
        const [r, g, b, a] = rgba(getComputedStyle(e).backgroundColor);
        if (a > 0) return [r, g, b];
      }
      return [255, 255, 255];
    };
    const opacity = (element) => {
      let value = 1;
      for (let e = element; e; e = e.parentElement) value *= Number(getComputedStyle(e).opacity);
      return value;
    };
    const luminance = (rgb) => {
      const [r, g, b] = rgb.map((c) => {
        const s = c / 255;
        return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    return cases.map(([name, selector, pseudo, property, against]) => {
      const element = document.querySelector(selector);
      if (!element) return [name, 'missing'];
      const back = backgroundBehind(against === 'parent' ? element.parentElement : element);
      const [r, g, b, a] = rgba(getComputedStyle(element, pseudo).getPropertyValue(property));
      const alpha = a * opacity(element);
      const front = [r, g, b].map((c, i) => c * alpha + back[i] * (1 - alpha));
      const [light, dark] = [luminance(front), luminance(back)].sort((x, y) => y - x);
      return [name, Math.round(((light + 0.05) / (dark + 0.05)) * 100) / 100];
    });
  }, cases);

// [name, selector, pseudo-element, colour property, background: own or parent]
const TEXT = [
  ['field label', '.field > .bar > label', null, 'color', 'own'],
  ['link', '.field .link', null, 'color', 'own'],
  ['hint in the choices', '.choices .hint', null, 'color', 'own'],
  ['chosen quality', '.segmented button.on', null, 'color', 'own'],
  ['other quality', '.segmented button:not(.on):not(:disabled)', null, 'color', 'own'],
  ['locked "Original"', '.segmented button:disabled', null, 'color', 'own'],
  ['locked note', '.locked > span', null, 'color', 'own'],
  ['hint under a box', '.check .hint', null, 'color', 'own'],
];
const CONTROLS = [
  ['chosen quality, its mark', '.segmented button.on', null, 'border-top-color', 'parent'],
  ['unticked box', '.member-list input:not(:checked)', null, 'border-top-color', 'parent'],
  ['ticked box', '.member-list input:checked', null, 'background-color', 'parent'],
  ['tick', '.member-list input:checked', '::before', 'border-bottom-color', 'own'],
  ['unchosen radio', '.choices input:not(:checked)', null, 'border-top-color', 'parent'],
  ['chosen radio', '.choices input:checked', null, 'background-color', 'parent'],
];

for (const colorScheme of ['light', 'dark']) {
  test(`text reads at 4.5:1 and controls' states show at 3:1, ${colorScheme}`, async () => {
    const view = await openCard(colorScheme);
    const text = await measure(view, TEXT);
    const controls = await measure(view, CONTROLS);
    const low = [
      ...text.filter(([, ratio]) => !(ratio >= 4.5)),
      ...controls.filter(([, ratio]) => !(ratio >= 3)),
    ];
    assert.deepEqual(low, [], JSON.stringify({ text, controls }));

    const offline = await suite.open({ colorScheme, answers: { status: [{ value: { ...SIGNED_IN, name: null, email: null } }] } });
    await offline.page.locator('header .warn-text').waitFor();
    const [[, warning]] = await measure(offline, [['offline line', 'header .warn-text', null, 'color', 'own']]);
    assert.ok(warning >= 4.5, `the offline line reads at ${warning}:1`);
    await offline.finish();
    await view.finish();
  });

  // WebKitGTK draws native boxes, radios and drop-downs in the desktop's
  // colours (white in a dark page): the page draws them all itself.
  test(`boxes, radios and drop-downs are drawn in the page's colours, ${colorScheme}`, async () => {
    const view = await openCard(colorScheme);
    await view.page.locator('#subevent').waitFor();
    const looks = await view.page.evaluate(() => {
      const bg = getComputedStyle(document.body).backgroundColor;
      return ['.member-list input:not(:checked)', '.choices input:not(:checked)', '#event', '#subevent'].map((selector) => {
        const style = getComputedStyle(document.querySelector(selector));
        return [selector, style.appearance, style.backgroundColor === bg];
      });
    });
    assert.deepEqual(looks, [
      ['.member-list input:not(:checked)', 'none', true],
      ['.choices input:not(:checked)', 'none', true],
      ['#event', 'none', true],
      ['#subevent', 'none', true],
    ]);
    await view.page.locator('.card').first().screenshot({ path: new URL(`../test-artifacts/controls-${colorScheme}.png`, import.meta.url).pathname });
    await view.finish();
  });
}
