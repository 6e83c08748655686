// The preview page: the panel, the images, the render worker and the result.
'use strict';

(function () {
  // What the page takes: PNG files are decoded here exactly; other formats through the browser.
  // The limits keep a 16-bit render (several copies of the image) inside the module's 2 GiB.
  const kLimits = { maxSide: 16384, maxPixels: 16777216 };
  // The host's downsample ratios 1/1, 1/2, 1/4: the image reduced by that factor each way.
  const kResolutions = { '1/1': 1, '1/2': 2, '1/4': 4 };

  const $ = (id) => document.getElementById(id);
  const canvas = $('result');
  const progress = $('progress');
  const statusLine = $('status');
  const errorBox = $('error');
  const stage = $('stage');

  // The state tests read; pixels are the renderer's own ARGB bytes, before any canvas.
  const hooks = {
    generation: 0,
    frames: [],            // { generation, width, height, milliseconds }
    cancelled: [],         // { generation, result }
    progressReports: {},   // generation -> count
    lastResult: null,      // { generation, width, height, pixels }
    errors: [],
  };
  window.tressaPreview = hooks;

  let panel = null;
  let panelStarted = false;
  // The value texts run on this thread, in a module of their own.
  const textsReady = createTressaValues().then((M) => TressaValueTexts.bind(M));
  let sample = null;       // the built-in sample, as the module draws it
  let source = null;       // { id, name, width, height, pixels }
  let mapImage = null;     // same, or null
  let nextImageId = 1;
  let sentSourceId = 0, sentMapId = 0;
  let renderStarted = 0;

  function showError(message) {
    errorBox.textContent = message;
    errorBox.hidden = false;
    hooks.errors.push(message);
  }
  function clearError() { errorBox.hidden = true; errorBox.textContent = ''; }

  // The worker is a Blob holding the module and the worker script, so file:// pages can start it.
  // Should it ever die (the module aborting), a new one takes its place for the next render.
  const workerUrl = URL.createObjectURL(new Blob([window.TRESSA_WORKER_SOURCE], { type: 'text/javascript' }));
  let worker = null;
  function startWorker() {
    worker = new Worker(workerUrl);
    sentSourceId = 0;
    sentMapId = 0;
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
        case 'ready': return panelStarted ? undefined : start(message);
        case 'progress': return onProgress(message);
        case 'done': return onFrame(message);
        case 'cancelled': return onCancelled(message);
        case 'error': return onRenderError(message);
        case 'fatal': return showError(message.message);
      }
    };
  }
  startWorker();

  function baseName(name) { return name.replace(/\.[^.]*$/, ''); }

  function setStatus(text) { statusLine.textContent = text; }

  // As the command-line tool: 16 bits for a 16-bit file unless a depth is chosen, else 8.
  function renderDepth() {
    const chosen = $('depth').value;
    if (chosen !== 'auto') return Number(chosen);
    return source.bitDepth === 16 ? 16 : 8;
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

  function requestRender() {
    if (!panel || !source) return;
    const generation = ++hooks.generation;
    const message = {
      type: 'render', generation,
      input: describe(source, sentSourceId !== source.id),
      map: mapImage && panel.mapChosen() ? describe(mapImage, sentMapId !== mapImage.id) : null,
      raw: Int32Array.from(panel.values.raw),
      color: panel.values.color.slice(),
      factor: kResolutions[$('resolution').value],
      sixteenBit: renderDepth() === 16,
    };
    sentSourceId = source.id;
    if (message.map) sentMapId = mapImage.id;
    renderStarted = performance.now();
    progress.value = 0;
    progress.classList.add('active');
    setStatus('Rendering\u2026');
    worker.postMessage(message);
  }

  function onProgress(message) {
    hooks.progressReports[message.generation] = (hooks.progressReports[message.generation] || 0) + 1;
    if (message.generation === hooks.generation) progress.value = message.current / message.total;
  }

  function onCancelled(message) {
    hooks.cancelled.push({ generation: message.generation, result: message.result });
  }

  function onRenderError(message) {
    if (message.generation === hooks.generation) {
      progress.classList.remove('active');
      showError('The render failed: ' + message.message);
    }
  }

  function onFrame(message) {
    if (message.generation !== hooks.generation) return;  // a newer render is on its way
    const { width, height, pixels, pixels16 } = message;
    const milliseconds = performance.now() - renderStarted;
    const rgba = new Uint8ClampedArray(width * height * 4);
    for (let i = 0; i < rgba.length; i += 4) {
      rgba[i] = pixels[i + 1]; rgba[i + 1] = pixels[i + 2]; rgba[i + 2] = pixels[i + 3]; rgba[i + 3] = pixels[i];
    }
    canvas.width = width;
    canvas.height = height;
    canvas.style.width = source.width + 'px';
    canvas.getContext('2d').putImageData(new ImageData(rgba, width, height), 0, 0);
    hooks.lastResult = { generation: message.generation, width, height, pixels, pixels16, name: source.name };
    hooks.frames.push({ generation: message.generation, width, height, milliseconds });
    progress.value = 1;
    progress.classList.remove('active');
    $('download').disabled = false;
    const bits = pixels16 ? 16 : 8;
    setStatus(`${source.name} \u2014 ${width}\u00d7${height} at ${bits} bits, rendered in ${Math.round(milliseconds)} ms`);
  }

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

  // Loads a file as the source or the Map Layer; on failure the error shows and nothing changes.
  async function loadFile(file, asMap) {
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
    if (asMap) {
      mapImage = loaded;
      panel.setMapImage(file.name);
    } else {
      source = loaded;
    }
    requestRender();
  }

  async function start(ready) {
    panelStarted = true;
    let texts;
    try {
      texts = await textsReady;
    } catch (error) {
      showError('The value texts could not start: ' + String(error && error.message || error));
      return;
    }
    const container = $('panel');
    container.replaceChildren();
    panel = TressaPanel.buildPanel(container, ready.table, ready.defaults, {
      onChange: () => { clearError(); requestRender(); },
      onError: showError,
      onChooseMapFile: () => $('map-file').click(),
    }, texts);
    sample = { id: nextImageId++, name: 'Sample', sample: true, bitDepth: 8, ...ready.sample };
    source = sample;
    requestRender();
  }

  $('open-image').addEventListener('click', () => $('image-file').click());
  $('image-file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (file) loadFile(file, false);
  });
  $('map-file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (file) loadFile(file, true);
  });
  $('use-sample').addEventListener('click', () => {
    if (sample) { clearError(); source = sample; requestRender(); }
  });
  $('resolution').addEventListener('change', requestRender);
  $('depth').addEventListener('change', requestRender);
  $('reset-all').addEventListener('click', () => { if (panel) panel.resetAll(); });
  $('download').addEventListener('click', async () => {
    const result = hooks.lastResult;
    if (!result) return;
    const blob = await TressaPng.encode(result.width, result.height, result.pixels16 || result.pixels);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `${baseName(result.name)}-tressa.png`;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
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
    if (!file || !panel) return;
    const onMapRow = event.target.closest && event.target.closest('.param.layer');
    loadFile(file, Boolean(onMapRow));
  });
})();
