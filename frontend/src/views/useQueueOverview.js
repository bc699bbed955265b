import { useEffect, useRef, useState } from 'preact/hooks';
import { useCoalesced, useEvent, useInterval, usePageShown } from '../hooks.js';
import { invoke } from '../ipc.js';
import { QUEUE_RELOAD_MS } from '../timing.js';
import { figuresMoved } from './jobFigures.js';

const EMPTY = { jobs: [], failures: [], paused: false };

// The queue overview shared by the header (sign out) and the upload list:
// the last `queue_view` answer, reloaded every 2 s while the page is shown
// and on "queue-changed", one reload at a time. `onFiguresMoved` is called
// when a job has finished or met a storage hold since the answer before.
export function useQueueOverview(onFiguresMoved) {
  const [overview, setOverview] = useState(EMPTY);
  const lastText = useRef(null);
  const moved = useRef(onFiguresMoved);
  moved.current = onFiguresMoved;

  const loadQueue = useCoalesced(() =>
    invoke('queue_view').then(
      (answer) => {
        if (!answer || typeof answer !== 'object') return;
        // An unchanged answer, as most reloads give, changes nothing.
        const text = JSON.stringify(answer);
        if (text === lastText.current) return;
        const before = lastText.current;
        lastText.current = text;
        const next = { ...EMPTY, ...answer };
        if (before !== null && figuresMoved(jobsOf(JSON.parse(before)), jobsOf(next))) moved.current();
        setOverview(next);
      },
      () => {},
    ),
  );

  const shown = usePageShown();
  // At start, and once when the page shows again after the timer paused.
  useEffect(() => {
    if (shown) loadQueue();
  }, [shown]);
  useInterval(loadQueue, shown ? QUEUE_RELOAD_MS : null);
  useEvent('queue-changed', loadQueue);

  const jobs = jobsOf(overview);
  const filesToSend = jobs.reduce(
    (sum, job) => sum + (Number(job?.waiting) || 0) + (Number(job?.originals_left) || 0),
    0,
  );
  return { overview, jobs, filesToSend, loadQueue };
}

function jobsOf(overview) {
  return Array.isArray(overview?.jobs) ? overview.jobs : [];
}
