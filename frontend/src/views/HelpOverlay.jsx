export function HelpOverlay() {
  return null;
}
