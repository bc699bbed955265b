// The problem files of one job, shown under its card.
export function JobDetails({ jobId }) {
  return null;
}
