import { groupDigits, qualityLabels } from '../format.js';
import { SITE_NAME, SITE_ORIGIN, openUrl } from '../site.js';
import {
  countsLine,
  figuresText,
  hasProblemFiles,
  hasTrouble,
  percentage,
  storageFull,
  storageLine,
  toSend,
} from './jobFigures.js';
import { JobDetails } from './JobDetails.jsx';

// The plans page, for the account when its id is known.
function upgradeAddress(status) {
  const origin = typeof status.server === 'string' && status.server !== '' ? status.server : SITE_ORIGIN;
  const base = `${origin}/subscription/plan`;
  return status.user_id ? `${base}?for=${encodeURIComponent(status.user_id)}` : base;
}

export function JobCard({ job, paused, status, confirmingStop, actions }) {
  const done = percentage(job);
  const left = toSend(job);
  return (
    <div class="job">
      <div class="bar">
        <span class="job-title">
          {job.event_name}
          {job.sub_event_name !== null ? ` · ${job.sub_event_name}` : ''}
        </span>
        <span class="small muted">
          {job.source}
          {job.watching ? ' (watched)' : ''} · {qualityLabels[job.quality] ?? job.quality}
        </span>
      </div>
      <div
        class="progress"
        role="progressbar"
        aria-label={`${job.event_name}: ${done}% done`}
        aria-valuemin="0"
        aria-valuemax="100"
        aria-valuenow={done}
      >
        <div class={paused && left !== 0 ? 'paused' : hasTrouble(job) ? 'warn' : undefined} style={{ width: `${done}%` }} />
      </div>
      <p class="small muted">{countsLine(job, paused)}</p>
      {storageFull(job) && (
        <div class="confirm" role="status">
          <p class="confirm-title">Photo storage is full</p>
          <p class="small">{storageLine(job, SITE_NAME)}</p>
          <div class="row">
            <button class="secondary" onClick={() => openUrl(upgradeAddress(status)).catch(() => {})}>
              Upgrade
            </button>
            <button class="primary" onClick={() => actions.resumeStorage(job)}>
              Resume
            </button>
          </div>
        </div>
      )}
      <div class="row tight">
        {job.failed + job.originals_failed > 0 && (
          <button class="link small" onClick={() => actions.retry(job)}>
            Retry
          </button>
        )}
        {job.watching && (
          <button class="link small" onClick={() => actions.stopWatching(job)}>
            Stop watching
          </button>
        )}
        {left > 0 && !confirmingStop && (
          <button class="link small" onClick={() => actions.askStop(job)}>
            Stop this upload
          </button>
        )}
        {hasProblemFiles(job) && <JobDetails jobId={job.id} figures={figuresText(job)} />}
      </div>
      {confirmingStop && (
        <div class="confirm" role="alertdialog" aria-label="Stop this upload">
          <p class="small">
            Stop this upload? Photos already in the gallery stay; the {groupDigits(left)} still to send won't be sent
            {job.watching ? ', and the folder stops being watched' : ''}. This can't be undone, but you can add the
            folder again.
          </p>
          <div class="row">
            <button class="secondary" onClick={actions.keepGoing}>
              Keep going
            </button>
            <button class="primary" onClick={() => actions.stop(job)}>
              Stop it
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
