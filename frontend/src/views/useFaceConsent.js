export function useFaceConsent(status) {
  return { recheck: () => Promise.resolve() };
}
