// One card per upload job with its progress and actions.
export function UploadList({ status, queue, loadEvents }) {
  return null;
}
