// The render worker. It is started from a Blob holding the emscripten module (createTressaModule)
// followed by this file, so it needs no fetch and works from file://. It renders every frame, the
// first included, so a slow look never holds the page. On a cross-origin isolated page the module
// is the threaded one and self.TRESSA_THREADS (set before it in the Blob) says how many threads a
// render uses and where the blobs its pthread workers start from are.
//
// A render runs inside wasm and keeps this worker busy, so messages from the page wait until it
// yields. The module's progress answer is awaited (asyncify): every few milliseconds it gives the
// event loop one turn, which delivers any newer render request. Only the newest request is kept.
// The running render stops at that report when a newer one waits, unless it is about to finish
// (then its frame, a step behind, is shown while the newest renders) or it is a draft followed by
// another draft (a drag shows every draft it can finish).
'use strict';

const kCancelAnswer = 1;       // any non-zero progress answer stops the render
const kOutOfMemory = 4;        // the module's answer when an image does not fit its memory
const kYieldIntervalMs = 12;   // how often a render lets pending messages in
const kProgressIntervalMs = 30;
const kFinishMs = 60;          // a render expected to end sooner than this is not cancelled

let module = null;
let preview = 0;          // the module's state for this page: images and the last result
let pendingJob = null;
let running = false;
// The images the page sent, by slot; it sends pixels again only when an image changes.
const sent = { input: null, map: null, matte: null };
const kSlotNames = ['input', 'map', 'matte'];
// Which image each of the module's slots holds now (0 input, 1 map, 2 matte); null: none or the sample.
const loaded = [undefined, undefined, undefined];

const yieldChannel = new MessageChannel();
const yieldWaiters = [];
yieldChannel.port1.onmessage = () => { const resolve = yieldWaiters.shift(); if (resolve) resolve(); };
// One macrotask: lets queued messages run, without setTimeout's clamping.
function nextTurn() {
  return new Promise((resolve) => { yieldWaiters.push(resolve); yieldChannel.port2.postMessage(0); });
}

let job = null;          // the job being rendered
let mostThreads = 1;     // threads the module may use, the caller's included
// Threads cost more to start than a light look saves (the defaults take as long on 15 threads as
// on one, a half-size frame twice as long), so a look renders on one thread until that proves
// slow: then it starts again on every thread, and its kind stays there until a render on them is
// fast. Kinds: the image, the depth, the factor, the matte and --over.
const kOneThreadMs = 40;   // a render on one thread running longer starts again on every thread
const kBackToOneMs = 20;   // a render on every thread faster than this sends its kind back to one
const heavy = new Set();
let lastYield = 0;
let lastProgressPost = 0;

// The answer without a turn of the event loop, or -1 when one is due (then onRenderProgress).
// Newer requests arrive only during a turn, so between turns the answer is known here.
function renderProgressNow(current, total) {
  const now = performance.now();
  if (now - lastProgressPost >= kProgressIntervalMs) {
    lastProgressPost = now;
    postMessage({ type: 'progress', generation: job.generation, current, total });
  }
  if (now - lastYield >= kYieldIntervalMs) return -1;
  return answer(current, total);
}

async function onRenderProgress(current, total) {
  await nextTurn();
  lastYield = performance.now();
  return answer(current, total);
}

function answer(current, total) {
  if (pendingJob) return worthFinishing(current, total) ? 0 : kCancelAnswer;
  if (job.threads < mostThreads && performance.now() - job.started > kOneThreadMs && !aboutToFinish(current, total)) {
    job.again = true;
    return kCancelAnswer;
  }
  return 0;
}

const kindOf = (request) => [request.input.id, request.sixteenBit, request.factor, request.matte, request.over].join(':');

// Whether the running job, with a newer one waiting, should still deliver its frame.
function worthFinishing(current, total) {
  return (job.draft && pendingJob.draft) || aboutToFinish(current, total);
}

function aboutToFinish(current, total) {
  if (current <= 0 || total <= 0) return false;
  const elapsed = performance.now() - job.started;
  return elapsed * (total - current) / current < kFinishMs;
}

// Another thread may grow the shared memory, which leaves this thread's views short: they are
// made again from the memory itself then.
function heap(name, Type) {
  const memory = module.wasmMemory;
  if (memory && module[name].buffer !== memory.buffer) module[name] = new Type(memory.buffer);
  return module[name];
}

function withCopy(typed, use) {
  const bytes = new Uint8Array(typed.buffer, typed.byteOffset, typed.byteLength);
  const pointer = module._malloc(Math.max(1, bytes.length));
  if (pointer === 0) throw new Error('out of memory');
  try {
    heap('HEAPU8', Uint8Array).set(bytes, pointer);
    return use(pointer);
  } finally {
    module._free(pointer);
  }
}

// Puts the image (or, for slot 0, the sample; for slot 1, nothing) into the module's slot.
function load(slot, image) {
  const id = image ? image.id : null;
  if (loaded[slot] === id) return;
  loaded[slot] = undefined;
  let result;
  if (!image || image.sample) {
    result = module._tressa_set_image(preview, slot, 0, 0, 0, 0);
  } else {
    const kept = sent[kSlotNames[slot]];
    if (!kept || kept.id !== image.id) throw new Error('image ' + image.id + ' was never sent');
    const samples = kept.bitDepth === 16 ? kept.pixels16 : kept.pixels;
    if (samples.length !== kept.width * kept.height * 4) throw new Error('image size does not match its pixels');
    result = withCopy(samples, (pointer) => module._tressa_set_image(preview, slot, kept.width, kept.height, kept.bitDepth, pointer));
  }
  if (result === kOutOfMemory) throw new Error('not enough memory for this image');
  if (result !== 0) throw new Error('the module refused the image');
  loaded[slot] = id;
}

