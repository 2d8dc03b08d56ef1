// Page loader of the shell pages. It picks the copy of the window's application page
// to show (a newer one signed with the page key that the update host offers, a copy
// stored by an earlier run, or the one built into the program), writes it into the
// shell's document and later polls for newer signed copies.
//
// A classic script on purpose: what it declares stays global after document.open(),
// which keeps the window's global scope (and the host's bridge object) for the page
// written into it.

const VB_BASE = '@VB_UPDATE_BASE@/ui/';
const VB_PUB = {kty: 'EC', crv: 'P-256', x: '@VB_PAGE_KEY_X@', y: '@VB_PAGE_KEY_Y@'};
const VB_MANIFEST_MS = 2500;
const VB_PAGE_MS = 5000;
const VB_POLL_MS = 600000;

// Resolves to the response, or null for a failure, a non-2xx status or a time-out.
// The time-out covers the request up to the response head, not the body.
async function vbFetch(url, ms) {
  const ctl = new AbortController();
  const timer = setTimeout(() => ctl.abort(), ms);
  try {
    const r = await fetch(url, {signal: ctl.signal, cache: 'no-store'});
    return r.ok ? r : null;
  } catch (e) {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

// True only when `sig` (base64 of the raw 64-byte r||s) is a valid ECDSA P-256/SHA-256
// signature of the UTF-8 bytes of `text` under the page key.
async function vbVerify(text, sig) {
  try {
    if (typeof text !== 'string' || typeof sig !== 'string') return false;
    const key = await crypto.subtle.importKey('jwk', VB_PUB, {name: 'ECDSA', namedCurve: 'P-256'}, false, [
      'verify',
    ]);
    const raw = atob(sig);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return await crypto.subtle.verify({name: 'ECDSA', hash: 'SHA-256'}, key, bytes, new TextEncoder().encode(text));
  } catch (e) {
    return false;
  }
}

function vbGet(n) {
  try {
    const s = localStorage.getItem('vb-ui:' + n);
    if (s === null) return null;
    const v = JSON.parse(s);
    return v && typeof v === 'object' ? v : null;
  } catch (e) {
    return null;
  }
}

function vbSet(n, v) {
  try {
    localStorage.setItem('vb-ui:' + n, JSON.stringify({html: v.html, sig: v.sig}));
  } catch (e) {
    // Storage full or refused: the page is fetched again next time.
  }
}

// The copy of page `name` that the update host offers now, as {html, sig}, or null.
async function vbRemote(name) {
  try {
    const m = await vbFetch(VB_BASE + 'manifest.json?t=' + Date.now(), VB_MANIFEST_MS);
    if (!m) return null;
    const manifest = await m.json();
    const files = manifest && typeof manifest === 'object' ? manifest.files : null;
    if (!files || typeof files !== 'object' || !Object.prototype.hasOwnProperty.call(files, name)) return null;
    const sig = files[name];
    if (typeof sig !== 'string' || !sig) return null;
    // An unchanged signature needs no download: the stored copy is that page.
    const stored = vbGet(name);
    if (stored && stored.sig === sig) return stored;
    const r = await vbFetch(VB_BASE + name + '?s=' + encodeURIComponent(sig.slice(0, 12)), VB_PAGE_MS);
    if (!r) return null;
    const html = await r.text();
    return (await vbVerify(html, sig)) ? {html, sig} : null;
  } catch (e) {
    return null;
  }
}

async function boot(name) {
  let ui = await vbRemote(name);
  if (ui) {
    vbSet(name, ui);
  } else {
    const stored = vbGet(name);
    if (stored && (await vbVerify(stored.html, stored.sig))) ui = stored;
  }
  // The built-in page comes from the program's own assets, beside the shell page.
  const html = ui ? ui.html : await (await fetch(name)).text();
  window.__VB_SIG = ui ? ui.sig : 'local';
  document.open();
  document.write(html);
  document.close();
}

// A newer page never replaces the running one in place: it is stored, and the
// reload boots it.
function watchUi(name) {
  setInterval(async () => {
    if (typeof window.vbBusy === 'function' && window.vbBusy()) return;
    const ui = await vbRemote(name);
    if (ui && ui.sig !== window.__VB_SIG) {
      vbSet(name, ui);
      location.reload();
    }
  }, VB_POLL_MS);
}
