// Assembles the preview into one self-contained index.html: the page's styles and scripts inline,
// the single-file wasm module as a string (the page starts it, and the worker, a Blob of the module
// followed by worker.js), and the named looks from looks/. One file, opened straight from disk, with
// nothing to fetch. With a threaded module too, its source and its pthread script go in beside it,
// for the page when it is cross-origin isolated; still one file, since the pthread workers start
// from blobs.
// Usage: node bundle.mjs <tressa_wasm.js> <page dir> <output dir> [<threaded tressa_wasm.js>]
import fs from 'node:fs';
import path from 'node:path';

const [moduleJs, pageDir, outDir, threadedJs] = process.argv.slice(2);
if (!moduleJs || !pageDir || !outDir) {
  console.error('usage: node bundle.mjs <tressa_wasm.js> <page dir> <output dir>');
  process.exit(2);
}
const read = (name) => fs.readFileSync(path.join(pageDir, name), 'utf8');
// Inside an inline <script>, "</script" would end it early; "<\/" means the same to JavaScript in
// strings, templates, regular expressions and comments.
const inlineScript = (text) => '<script>\n' + text.replace(/<\/(script)/gi, '<\\/$1') + '\n</script>';

// The named looks from the repository's look files, each with its thumbnail inline.
function looksData() {
  const dir = path.join(pageDir, '..', '..', 'looks');
  const looks = fs.readdirSync(dir).filter((name) => name.endsWith('.json')).sort().map((name) => {
    const look = JSON.parse(fs.readFileSync(path.join(dir, name), 'utf8'));
    const thumbnail = fs.readFileSync(path.join(dir, name.replace(/\.json$/, '.png')));
    return { ...look, thumbnail: 'data:image/png;base64,' + thumbnail.toString('base64') };
  });
  return 'window.TRESSA_LOOKS = ' + JSON.stringify(looks) + ';';
}

const moduleSource = fs.readFileSync(moduleJs, 'utf8');
// The value texts' module is built beside the renderer's; the page thread runs it.
const valuesJs = path.join(path.dirname(moduleJs), 'tressa_values.js');
const scripts = {
  'png.js': read('png.js'),
  'tressa_values.js': fs.readFileSync(valuesJs, 'utf8'),
  'value_texts.js': read('value_texts.js'),
  'panel.js': read('panel.js'),
  'look.js': read('look.js'),
  'looks_data.js': looksData(),
  'viewer.js': read('viewer.js'),
  // The module as text: the page starts it once itself and once in the worker, from one copy.
  'worker_source.js': 'window.TRESSA_MODULE_SOURCE = ' + JSON.stringify(moduleSource) + ';\n' +
    'window.TRESSA_WORKER_SCRIPT = ' + JSON.stringify(read('worker.js')) + ';' +
    (threadedJs ? '\nwindow.TRESSA_THREADED_SOURCE = ' + JSON.stringify(fs.readFileSync(threadedJs, 'utf8')) + ';' +
      '\nwindow.TRESSA_PTHREAD_SCRIPT = ' +
      JSON.stringify(fs.readFileSync(threadedJs.replace(/\.js$/, '.worker.js'), 'utf8')) + ';' : ''),
  'app.js': read('app.js'),
};

let html = read('index.html');
html = html.replace('<link rel="stylesheet" href="style.css">', () => '<style>\n' + read('style.css') + '</style>');
html = html.replace(/<script src="([^"]+)"><\/script>/g, (whole, name) => {
  if (!(name in scripts)) throw new Error('index.html names an unknown script ' + name);
  return inlineScript(scripts[name]);
});
if (/<(script|link)[^>]+(src|href)=/i.test(html)) throw new Error('index.html still loads a file');

fs.mkdirSync(outDir, { recursive: true });
const target = path.join(outDir, 'index.html');
fs.writeFileSync(target + '.tmp', html);
fs.renameSync(target + '.tmp', target);
console.log(`wrote ${target} (${Math.round(html.length / 1024)} KiB)`);