// Threads for the next render; returns those it will use.
function useThreads(count) {
  return mostThreads > 1 ? module._tressa_set_threads(preview, count) : 1;
}

async function render(request) {
  job = request;
  job.started = performance.now();
  job.threads = mostThreads > 1 && (request.again || heavy.has(kindOf(request))) ? mostThreads : 1;
  const threads = useThreads(job.threads);
  const M = module;
  try {
    load(0, request.input);
    load(1, request.map);
    load(2, request.matteImage);
    lastYield = performance.now();
    lastProgressPost = 0;
    const matte = new TextEncoder().encode(request.matte + '\0');
    const result = await withCopyAsync(request.raw, (raw) => withCopyAsync(Uint8Array.from(request.color), (color) =>
      withCopyAsync(matte, (matteText) => M.ccall('tressa_render', 'number',
        ['number', 'number', 'number', 'number', 'number', 'number', 'number'],
        [preview, raw, color, request.factor, request.sixteenBit ? 1 : 0, matteText, request.over ? 1 : 0],
        { async: true }))));
    if (result === kCancelAnswer && request.again && !pendingJob) {
      heavy.add(kindOf(request));
      pendingJob = request;  // drain() renders it again, on every thread
      return;
    }
    if (result === kCancelAnswer && pendingJob) {
      postMessage({ type: 'cancelled', generation: request.generation, result });
      return;
    }
    if (result === kOutOfMemory) throw new Error('not enough memory for this image; try a lower resolution');
    if (result !== 0) throw new Error('the renderer returned ' + result);
    const width = M._tressa_result_width(preview);
    const height = M._tressa_result_height(preview);
    const start = M._tressa_result_pixels(preview);
    const pixels = heap('HEAPU8', Uint8Array).slice(start, start + width * height * 4);
    const deep = M._tressa_result_pixels16(preview);
    const pixels16 = deep ? heap('HEAPU16', Uint16Array).slice(deep >> 1, (deep >> 1) + width * height * 4) : null;
    const transfer = pixels16 ? [pixels.buffer, pixels16.buffer] : [pixels.buffer];
    const coverage = M._tressa_result_coverage(preview);
    if (threads > 1 && performance.now() - request.started < kBackToOneMs) heavy.delete(kindOf(request));
    postMessage({ type: 'done', generation: request.generation, draft: Boolean(request.draft), width, height, pixels,
      pixels16, coverage, threads, renderMs: performance.now() - request.started }, transfer);
  } catch (error) {
    postMessage({ type: 'error', generation: request.generation, message: String(error && error.message || error) });
  } finally {
    job = null;
  }
}

async function withCopyAsync(typed, use) {
  const bytes = new Uint8Array(typed.buffer, typed.byteOffset, typed.byteLength);
  const pointer = module._malloc(Math.max(1, bytes.length));
  if (pointer === 0) throw new Error('out of memory');
  try {
    heap('HEAPU8', Uint8Array).set(bytes, pointer);
    return await use(pointer);
  } finally {
    module._free(pointer);
  }
}

async function drain() {
  if (running) return;
  running = true;
  while (pendingJob) {
    // The last render's threads go back to the module's pool of workers on a turn of this loop;
    // a render finds them there.
    if (mostThreads > 1) await nextTurn();
    const next = pendingJob;
    pendingJob = null;
    await render(next);
  }
  running = false;
}

function startup(M) {
  module = M;
  preview = M._tressa_preview_new();
  if (preview === 0) {
    postMessage({ type: 'fatal', message: 'The renderer could not start: out of memory' });
    return;
  }
  M.onRenderProgress = onRenderProgress;
  M.renderProgressNow = renderProgressNow;
  mostThreads = M._tressa_set_threads(preview, self.TRESSA_THREADS ? self.TRESSA_THREADS.threads : 1);
  if (pendingJob) drain();
}

onmessage = (event) => {
  const message = event.data;
  if (message.type === 'render') {
    if (message.input.pixels || message.input.pixels16) sent.input = message.input;
    if (message.map && (message.map.pixels || message.map.pixels16)) sent.map = message.map;
    if (message.matteImage && (message.matteImage.pixels || message.matteImage.pixels16)) sent.matte = message.matteImage;
    pendingJob = message;
    if (module) drain();
  }
};

// The module compiles at once; the threaded one, asynchronously, is ready once its workers have
// started.
function fatal(error) {
  postMessage({ type: 'fatal', message: 'The renderer could not start: ' + String(error && error.message || error) });
}
try {
  const M = {};
  const config = self.TRESSA_THREADS;
  if (config) {
    M.renderWorkers = config.threads - 1;
    M.mainScriptUrlOrBlob = config.moduleUrl;
    M.locateFile = (file) => (file.endsWith('.worker.js') ? config.pthreadUrl : file);
  }
  Promise.resolve(createTressaModule(M)).then(() => startup(M), fatal);
} catch (error) {
  fatal(error);
}
