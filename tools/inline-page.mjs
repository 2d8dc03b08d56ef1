// Build step: an application page's sources in one self-contained document. Each
// `<link rel="stylesheet" href="…">` becomes a `<style>` with the sheet's text, and each run
// of `<script src="…"></script>` elements becomes one `<script>` with the files' texts in
// their order, so that they share one script's scope as one file would. Paths are relative
// to the page. The page loader signs and serves the result, never the sources.
//
//   node tools/inline-page.mjs PAGE OUT     writes the document
//   node tools/inline-page.mjs PAGE --deps  prints the files it reads, one a line
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SHEET = /<link rel="stylesheet" href="([^"]+)">/g;
const SCRIPTS = /<script src="([^"]+)"><\/script>(?:\s*<script src="[^"]+"><\/script>)*/g;

function sources(run) {
  return [...run.matchAll(/<script src="([^"]+)">/g)].map((m) => m[1]);
}

// The files that `page` names, relative to its folder.
export function pageSources(page) {
  const text = fs.readFileSync(page, 'utf8');
  const dir = path.dirname(page);
  const names = [...text.matchAll(SHEET)].map((m) => m[1]);
  for (const m of text.matchAll(SCRIPTS)) names.push(...sources(m[0]));
  return names.map((n) => path.join(dir, n));
}

// The document of `page` with its style sheets and scripts inlined.
export function inlinePage(page) {
  const dir = path.dirname(page);
  const read = (name) => {
    const text = fs.readFileSync(path.join(dir, name), 'utf8');
    if (/<\/(script|style)/i.test(text)) throw new Error(`${name}: a closing tag would end the inline element`);
    return text.endsWith('\n') ? text : text + '\n';
  };
  return fs
    .readFileSync(page, 'utf8')
    .replace(SHEET, (m, href) => `<style>\n${read(href)}</style>`)
    .replace(SCRIPTS, (run) => `<script>\n${sources(run).map(read).join('')}</script>`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [page, out] = process.argv.slice(2);
  if (out === '--deps') console.log(pageSources(page).join('\n'));
  else fs.writeFileSync(out, inlinePage(page));
}
