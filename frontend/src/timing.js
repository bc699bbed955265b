// Every timer of the page, in milliseconds.

// RootView re-reads the status while signed in without a name or e-mail.
export const STATUS_REREAD_MS = 10_000;
// The device-code poll never runs faster than this.
export const MIN_POLL_MS = 2_000;
// The longest delay a timer takes: a longer one would fire at once.
export const MAX_TIMER_MS = 2 ** 31 - 1;
// UpdateCard looks for a new release this often.
export const UPDATE_CHECK_MS = 6 * 60 * 60 * 1000;
// MainView reloads the queue overview this often.
export const QUEUE_RELOAD_MS = 2_000;
// How long the "Copied" note stays after copying a job's list.
export const COPIED_NOTE_MS = 2_000;
