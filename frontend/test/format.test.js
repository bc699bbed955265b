import assert from 'node:assert/strict';
import { test } from 'node:test';
import { formatGigabytes, plural } from '../src/format.js';
import { errorText } from '../src/ipc.js';

const GB = 1024 ** 3;

test('formatGigabytes', () => {
  const cases = [
    [0, '0 GB'],
    [-5, '0 GB'],
    [NaN, '0 GB'],
    [5_000_000, '< 0.01 GB'],
    [0.01 * GB, '0.01 GB'],
    [1.5 * GB, '1.5 GB'],
    [2 * GB, '2 GB'],
    [1.234 * GB, '1.23 GB'],
    [9.996 * GB, '10 GB'],
    [10 * GB, '10 GB'],
    [10.25 * GB, '10.3 GB'],
    [123_456_789_012, '115 GB'],
    [2048 * GB, '2048 GB'],
  ];
  for (const [bytes, text] of cases) assert.equal(formatGigabytes(bytes), text, `${bytes} bytes`);
});

test('errorText', () => {
  const cases = [
    ["couldn't reach Quorilo", "couldn't reach Quorilo"],
    ['', ''],
    [new Error('Signed out. Connect the app again.'), 'Signed out. Connect the app again.'],
    [new TypeError('x is not a function'), 'x is not a function'],
    [new Error(''), 'Something went wrong'],
    [{ message: 'looks like an error' }, 'Something went wrong'],
    [42, 'Something went wrong'],
    [null, 'Something went wrong'],
    [undefined, 'Something went wrong'],
  ];
  for (const [reason, text] of cases) assert.equal(errorText(reason), text, String(reason));
});

test('plural is singular exactly at 1', () => {
  assert.deepEqual(
    [0, 1, 2, 1234].map((n) => `${n} ${plural(n, 'photo', 'photos')}`),
    ['0 photos', '1 photo', '2 photos', '1234 photos'],
  );
});
