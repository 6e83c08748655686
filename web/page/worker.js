// The render worker. It is started from a Blob holding the emscripten module (createTressaModule)
// followed by this file, so it needs no fetch and works from file://.
//
// A render runs inside wasm and keeps this worker busy, so messages from the page wait until it
// yields. The module's progress answer is awaited (asyncify): every few milliseconds it gives the
// event loop one turn, which delivers any newer render request; the answer is then non-zero when the
// running job is no longer the newest, and the renderer stops at that report.
'use strict';

const kCancelAnswer = 1;       // any non-zero progress answer stops the render
const kYieldIntervalMs = 12;   // how often a render lets pending messages in
const kProgressIntervalMs = 30;

let module = null;
// The last source and map pixels the page sent; it sends them again only when they change.
const cached = { input: null, map: null };
let newestGeneration = 0;
let pendingJob = null;
let running = false;

const yieldChannel = new MessageChannel();
const yieldWaiters = [];
yieldChannel.port1.onmessage = () => { const resolve = yieldWaiters.shift(); if (resolve) resolve(); };
// One macrotask: lets queued messages run, without setTimeout's clamping.
function nextTurn() {
  return new Promise((resolve) => { yieldWaiters.push(resolve); yieldChannel.port2.postMessage(0); });
}

let job = null;          // the job being rendered
let lastYield = 0;
let lastProgressPost = 0;

async function onRenderProgress(current, total) {
  const now = performance.now();
  if (now - lastProgressPost >= kProgressIntervalMs) {
    lastProgressPost = now;
    postMessage({ type: 'progress', generation: job.generation, current, total });
  }
  if (now - lastYield >= kYieldIntervalMs) {
    await nextTurn();
    lastYield = performance.now();
  }
  return job.generation < newestGeneration ? kCancelAnswer : 0;
}

function copyIn(bytes) {
  const pointer = module._malloc(bytes.length);
  if (pointer === 0) throw new Error('out of memory');
  module.HEAPU8.set(bytes, pointer);
  return pointer;
}

function cachedPixels(slot, image) {
  const entry = cached[slot];
  if (!entry || entry.id !== image.id) throw new Error('image ' + image.id + ' was never sent');
  if (entry.pixels.length !== image.width * image.height * 4) throw new Error('image size does not match its pixels');
  return entry.pixels;
}

async function render(request) {
  job = request;
  const M = module;
  const owned = [];
  try {
    const inputPixels = cachedPixels('input', request.input);
    const input = copyIn(inputPixels);
    owned.push(input);
    let map = 0;
    if (request.map) {
      map = copyIn(cachedPixels('map', request.map));
      owned.push(map);
    }
    const raw = copyIn(new Uint8Array(request.raw.buffer, request.raw.byteOffset, request.raw.byteLength));
    owned.push(raw);
    const color = copyIn(Uint8Array.from(request.color));
    owned.push(color);
    lastYield = performance.now();
    lastProgressPost = 0;
    const result = await M.ccall('tressa_render', 'number',
      ['number', 'number', 'number', 'number', 'number', 'number', 'number', 'number', 'number', 'number'],
      [input, request.input.width, request.input.height, map, request.map ? request.map.width : 0,
        request.map ? request.map.height : 0, raw, color, request.downsample[0], request.downsample[1]],
      { async: true });
    if (result !== 0) {
      postMessage({ type: 'cancelled', generation: request.generation, result });
      return;
    }
    const width = M._tressa_result_width();
    const height = M._tressa_result_height();
    const start = M._tressa_result_pixels();
    const pixels = M.HEAPU8.slice(start, start + width * height * 4);
    postMessage({ type: 'done', generation: request.generation, width, height, pixels }, [pixels.buffer]);
  } catch (error) {
    postMessage({ type: 'error', generation: request.generation, message: String(error && error.message || error) });
  } finally {
    for (const pointer of owned) M._free(pointer);
    job = null;
  }
}

async function drain() {
  if (running) return;
  running = true;
  while (pendingJob) {
    const next = pendingJob;
    pendingJob = null;
    await render(next);
  }
  running = false;
}

function startup(M) {
  module = M;
  M.onRenderProgress = onRenderProgress;
  const table = JSON.parse(M.UTF8ToString(M._tressa_parameter_table_json()));
  const raw = M._malloc(28 * 4);
  const color = M._malloc(4);
  M._tressa_fill_defaults(raw, color);
  const defaults = {
    raw: Array.from(M.HEAP32.subarray(raw >> 2, (raw >> 2) + 28)),
    color: Array.from(M.HEAPU8.subarray(color, color + 4)),
  };
  M._free(raw);
  M._free(color);
  let sample = null;
  if (M._tressa_sample_width) {
    const width = M._tressa_sample_width();
    const height = M._tressa_sample_height();
    const start = M._tressa_sample_pixels();
    sample = { width, height, pixels: M.HEAPU8.slice(start, start + width * height * 4) };
  }
  postMessage({ type: 'ready', table, defaults, sample });
  if (pendingJob) drain();
}

onmessage = (event) => {
  const message = event.data;
  if (message.type === 'render') {
    if (message.input.pixels) cached.input = { id: message.input.id, pixels: message.input.pixels };
    if (message.map && message.map.pixels) cached.map = { id: message.map.id, pixels: message.map.pixels };
    newestGeneration = Math.max(newestGeneration, message.generation);
    pendingJob = message;
    if (module) drain();
  } else if (message.type === 'cancel') {
    newestGeneration = Math.max(newestGeneration, message.generation);
  }
};

createTressaModule().then(startup, (error) => {
  postMessage({ type: 'fatal', message: 'The renderer could not start: ' + String(error && error.message || error) });
});
