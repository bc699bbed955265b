import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { SIGNED_OUT, startSuite } from '../testing/harness.js';

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite.close());

test('a signed-out start shows the sign-in card', async () => {
  const view = await suite.open({ answers: { status: [{ value: SIGNED_OUT }] } });
  assert.match(await view.text(), /Send a whole event from this computer/);
  assert.equal((await view.calls('status')).length, 1);
  await view.screenshot('sign-in-light');
  await view.finish();
});
