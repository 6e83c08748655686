// The preview page: the panel, the images, the render worker and the result.
'use strict';

(function () {
  // What the page takes: PNG files are decoded here exactly; other formats through the browser.
  // The limits keep a 16-bit render (several copies of the image) inside the module's 2 GiB.
  const kLimits = { maxSide: 16384, maxPixels: 16777216 };
  // The host's downsample ratios 1/1, 1/2, 1/4: the image reduced by that factor each way.
  const kResolutions = { '1/1': 1, '1/2': 2, '1/4': 4 };
  const kStorageKey = 'tressa-look';
  // While a control is dragged, frames are drafts: the tool's own --downsample of the chosen
  // resolution by a further factor (the module takes 1 to 8 in all), the smallest that renders in
  // about this time. The exact frame follows the release.
  const kDraftBudgetMs = 25;
  const kMaxFactor = 8;
  const kMostThreads = 16;  // the threaded module's TRESSA_WEB_MOST_THREADS

  const $ = (id) => document.getElementById(id);
  const canvas = $('result');
  const beforeCanvas = $('before');
  const progress = $('progress');
  const statusLine = $('status');
  const errorBox = $('error');
  const stage = $('stage');

  // The state tests read; pixels are the renderer's own ARGB bytes, before any canvas.
  const hooks = {
    generation: 0,
    frames: [],            // { generation, width, height, milliseconds (asked to shown), renderMs (in the worker), draft }
    cancelled: [],         // { generation, result }
    progressReports: {},   // generation -> count
    lastResult: null,      // { generation, width, height, pixels, pixels16, name, coverage, command }
    lastDraft: null,       // { generation, width, height, pixels, factor }
    errors: [],
    threads: 1,            // threads each render uses (more than one only when cross-origin isolated)
  };
  window.tressaPreview = hooks;

  let sample = null;       // the built-in sample, as the module draws it
  let source = null;       // { id, name, width, height, pixels }
  let mapImage = null;     // same, or null
  let matteImage = null;   // same, or null
  let nextImageId = 1;
  let sentIds = { input: 0, map: 0, matte: 0 };
  let beforeShownId = 0;
  let shownGeneration = 0;  // the newest frame on the canvas, draft or not

  function showError(message) {
    errorBox.textContent = message;
    errorBox.hidden = false;
    hooks.errors.push(message);
  }
  function clearError() { errorBox.hidden = true; errorBox.textContent = ''; }
  function setStatus(text) { statusLine.textContent = text; }
  function baseName(name) { return name.replace(/\.[^.]*$/, ''); }

  // The module is started twice from one text: here, at once, for the table, the defaults and the
  // sample, and in the worker for every render.
  const createRenderer = new Function(window.TRESSA_MODULE_SOURCE + '\nreturn createTressaModule;')();
  const valuesModule = {};
  createTressaValues(valuesModule);
  const texts = TressaValueTexts.bind(valuesModule);
  const pageModule = {};
  createRenderer(pageModule);

  const table = JSON.parse(pageModule.UTF8ToString(pageModule._tressa_parameter_table_json()));
  const defaults = (() => {
    const M = pageModule;
    const raw = M._malloc(TressaPanel.kParamCount * 4), color = M._malloc(4);
    M._tressa_fill_defaults(raw, color);
    const out = {
      raw: Array.from(M.HEAP32.subarray(raw >> 2, (raw >> 2) + TressaPanel.kParamCount)),
      color: Array.from(M.HEAPU8.subarray(color, color + 4)),
    };
    M._free(raw);
    M._free(color);
    return out;
  })();

  const viewer = TressaViewer.createViewer({
    stage, box: $('canvas-box'), result: canvas, before: beforeCanvas, splitLine: $('split-line'),
    level: $('zoom-level'), compare: $('compare'), split: $('split'),
  });

  const panel = TressaPanel.buildPanel($('params'), table, defaults, {
    onChange: () => { clearError(); requestRender(); },
    onError: showError,
    onChooseMapFile: () => $('map-file').click(),
  }, texts);

  // ---- The render's options, as the tool spells them.
  function renderDepth() {
    const chosen = $('depth').value;
    if (chosen !== 'auto') return Number(chosen);
    return source.bitDepth === 16 ? 16 : 8;
  }
  function matteText() {
    const kind = $('matte-source').value;
    const channel = ($('matte-invert').checked ? 'inverse-' : '') + $('matte-channel').value;
    if (kind === 'layer') return ':' + channel;
    if (kind === 'image' && matteImage) return matteImage.name + ':' + channel;
    return null;
  }
  function options() {
    return {
      downsample: $('resolution').value,
      depth: $('depth').value === 'auto' ? null : Number($('depth').value),
      matte: matteText(),
      over: $('over').checked,
    };
  }
  function showMatteControls() {
    const kind = $('matte-source').value;
    $('matte-channel').disabled = kind === 'none';
    $('matte-invert').disabled = kind === 'none';
  }
  function changedPairs() { return TressaLook.assignments(table, panel.values, defaults, texts, true); }

  // The look goes into the address at once (a link reproduces it) and into storage once a frame
  // with it has finished (a reload keeps it, and never a look that did not render).
  function lookAddress() { return TressaLook.toAddress(changedPairs(), options()); }
  function showLookInAddress(address) {
    try { history.replaceState(null, '', address ? '#' + address : location.pathname + location.search); } catch (error) { /* sandboxed */ }
  }
  function storeLook(address) {
    try {
      if (address) localStorage.setItem(kStorageKey, address);
      else localStorage.removeItem(kStorageKey);
    } catch (error) { /* storage off */ }
  }
  // Reads the address, or else the stored look, all or nothing: a name that is no parameter or
  // option, or a value either refuses, is one line in the error box and the defaults stay.
  function restoreLook() {
    let address = location.hash.replace(/^#/, ''), origin = 'the address';
    if (!address) {
      try { address = localStorage.getItem(kStorageKey) || ''; } catch (error) { address = ''; }
      origin = 'the kept look';
    }
    if (!address) return;
    let values, o;
    try {
      const read = TressaLook.fromAddress(address);
      o = read.options;
      if (!Object.hasOwn(kResolutions, o.downsample)) {
        throw new Error(`${origin}: --downsample takes 1/1, 1/2 or 1/4, not "${o.downsample}"`);
      }
      if (o.depth !== null && o.depth !== '8' && o.depth !== '16') {
        throw new Error(`${origin}: --depth takes 8 or 16, not "${o.depth}"`);
      }
      values = TressaLook.apply(table, defaults, read.pairs, texts, origin);
    } catch (error) {
      showError(error.message);
      return;
    }
    panel.assign(values.raw, values.color);
    $('resolution').value = o.downsample;
    if (o.depth) $('depth').value = o.depth;
    $('over').checked = o.over;
    // A matte image is never stored; a matte from the layer's own channels is.
    const matte = o.matte && /^:(inverse-)?(alpha|red|green|blue|luminance)$/.exec(o.matte);
    if (matte) {
      $('matte-source').value = 'layer';
      $('matte-invert').checked = Boolean(matte[1]);
      $('matte-channel').value = matte[2];
    }
  }
  // Every parameter and option back to its default and the kept look forgotten; the page thread
  // is free during any render, so this works while a slow look renders.
  function resetLook() {
    clearError();
    $('resolution').value = '1/1';
    $('depth').value = 'auto';
    $('over').checked = false;
    $('matte-source').value = 'none';
    $('matte-channel').value = 'luminance';
    $('matte-invert').checked = false;
    showMatteControls();
    storeLook('');
    panel.resetAll();
  }

  function command() {
    return TressaLook.command({
      input: source.sample ? null : source.name,
      output: `${baseName(source.name)}-tressa.png`,
      mapLayer: mapImage && panel.mapChosen() ? mapImage.name : null,
      pairs: changedPairs(),
      options: options(),
    });
  }

  // ---- The worker. A Blob holding the module and the worker script, so file:// pages can start it.
  // Should it ever die (the module aborting), a new one takes its place for the next render.
  // A cross-origin isolated page (served by `tressa preview`) has SharedArrayBuffer, so the worker
  // runs the threaded module; its pthread workers start from blobs of their script and the module.
  const script = (parts) => URL.createObjectURL(new Blob(parts, { type: 'text/javascript' }));
  // One processor gets the module without threads: it starts no workers at all.
  const processors = Math.max(1, Math.min(navigator.hardwareConcurrency || 1, kMostThreads));
  const threaded = Boolean(window.crossOriginIsolated && window.TRESSA_THREADED_SOURCE) && processors > 1;
  hooks.threads = threaded ? processors : 1;
  const workerUrl = threaded
    ? script(['self.TRESSA_THREADS = ' + JSON.stringify({
      threads: hooks.threads,
      moduleUrl: script([window.TRESSA_THREADED_SOURCE]),
      pthreadUrl: script([window.TRESSA_PTHREAD_SCRIPT]),
    }) + ';\n', window.TRESSA_THREADED_SOURCE, '\n', window.TRESSA_WORKER_SCRIPT])
    : script([window.TRESSA_MODULE_SOURCE, '\n', window.TRESSA_WORKER_SCRIPT]);
  let worker = null;
  function startWorker() {
    worker = new Worker(workerUrl);
    sentIds = { input: 0, map: 0, matte: 0 };
    worker.onerror = (event) => {
      event.preventDefault();
      progress.classList.remove('active');
      showError('The renderer stopped: ' + (event.message || 'unknown error') + '. Change a setting to render again.');
      worker.terminate();
      startWorker();
    };
    worker.onmessage = (event) => {
      const message = event.data;
      switch (message.type) {
        case 'progress': return onProgress(message);
        case 'done': return onFrame(message);
        case 'cancelled': return onCancelled(message);
        case 'error': return onRenderError(message);
        case 'fatal': return showError(message.message);
      }
    };
  }

  // An image for the worker; its pixels go along only the first time.
  function describe(image, withPixels) {
    if (image.sample) return { id: image.id, sample: true };
    const description = { id: image.id, width: image.width, height: image.height, bitDepth: image.bitDepth };
    if (withPixels) {
      if (image.bitDepth === 16) description.pixels16 = image.pixels16;
      else description.pixels = image.pixels;
    }
    return description;
  }

  function renderRequest(generation) {
    const matte = matteText();
    return {
      type: 'render', generation,
      input: describe(source, sentIds.input !== source.id),
      map: mapImage && panel.mapChosen() ? describe(mapImage, sentIds.map !== mapImage.id) : null,
      matteImage: matte && matteImage && $('matte-source').value === 'image'
        ? describe(matteImage, sentIds.matte !== matteImage.id) : null,
      matte: matte || '',
      over: $('over').checked,
      raw: Int32Array.from(panel.values.raw),
      color: panel.values.color.slice(),
      factor: kResolutions[$('resolution').value],
      sixteenBit: renderDepth() === 16,
      draft: false,
    };
  }

  // ---- Drafts while dragging. The last render time at each factor, for the image and depth.
  const renderTimes = new Map();
  const timingKey = (factor) => `${source.id}:${renderDepth()}:${factor}`;
  function draftFactor(base) {
    const full = renderTimes.get(timingKey(base));
    if (full === undefined || full <= kDraftBudgetMs) return base;
    let factor = base;
    while (factor * 2 <= kMaxFactor) {
      factor *= 2;
      const known = renderTimes.get(timingKey(factor));
      const expected = known !== undefined ? known : full * (base / factor) * (base / factor);
      if (expected <= kDraftBudgetMs) break;
    }
    return factor;
  }
  // A pointer held on a slider or the dial is a drag: its changes render as drafts, and the release
  // renders the exact frame. Only those: a menu's popup may swallow the release.
  let dragging = false;
  let draftsPending = false;
  $('panel').addEventListener('pointerdown', (event) => {
    if (event.target.closest('input[type=range], svg.dial')) dragging = true;
  });
  for (const type of ['pointerup', 'pointercancel']) {
    window.addEventListener(type, () => {
      if (!dragging) return;
      dragging = false;
      if (draftsPending) requestRender();
    }, true);
  }

  // generation -> { command, address, factor, timingKey, requested } of a render on its way.
  const pending = new Map();
  function requestRender() {
    if (!source) return;
    const address = lookAddress();
    showLookInAddress(address);
    const generation = ++hooks.generation;
    const message = renderRequest(generation);
    if (dragging) {
      const factor = draftFactor(message.factor);
      message.draft = factor !== message.factor;
      message.factor = factor;
    }
    draftsPending = message.draft;
    sentIds.input = source.id;
    if (message.map) sentIds.map = mapImage.id;
    if (message.matteImage) sentIds.matte = matteImage.id;
    pending.set(generation, { command: command(), address, factor: message.factor, timingKey: timingKey(message.factor),
      requested: performance.now() });
    progress.value = 0;
    progress.classList.add('active');
    if (!message.draft) setStatus('Rendering\u2026');
    worker.postMessage(message);
  }

  function onProgress(message) {
    hooks.progressReports[message.generation] = (hooks.progressReports[message.generation] || 0) + 1;
    if (message.generation === hooks.generation) progress.value = message.current / message.total;
  }
  function onCancelled(message) {
    hooks.cancelled.push({ generation: message.generation, result: message.result });
    pending.delete(message.generation);
  }
  function onRenderError(message) {
    if (message.generation === hooks.generation) {
      progress.classList.remove('active');
      showError('The render failed: ' + message.message);
    }
  }

  // The original, at full size under the result, for the comparison.
  function showBefore() {
    if (beforeShownId === source.id || $('compare').value === 'after') return;
    const { width, height } = source;
    const rgba = new Uint8ClampedArray(width * height * 4);
    const p8 = source.pixels, p16 = source.pixels16;
    for (let i = 0; i < rgba.length; i += 4) {
      if (p16) {
        rgba[i] = p16[i + 1] >> 8; rgba[i + 1] = p16[i + 2] >> 8; rgba[i + 2] = p16[i + 3] >> 8; rgba[i + 3] = p16[i] >> 8;
      } else {
        rgba[i] = p8[i + 1]; rgba[i + 1] = p8[i + 2]; rgba[i + 2] = p8[i + 3]; rgba[i + 3] = p8[i];
      }
    }
    beforeCanvas.width = width;
    beforeCanvas.height = height;
    beforeCanvas.getContext('2d').putImageData(new ImageData(rgba, width, height), 0, 0);
    beforeShownId = source.id;
  }

  function showCoverage(coverage) {
    const hint = $('coverage-hint');
    if (!coverage) { hint.hidden = true; return; }
    const what = matteText() ? `The layer with the matte ${matteText()}` : 'The layer';
    $('coverage-text').textContent = coverage === 1
      ? `${what} is opaque everywhere, so hair grows from the whole frame.`
      : `${what} is transparent everywhere, so no hair grows.`;
    hint.hidden = false;
  }

  // Every frame newer than the one shown is shown, though a newer render may be on its way: while
  // a drag goes on, that is what keeps the picture moving.
  function onFrame(message) {
    const { generation, draft, width, height, pixels, pixels16, coverage } = message;
    const request = pending.get(generation);
    if (!request || generation <= shownGeneration) return;
    for (const older of pending.keys()) if (older <= generation) pending.delete(older);
    shownGeneration = generation;
    renderTimes.set(request.timingKey, message.renderMs);
    const milliseconds = performance.now() - request.requested;
    const newest = generation === hooks.generation;
    const rgba = new Uint8ClampedArray(width * height * 4);
    for (let i = 0; i < rgba.length; i += 4) {
      rgba[i] = pixels[i + 1]; rgba[i + 1] = pixels[i + 2]; rgba[i + 2] = pixels[i + 3]; rgba[i + 3] = pixels[i];
    }
    canvas.width = width;
    canvas.height = height;
    canvas.getContext('2d').putImageData(new ImageData(rgba, width, height), 0, 0);
    viewer.setImageSize(source.width, source.height);
    showBefore();
    hooks.frames.push({ generation, width, height, milliseconds, renderMs: message.renderMs, draft,
      threads: message.threads });
    if (newest) {
      progress.value = 1;
      progress.classList.remove('active');
    }
    showCoverage(coverage);
    const bits = pixels16 ? 16 : 8;
    if (draft) {
      hooks.lastDraft = { generation, width, height, pixels, factor: request.factor };
      setStatus(`${source.name} \u2014 draft ${width}\u00d7${height} (1/${request.factor}) while dragging, ` +
        `rendered in ${Math.round(message.renderMs)} ms`);
      return;
    }
    hooks.lastResult = { generation, width, height, pixels, pixels16, name: source.name, coverage,
      command: request.command };
    $('download').disabled = false;
    storeLook(request.address);
    const on = message.threads > 1 ? ` on ${message.threads} threads` : '';
    setStatus(`${source.name} \u2014 ${width}\u00d7${height} at ${bits} bits, rendered in ${Math.round(milliseconds)} ms${on}`);
  }

  // ---- Files.
  // Reads an image file to ARGB. PNG through our decoder (exact straight alpha); anything else
  // through the browser, unpremultiplied.
  async function readImage(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (TressaPng.isPng(bytes)) return TressaPng.decode(bytes, kLimits);
    let bitmap;
    try {
      bitmap = await createImageBitmap(new Blob([bytes]), { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
    } catch (error) {
      throw new Error('not an image this page can read (PNG, JPEG, WebP, GIF or BMP)');
    }
    const { width, height } = bitmap;
    if (width > kLimits.maxSide || height > kLimits.maxSide || width * height > kLimits.maxPixels) {
      throw new Error(`the image is ${width}\u00d7${height} pixels, more than the preview takes`);
    }
    const scratch = new OffscreenCanvas(width, height);
    const context = scratch.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const rgba = context.getImageData(0, 0, width, height).data;
    const pixels = new Uint8Array(width * height * 4);
    for (let i = 0; i < pixels.length; i += 4) {
      pixels[i] = rgba[i + 3]; pixels[i + 1] = rgba[i]; pixels[i + 2] = rgba[i + 1]; pixels[i + 3] = rgba[i + 2];
    }
    return { width, height, bitDepth: 8, pixels };
  }

  // Loads a file as the source, the Map Layer or the matte; on failure the error shows and nothing
  // changes.
  async function loadFile(file, role) {
    setStatus(`Opening ${file.name}\u2026`);
    let image;
    try {
      image = await readImage(file);
    } catch (error) {
      showError(`Could not open ${file.name}: ${error.message}`);
      setStatus(source ? `${source.name} \u2014 kept` : '');
      return;
    }
    clearError();
    const loaded = { id: nextImageId++, name: file.name, ...image };
    if (role === 'map') {
      mapImage = loaded;
      panel.setMapImage(file.name);
    } else if (role === 'matte') {
      matteImage = loaded;
      $('matte-source').value = 'image';
      $('open-matte').textContent = file.name;
      showMatteControls();
    } else {
      source = loaded;
    }
    requestRender();
  }

  function saveFile(name, blob) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  function onFile(input, use) {
    $(input).addEventListener('change', (event) => {
      const file = event.target.files[0];
      event.target.value = '';
      if (file) use(file);
    });
  }

  // ---- Controls.
  $('open-image').addEventListener('click', () => $('image-file').click());
  onFile('image-file', (file) => loadFile(file, 'source'));
  onFile('map-file', (file) => loadFile(file, 'map'));
  onFile('matte-file', (file) => loadFile(file, 'matte'));
  $('use-sample').addEventListener('click', () => { clearError(); source = sample; requestRender(); });
  for (const id of ['resolution', 'depth', 'over', 'matte-channel', 'matte-invert']) {
    $(id).addEventListener('change', requestRender);
  }
  $('matte-source').addEventListener('change', () => {
    showMatteControls();
    if ($('matte-source').value === 'image' && !matteImage) $('matte-file').click();
    requestRender();
  });
  $('open-matte').addEventListener('click', () => $('matte-file').click());
  for (const [id, inverse] of [['hint-luminance', false], ['hint-inverse', true]]) {
    $(id).addEventListener('click', () => {
      $('matte-source').value = 'layer';
      $('matte-channel').value = 'luminance';
      $('matte-invert').checked = inverse;
      showMatteControls();
      requestRender();
    });
  }
  $('compare').addEventListener('change', () => showBefore());
  $('zoom-fit').addEventListener('click', () => viewer.fit());
  $('zoom-1').addEventListener('click', () => viewer.oneToOne());
  $('zoom-in').addEventListener('click', () => viewer.zoomIn());
  $('zoom-out').addEventListener('click', () => viewer.zoomOut());
  $('reset-all').addEventListener('click', () => panel.resetAll());
  $('reset-look').addEventListener('click', resetLook);
  $('download').addEventListener('click', async () => {
    const result = hooks.lastResult;
    if (!result) return;
    saveFile(`${baseName(result.name)}-tressa.png`,
      await TressaPng.encode(result.width, result.height, result.pixels16 || result.pixels));
  });
  $('copy-command').addEventListener('click', async () => {
    const text = hooks.lastResult ? hooks.lastResult.command : command();
    $('command-box').hidden = false;
    $('command-text').value = text;
    $('command-text').select();
    let copied = false;
    try {
      await navigator.clipboard.writeText(text);
      copied = true;
    } catch (error) {
      copied = document.execCommand && document.execCommand('copy');
    }
    $('command-note').textContent = copied ? 'Copied' : 'Select it and copy';
  });
  $('command-close').addEventListener('click', () => { $('command-box').hidden = true; $('copy-command').focus(); });
  $('save-preset').addEventListener('click', () => {
    saveFile('tressa-preset.json', new Blob([TressaLook.presetJson(table, panel.values, texts)], { type: 'application/json' }));
  });
  // The Look menu: each named look over the defaults, read by the tool's own preset code (as
  // `tressa render --look NAME` starts from it).
  const lookMenu = $('look-menu'), lookButton = $('look-button');
  function showLookMenu(open) {
    lookMenu.hidden = !open;
    lookButton.setAttribute('aria-expanded', String(open));
    if (open) lookMenu.querySelector('button').focus();
  }
  // A preset's text or bytes over the defaults, all or nothing: the tool's one line if refused.
  function assignPreset(file, origin) {
    try {
      const values = TressaLook.readPreset(table, defaults, file, texts, origin);
      panel.assign(values.raw, values.color);
    } catch (error) {
      showError(error.message);
      return;
    }
    clearError();
    requestRender();
  }
  function chooseLook(look) {
    showLookMenu(false);
    lookButton.focus();
    assignPreset(JSON.stringify(look.settings), 'look ' + look.name);
  }
  for (const look of window.TRESSA_LOOKS) {
    const item = document.createElement('button');
    item.type = 'button';
    item.setAttribute('role', 'menuitem');
    item.dataset.look = look.name;
    item.title = `--look ${look.name}`;
    const image = document.createElement('img');
    image.src = look.thumbnail;
    image.alt = '';
    const title = document.createElement('span');
    title.textContent = look.title;
    const line = document.createElement('span');
    line.className = 'look-line';
    line.textContent = look.description;
    item.append(image, title, line);
    item.addEventListener('click', () => chooseLook(look));
    lookMenu.append(item);
  }
  lookButton.addEventListener('click', () => showLookMenu(lookMenu.hidden));
  lookMenu.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') { showLookMenu(false); lookButton.focus(); }
  });
  document.addEventListener('pointerdown', (event) => {
    if (!lookMenu.hidden && !lookMenu.contains(event.target) && event.target !== lookButton) showLookMenu(false);
  });
  $('load-preset').addEventListener('click', () => $('preset-file').click());
  onFile('preset-file', async (file) => {
    // No more than the tool reads: a longer file is refused by its size, not held whole.
    assignPreset(new Uint8Array(await file.slice(0, texts.presetLimit() + 1).arrayBuffer()), file.name);
  });

  // Drag and drop: onto the picture loads the source, onto the Map Layer row loads the map.
  let dragDepth = 0;
  window.addEventListener('dragenter', (event) => {
    event.preventDefault();
    if (++dragDepth === 1) stage.classList.add('dragging');
  });
  window.addEventListener('dragleave', () => { if (--dragDepth <= 0) { dragDepth = 0; stage.classList.remove('dragging'); } });
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    dragDepth = 0;
    stage.classList.remove('dragging');
    const file = event.dataTransfer && event.dataTransfer.files[0];
    if (!file) return;
    const onMapRow = event.target.closest && event.target.closest('.param.layer');
    loadFile(file, onMapRow ? 'map' : 'source');
  });

  // ---- Start: the sample at the kept look, its first frame rendered in the worker like every other.
  const sampleWidth = pageModule._tressa_sample_width(), sampleHeight = pageModule._tressa_sample_height();
  const samplePixels = (() => {
    const bytes = sampleWidth * sampleHeight * 4;
    const pointer = pageModule._malloc(bytes);
    pageModule._tressa_sample_fill(pointer);
    const copy = pageModule.HEAPU8.slice(pointer, pointer + bytes);
    pageModule._free(pointer);
    return copy;
  })();
  sample = { id: nextImageId++, name: 'Sample', sample: true, bitDepth: 8, width: sampleWidth, height: sampleHeight,
    pixels: samplePixels };
  source = sample;
  restoreLook();
  if ($('matte-source').value === 'image') $('matte-source').value = 'none';
  showMatteControls();
  startWorker();
  requestRender();
  // `tressa preview IMAGE` serves the image beside the page and names it in the query.
  const handed = location.protocol.startsWith('http') && new URLSearchParams(location.search).get('image');
  if (handed) {
    fetch('image').then((response) => {
      if (!response.ok) throw new Error(`the server answered ${response.status}`);
      return response.blob();
    }).then((blob) => loadFile(new File([blob], handed), 'source'),
      (error) => showError(`Could not open ${handed}: ${error.message}`));
  }
})();
