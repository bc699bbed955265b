// Number and size texts shared by the views.

const GIGABYTE = 1024 * 1024 * 1024;

export function formatGigabytes(bytes) {
  const gigabytes = Number(bytes) / GIGABYTE;
  if (!(gigabytes > 0)) return '0 GB';
  if (gigabytes < 0.01) return '< 0.01 GB';
  const rounded = gigabytes.toFixed(gigabytes < 10 ? 2 : 1);
  return `${parseFloat(rounded)} GB`;
}

// Singular exactly at 1; 0 takes the plural like every other count.
export function plural(count, singular, pluralForm) {
  return count === 1 ? singular : pluralForm;
}

// A count with the locale's digit grouping (1,234 in English).
export function groupDigits(count) {
  return new Intl.NumberFormat().format(count);
}

export const qualityLabels = {
  standard: 'Standard',
  hd: 'HD',
  original: 'Original',
};
