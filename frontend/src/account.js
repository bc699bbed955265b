// An account as the texts name it: "{name} ({email})", or the e-mail alone.
export function accountText({ name, email }) {
  if (name && email) return `${name} (${email})`;
  return name || email || '';
}

// The status answer as the views read it; anything but an object reads as
// an empty record (signed out, no account fields).
export function statusRecord(answer) {
  return answer && typeof answer === 'object' ? answer : {};
}
