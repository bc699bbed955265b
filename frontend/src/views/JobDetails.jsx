import { useEffect, useRef, useState } from 'preact/hooks';
import { useCoalesced, usePageShown } from '../hooks.js';
import { invoke } from '../ipc.js';
import { COPIED_NOTE_MS } from '../timing.js';
import { NAMES_PER_GROUP, copyText, groupProblemFiles, isTruncated, readProblemFiles } from './problemFiles.js';

// Which photos of an upload did not go up, and why; closed it is a link.
// `figures` is the job's counters as one text: while the list is open, a
// change of them reads it again, so it follows a running job.
export function JobDetails({ jobId, figures }) {
  const [open, setOpen] = useState(false);
  const [rows, setRows] = useState(null);
  const [copied, setCopied] = useState(false);
  const timers = useRef([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  // One read at a time, as the queue reloads: answers then arrive in the
  // order they were asked for, and the last one shown is the newest.
  const read = useCoalesced(() =>
    invoke('job_details', { jobId }).then(
      (answer) => setRows(readProblemFiles(answer)),
      () => setRows([]),
    ),
  );
  const figuresRead = useRef(figures);
  const shown = usePageShown();
  // A hidden page reads nothing; shown again, it reads once if the job
  // moved meanwhile.
  useEffect(() => {
    if (!open || !shown || figures === figuresRead.current) return;
    figuresRead.current = figures;
    read();
  }, [open, shown, figures]);

  const toggle = () => {
    if (!open) {
      figuresRead.current = figures;
      read();
    }
    setOpen(!open);
  };

  const copy = () => {
    if (rows === null) return;
    navigator.clipboard.writeText(copyText(rows)).then(() => {
      setCopied(true);
      timers.current.push(setTimeout(() => setCopied(false), COPIED_NOTE_MS));
    }, () => {});
  };

  return (
    <>
      <button class="link small" aria-expanded={open ? 'true' : 'false'} onClick={toggle}>
        {open ? 'Hide details' : 'Details'}
      </button>
      {open && (
        <div class="details">
          <div class="details-list">
            <DetailsBody rows={rows} />
          </div>
          <button class="link small" onClick={copy}>
            {copied ? 'Copied' : 'Copy list'}
          </button>
        </div>
      )}
    </>
  );
}

function DetailsBody({ rows }) {
  if (rows === null) return <p class="small muted">Loading…</p>;
  const groups = groupProblemFiles(rows);
  if (groups.length === 0) return <p class="small muted">Nothing to show.</p>;
  const truncated = isTruncated(rows);
  return (
    <>
      {truncated && <p class="small muted">Showing the first 5,000 files, problems first.</p>}
      {groups.map((group) => (
        <DetailGroup key={group.kind} group={group} truncated={truncated} />
      ))}
    </>
  );
}

function DetailGroup({ group, truncated }) {
  const { rows, commonReason } = group;
  const more = rows.length - NAMES_PER_GROUP;
  return (
    <div class="detail-group">
      <p class="small">
        <strong>
          {group.label} ({rows.length})
        </strong>
      </p>
      {commonReason && group.kind !== 'skipped' && <p class="small muted">{commonReason}</p>}
      <ul>
        {rows.slice(0, NAMES_PER_GROUP).map((row, index) => (
          <li class="small" key={index} title={row.path}>
            {row.name}
            {!commonReason && row.reason && <span class="muted">: {row.reason}</span>}
          </li>
        ))}
        {more > 0 && (
          <li class="small muted">
            and {more} more (Copy list has {truncated ? 'the first 5,000' : 'them all'})
          </li>
        )}
      </ul>
    </div>
  );
}
