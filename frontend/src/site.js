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

// Texts that name the computer: a Mac has its own words, every other
// system (Windows, Linux) gets the PC ones.
const userAgent = typeof navigator === 'undefined' ? '' : navigator.userAgent;
const isMac = /mac/i.test(userAgent);

export const computerWord = isMac ? 'Mac' : 'PC';
export const trayPlace = isMac
  ? 'the menu bar icon'
  : 'the Quorilo icon by the clock (on Windows 11 it may be under the ^ arrow there)';
