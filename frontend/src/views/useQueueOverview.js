import { useCallback, useEffect, useState } from 'preact/hooks';
import { useEvent, useInterval } from '../hooks.js';
import { invoke } from '../ipc.js';
import { QUEUE_RELOAD_MS } from '../timing.js';

const EMPTY = { jobs: [], failures: [], paused: false };

// The queue overview shared by the header (sign out) and the upload list:
// the last `queue_view` answer, reloaded every 2 s and on "queue-changed".
export function useQueueOverview() {
  const [overview, setOverview] = useState(EMPTY);

  const loadQueue = useCallback(
    () =>
      invoke('queue_view').then(
        (answer) => {
          if (answer && typeof answer === 'object') setOverview({ ...EMPTY, ...answer });
        },
        () => {},
      ),
    [],
  );

  useEffect(() => {
    loadQueue();
  }, []);
  useInterval(loadQueue, QUEUE_RELOAD_MS);
  useEvent('queue-changed', loadQueue);

  const jobs = Array.isArray(overview.jobs) ? overview.jobs : [];
  const filesToSend = jobs.reduce(
    (sum, job) => sum + (Number(job?.waiting) || 0) + (Number(job?.originals_left) || 0),
    0,
  );
  return { overview, jobs, filesToSend, loadQueue };
}
