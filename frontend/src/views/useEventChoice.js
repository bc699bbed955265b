// The event card's state (event list, storage figures, choices), kept in
// MainView so the focus handler and the upload list can reload it.
export function useEventChoice(status) {
  return { loadEvents: () => Promise.resolve() };
}
