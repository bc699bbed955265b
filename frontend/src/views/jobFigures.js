import { groupDigits, plural } from '../format.js';

const COUNTS = [
  'total',
  'in_gallery',
  'skipped',
  'failed',
  'originals_failed',
  'photos_held',
  'unsupported',
  'waiting',
  'originals_left',
  'originals_held',
  'originals_done',
];

// A job of a `queue_view` answer as the card reads it: a missing counter
// reads as 0, so an odd answer never breaks the page.
export function readJob(job) {
  const read = {
    id: job.id,
    event_name: typeof job.event_name === 'string' ? job.event_name : '',
    source: typeof job.source === 'string' ? job.source : '',
    quality: typeof job.quality === 'string' ? job.quality : 'standard',
    sub_event_name: typeof job.sub_event_name === 'string' ? job.sub_event_name : null,
    watching: job.watching === true,
  };
  for (const key of COUNTS) read[key] = Number.isFinite(job[key]) ? job[key] : 0;
  return read;
}

// The job's counters as one text: it changes whenever any of them moves.
export function figuresText(job) {
  return COUNTS.map((key) => job[key]).join(' ');
}

export function toSend(job) {
  return job.waiting + job.originals_left;
}

export function storageFull(job) {
  return job.photos_held + job.originals_held > 0;
}

// A job that `clear_finished` would hide.
export function isFinished(job) {
  return (
    !job.watching &&
    job.waiting === 0 &&
    job.originals_left === 0 &&
    job.originals_held === 0 &&
    job.photos_held === 0 &&
    job.failed === 0 &&
    job.originals_failed === 0
  );
}

// Whether a job of the raw `queue_view` jobs `after` finished or met a
// storage hold since `before`: the events' photo counts and the photo
// storage left have moved.
export function figuresMoved(before, after) {
  const read = (jobs) => jobs.filter((job) => job && typeof job === 'object').map(readJob);
  const known = read(before);
  const was = (test) => new Set(known.filter(test).map((job) => job.id));
  const finishedBefore = was((job) => toSend(job) === 0);
  const heldBefore = was(storageFull);
  return read(after).some(
    (job) => (toSend(job) === 0 && !finishedBefore.has(job.id)) || (storageFull(job) && !heldBefore.has(job.id)),
  );
}

export function hasTrouble(job) {
  return job.failed > 0 || job.originals_held > 0 || job.photos_held > 0 || job.originals_failed > 0;
}

export function hasProblemFiles(job) {
  return job.failed + job.originals_failed + job.photos_held + job.unsupported + job.skipped + job.originals_held > 0;
}

// Share of the job's work done, 0 to 100. A job of originals counts each
// photo twice: once in the gallery, once for its original.
export function percentage(job) {
  const sendable = job.total - job.unsupported;
  if (sendable <= 0) return job.watching ? 0 : 100;
  const settled = job.in_gallery + job.skipped + job.failed;
  let done = settled;
  let whole = sendable;
  if (job.quality === 'original') {
    done += sendable - job.waiting - job.originals_left - job.originals_held;
    whole *= 2;
  }
  // Whole numbers throughout: halves round up exactly, with no float error.
  const rounded = Math.floor((200 * done + whole) / (2 * whole));
  return Math.min(100, Math.max(0, rounded));
}

function stateWord(job) {
  if (job.waiting !== 0) return `${job.waiting} to go`;
  if (job.originals_left !== 0) return `${job.originals_left} originals to go`;
  if (storageFull(job)) return 'paused: photo storage is full';
  if (job.watching) return 'waiting for new photos';
  return 'finished';
}

export function countsLine(job, paused) {
  const parts = [`${job.in_gallery} in the gallery`];
  if (job.quality === 'original') parts.push(`${job.originals_done} originals sent`);
  if (job.skipped !== 0) parts.push(`${job.skipped} already there`);
  if (job.failed !== 0) parts.push(`${job.failed} failed`);
  if (job.originals_failed !== 0) {
    parts.push(`${job.originals_failed} ${plural(job.originals_failed, 'original', 'originals')} not added`);
  }
  if (job.photos_held !== 0) parts.push(`${job.photos_held} waiting for storage`);
  if (job.unsupported !== 0) parts.push(`${job.unsupported} not supported`);
  parts.push(stateWord(job));
  return parts.join(' · ') + (toSend(job) !== 0 && paused ? ' (paused)' : '');
}

export function storageLine(job, siteName) {
  const parts = [];
  const photos = job.photos_held;
  const originals = job.originals_held;
  if (photos !== 0) {
    parts.push(
      photos === 1
        ? `${groupDigits(photos)} photo is waiting, with its original`
        : `${groupDigits(photos)} photos are waiting, with their originals`,
    );
  }
  if (originals !== 0) {
    parts.push(
      originals === 1
        ? `${groupDigits(originals)} original of photos already in the gallery is waiting`
        : `${groupDigits(originals)} originals of photos already in the gallery are waiting`,
    );
  }
  return `${parts.join('; ')}. Free up space on ${siteName} (delete an older event you no longer need) or upgrade your plan, then click Resume.`;
}
