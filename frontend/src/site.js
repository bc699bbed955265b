import { invoke } from './ipc.js';

// The service's web site, set by the build (vite.config.js).
export const SITE_NAME = __SITE_NAME__;
export const SITE_ORIGIN = __SITE_ORIGIN__;

export function siteAddress(path) {
  return SITE_ORIGIN + path;
}

// Opens a web page in the user's browser; resolves or rejects with the shell.
export function openUrl(url) {
  return invoke('plugin:opener|open_url', { url });
}

export function openGuide() {
  openUrl(siteAddress('/guides/quorilo-uploader/')).catch(() => {});
}

// Texts that name the computer and where its tray icon is: Windows and the
// Mac have their own words; any other system (Linux) gets plain ones.
const userAgent = typeof navigator === 'undefined' ? '' : navigator.userAgent;
const system = /windows/i.test(userAgent) ? 'windows' : /mac/i.test(userAgent) ? 'mac' : 'other';

export const computerWord = { windows: 'PC', mac: 'Mac', other: 'computer' }[system];
export const trayPlace = {
  windows: 'the Quorilo icon by the clock (on Windows 11 it may be under the ^ arrow there)',
  mac: 'the menu bar icon',
  other: 'the Quorilo icon in the system tray',
}[system];
