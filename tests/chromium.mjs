// The Chromium the page tests and the download test drive: the executable in VB_CHROMIUM when
// set, else `chromium` or `chromium-browser` (Ubuntu's name) on the PATH.
import fs from 'node:fs';
import path from 'node:path';

export function chromiumPath() {
  if (process.env.VB_CHROMIUM) return process.env.VB_CHROMIUM;
  const dirs = (process.env.PATH || '').split(path.delimiter).filter(Boolean);
  for (const name of ['chromium', 'chromium-browser']) {
    for (const dir of dirs) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch {}
    }
  }
  throw new Error('no Chromium: install chromium (scripts/install-deps.sh test) or set VB_CHROMIUM');
}
