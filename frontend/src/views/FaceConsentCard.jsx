export function FaceConsentCard() {
  return null;
}
