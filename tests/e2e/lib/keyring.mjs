// The desktop's Secret Service (gnome-keyring, on desktops of scenarios with
// `{ keyring: true }`) as any other program on the session bus sees it:
// its collections locked and unlocked, and the items it holds.

import { KEYRING_PASSWORD } from './desktop.mjs';
import { waitFor } from './webdriver.mjs';

const SERVICE = '/org/freedesktop/secrets';

async function call(desktop, object, method, ...args) {
  const { code, stdout } = await desktop.run('dbus-send', [
    '--session',
    '--print-reply',
    '--dest=org.freedesktop.secrets',
    object,
    method,
    ...args,
  ]);
  if (code !== 0) throw new Error(`${method} on ${object} failed (exit ${code}; the desktop's log says why)`);
  return stdout;
}

function objectPaths(reply) {
  return [...reply.matchAll(/object path "([^"]+)"/g)].map((match) => match[1]);
}

// The collection new items go to ("login" on a fresh desktop).
export async function defaultCollection(desktop) {
  const [path] = objectPaths(await call(desktop, SERVICE, 'org.freedesktop.Secret.Service.ReadAlias', 'string:default'));
  if (!path || path === '/') throw new Error('the keyring has no default collection');
  return path;
}

async function locked(desktop, collection) {
  const reply = await call(
    desktop,
    collection,
    'org.freedesktop.DBus.Properties.Get',
    'string:org.freedesktop.Secret.Collection',
    'string:Locked',
  );
  return /boolean true/.test(reply);
}

// Locks the collection, as the person does from the desktop's keyring
// manager: its items stay, and reading or changing them takes an unlock.
export async function lockCollection(desktop, collection) {
  await call(desktop, SERVICE, 'org.freedesktop.Secret.Service.Lock', `array:objpath:${collection}`);
  await waitFor(() => locked(desktop, collection), { what: `${collection} to be locked` });
}

// Unlocks the keyring as the person's next login does: the keyring daemon
// started afresh (it takes over the bus name) and unlocked with the login
// password. The daemon leaves with the desktop's session bus.
export async function unlockAsAtLogin(desktop, collection) {
  const { code } = await desktop.run('gnome-keyring-daemon', ['--replace', '--unlock', '--components=secrets'], {
    input: KEYRING_PASSWORD,
  });
  if (code !== 0) throw new Error(`gnome-keyring-daemon --replace --unlock ended with ${code}`);
  await waitFor(async () => !(await locked(desktop, collection)), { timeout: 20_000, what: `${collection} to be unlocked` });
}

// The items whose attributes include `attributes` (plain names and values),
// as the keyring lists them: { unlocked: [paths], locked: [paths] }.
export async function searchItems(desktop, attributes) {
  const dict = Object.entries(attributes).flat().join(',');
  const reply = await call(desktop, SERVICE, 'org.freedesktop.Secret.Service.SearchItems', `dict:string:string:${dict}`);
  const [unlocked, locked] = [...reply.matchAll(/array \[([^\]]*)\]/g)].map((match) => objectPaths(match[1]));
  return { unlocked, locked };
}
