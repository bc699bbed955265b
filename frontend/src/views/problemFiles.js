// The problem files of one job, grouped for the details panel and for the
// clipboard. The native side answers at most one row more than is shown;
// that extra row only says the list was cut.

const SHOWN_ROWS = 5000;
export const NAMES_PER_GROUP = 200;

// The groups in the order they are shown, worst first.
const detailOrder = ['failed', 'held_photo', 'unsupported', 'held', 'original_not_sent', 'waiting', 'skipped', 'stopped'];

const detailLabels = {
  failed: "Couldn't be uploaded",
  held_photo: 'Photos waiting for photo storage (not sent yet)',
  unsupported: 'Not supported (not JPEG or PNG)',
  held: 'Originals waiting for photo storage',
  original_not_sent: 'In the gallery, original not added',
  waiting: 'Waiting (card, drive or connection)',
  skipped: 'Already in the event',
  stopped: 'Not sent (upload stopped)',
};

// A `job_details` answer; anything but a list reads as no rows.
export function readProblemFiles(answer) {
  if (!Array.isArray(answer)) return [];
  const text = (value) => (typeof value === 'string' ? value : '');
  return answer
    .filter((row) => row && typeof row === 'object')
    .map((row) => ({ name: text(row.name) || text(row.path), path: text(row.path), kind: text(row.kind), reason: text(row.reason) }));
}

export function isTruncated(rows) {
  return rows.length > SHOWN_ROWS;
}

// [{kind, label, rows, commonReason}] for the kinds present, in detailOrder.
export function groupProblemFiles(rows) {
  const shown = rows.slice(0, SHOWN_ROWS);
  return detailOrder
    .map((kind) => {
      const ofKind = shown.filter((row) => row.kind === kind);
      return { kind, label: detailLabels[kind], rows: ofKind, commonReason: commonReason(ofKind) };
    })
    .filter((group) => group.rows.length > 0);
}

function commonReason(rows) {
  const first = rows[0]?.reason ?? '';
  return rows.every((row) => row.reason === first) ? first : '';
}

// Every shown row with its path and reason, group by group.
export function copyText(rows) {
  return groupProblemFiles(rows)
    .map((group) =>
      [`${group.label}:`, ...group.rows.map((row) => `  ${row.path}${row.reason ? ` (${row.reason})` : ''}`)].join('\n'),
    )
    .join('\n\n');
}
