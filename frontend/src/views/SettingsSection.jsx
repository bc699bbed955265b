import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../ipc.js';
import { computerWord } from '../site.js';

// Start at login and the version line, at the foot of the main view.
export function SettingsSection() {
  const [version, setVersion] = useState('');
  const [startsAtLogin, setStartsAtLogin] = useState(null);

  useEffect(() => {
    invoke('plugin:app|version').then(
      (answer) => setVersion(typeof answer === 'string' ? answer : ''),
      () => {},
    );
    invoke('plugin:autostart|is_enabled').then(
      (answer) => {
        if (typeof answer === 'boolean') setStartsAtLogin(answer);
      },
      () => {},
    );
  }, []);

  const toggle = (event) => {
    const wanted = event.currentTarget.checked;
    // The box shows the held state until the shell confirms the change.
    event.currentTarget.checked = startsAtLogin;
    invoke(wanted ? 'plugin:autostart|enable' : 'plugin:autostart|disable').then(
      () => setStartsAtLogin(wanted),
      () => {},
    );
  };

  return (
    <section class="settings">
      <h2>Settings</h2>
      {startsAtLogin !== null && (
        <label class="check">
          <input type="checkbox" checked={startsAtLogin} onChange={toggle} />
          <span>
            <b>Open Quorilo Uploader when this {computerWord} starts</b>
            <span class="hint block">So uploads carry on by themselves after a restart.</span>
          </span>
        </label>
      )}
      {version && <p class="small muted">Quorilo Uploader {version}</p>}
    </section>
  );
}
