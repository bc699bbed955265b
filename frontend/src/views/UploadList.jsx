import { useState } from 'preact/hooks';
import { invoke } from '../ipc.js';
import { isFinished, readJob } from './jobFigures.js';
import { JobCard } from './JobCard.jsx';

// Every upload job of the account, newest first, with the actions on them.
// `queue` is MainView's useQueueOverview; `status` the status record; `loadEvents`
// reloads the storage figures after a storage box's Resume.
export function UploadList({ status, queue, loadEvents }) {
  const { loadQueue, filesToSend } = queue;
  const jobs = queue.jobs.filter((job) => job && typeof job === 'object').map(readJob);
  const paused = queue.overview.paused === true;
  const [stopConfirmJobId, setStopConfirmJobId] = useState(null);
  // An action's follow-up runs only when the action succeeded; a failure
  // shows nothing, and the next reload shows the unchanged queue.
  const act = (command, args, then = loadQueue) => invoke(command, args).then(then, () => {});

  const actions = {
    retry: (job) => act('retry_failed', { jobId: job.id }),
    resumeStorage: (job) =>
      act('retry_failed', { jobId: job.id }, () => {
        loadQueue();
        loadEvents();
      }),
    stopWatching: (job) => act('stop_watching', { jobId: job.id }),
    askStop: (job) => setStopConfirmJobId(job.id),
    keepGoing: () => setStopConfirmJobId(null),
    stop: (job) => {
      setStopConfirmJobId(null);
      act('cancel_job', { jobId: job.id });
    },
  };

  return (
    <section class="queue">
      <div class="bar">
        <h2>Uploads</h2>
        <div class="row tight">
          {filesToSend > 0 && (
            <button class="secondary small" onClick={() => act('set_paused', { paused: !paused })}>
              {paused ? 'Resume' : 'Pause'}
            </button>
          )}
          {jobs.some(isFinished) && (
            <button class="link small" onClick={() => act('clear_finished', {})}>
              Clear finished
            </button>
          )}
        </div>
      </div>
      {jobs.length === 0 && (
        <p class="muted small">
          Nothing yet. Add a folder and the photos go up in the background; you can close this window.
        </p>
      )}
      {jobs.map((job) => (
        <JobCard
          key={job.id}
          job={job}
          paused={paused}
          status={status}
          confirmingStop={stopConfirmJobId === job.id}
          actions={actions}
        />
      ))}
    </section>
  );
}
