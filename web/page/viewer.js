// The picture: fit, 1:1 and zoom (wheel, pinch, keys, buttons) with pan, and the original beside
// the result (one or the other, or split). The zoom is screen pixels per pixel of the full-size
// image, so at Half resolution 1:1 shows each rendered pixel as 2 x 2 screen pixels, as a host's
// viewer does; from one image pixel per screen pixel up, pixels are drawn as crisp squares.
'use strict';

(function (root) {
  const kStep = Math.SQRT2;
  const kMaxScreenPixels = 64;   // the largest zoom: one image pixel 64 screen pixels wide
  const kPanStep = 48;

  function createViewer({ stage, box, result, before, splitLine, level, compare, split }) {
    const dpr = () => window.devicePixelRatio || 1;
    let width = 0, height = 0;      // the full-size image
    let zoom = 1;                   // CSS pixels per image pixel
    let fitting = true;
    const listeners = [];

    function fitZoom() {
      if (!width || !height) return 1;
      const w = stage.clientWidth - 2, h = stage.clientHeight - 2;
      return Math.max(1e-3, Math.min(w / width, h / height));
    }
    function minZoom() { return Math.min(fitZoom(), 1 / dpr()) / 4; }
    function maxZoom() { return kMaxScreenPixels / dpr(); }

    function layout() {
      if (fitting) zoom = fitZoom();
      const w = width * zoom, h = height * zoom;
      box.style.width = w + 'px';
      box.style.height = h + 'px';
      for (const canvas of [result, before]) {
        canvas.style.width = w + 'px';
        canvas.style.height = h + 'px';
      }
      box.classList.toggle('pixelated', zoom * dpr() >= 0.999);
      level.textContent = Math.round(zoom * dpr() * 100) + '%';
      showCompare();
      for (const listener of listeners) listener();
    }

    // Zooms to `next`, keeping the image point under (x, y) (stage client coordinates) in place.
    function zoomTo(next, x, y) {
      next = Math.min(maxZoom(), Math.max(minZoom(), next));
      const rect = stage.getBoundingClientRect();
      const px = x === undefined ? stage.clientWidth / 2 : x - rect.left;
      const py = y === undefined ? stage.clientHeight / 2 : y - rect.top;
      const u = (stage.scrollLeft + px - box.offsetLeft) / zoom;
      const v = (stage.scrollTop + py - box.offsetTop) / zoom;
      fitting = false;
      zoom = next;
      layout();
      stage.scrollLeft = u * zoom + box.offsetLeft - px;
      stage.scrollTop = v * zoom + box.offsetTop - py;
    }

    function fit() { fitting = true; layout(); }
    function oneToOne() { zoomTo(1 / dpr()); }

    function showCompare() {
      const mode = compare.value;
      split.hidden = mode !== 'split';
      before.hidden = mode === 'after';
      splitLine.hidden = mode !== 'split';
      const p = Number(split.value);
      before.style.clipPath = mode === 'split' ? `inset(0 ${100 - p}% 0 0)` : '';
      splitLine.style.left = p + '%';
    }
    compare.addEventListener('change', showCompare);
    split.addEventListener('input', showCompare);

    // Wheel: zoom about the pointer.
    stage.addEventListener('wheel', (event) => {
      if (!width) return;
      event.preventDefault();
      const delta = event.deltaMode === 1 ? event.deltaY * 16 : event.deltaY;
      zoomTo(zoom * Math.pow(2, -delta / 240), event.clientX, event.clientY);
    }, { passive: false });

    // One pointer drags the picture, two pinch it.
    const pointers = new Map();
    let pinch = null;
    stage.addEventListener('pointerdown', (event) => {
      if (event.button !== 0 && event.pointerType === 'mouse') return;
      stage.setPointerCapture(event.pointerId);
      pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
      stage.classList.add('panning');
      if (pointers.size === 2) {
        const [a, b] = [...pointers.values()];
        pinch = { distance: Math.hypot(a.x - b.x, a.y - b.y), zoom };
      }
    });
    stage.addEventListener('pointermove', (event) => {
      const last = pointers.get(event.pointerId);
      if (!last) return;
      const now = { x: event.clientX, y: event.clientY };
      pointers.set(event.pointerId, now);
      if (pointers.size === 1) {
        stage.scrollLeft -= now.x - last.x;
        stage.scrollTop -= now.y - last.y;
      } else if (pinch && pointers.size === 2) {
        const [a, b] = [...pointers.values()];
        const distance = Math.hypot(a.x - b.x, a.y - b.y);
        if (pinch.distance > 0) zoomTo(pinch.zoom * distance / pinch.distance, (a.x + b.x) / 2, (a.y + b.y) / 2);
      }
    });
    const release = (event) => {
      pointers.delete(event.pointerId);
      if (pointers.size < 2) pinch = null;
      if (pointers.size === 0) stage.classList.remove('panning');
    };
    stage.addEventListener('pointerup', release);
    stage.addEventListener('pointercancel', release);

    // Keys on the focused picture.
    stage.addEventListener('keydown', (event) => {
      const pans = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      if (event.key in pans) {
        const [dx, dy] = pans[event.key];
        stage.scrollLeft += dx * kPanStep;
        stage.scrollTop += dy * kPanStep;
      } else if (event.key === '+' || event.key === '=') {
        zoomTo(zoom * kStep);
      } else if (event.key === '-') {
        zoomTo(zoom / kStep);
      } else if (event.key === '0') {
        fit();
      } else if (event.key === '1') {
        oneToOne();
      } else {
        return;
      }
      event.preventDefault();
    });

    new ResizeObserver(() => { if (fitting) layout(); }).observe(stage);

    return {
      // The full-size image the picture shows (the result is drawn over the same box).
      setImageSize(w, h) {
        const changed = w !== width || h !== height;
        width = w; height = h;
        if (changed) fitting = true;
        layout();
      },
      fit, oneToOne,
      zoomIn() { zoomTo(zoom * kStep); },
      zoomOut() { zoomTo(zoom / kStep); },
      zoomTo,
      // Screen pixels per image pixel.
      screenZoom() { return zoom * dpr(); },
      onLayout(listener) { listeners.push(listener); },
    };
  }

  root.TressaViewer = { createViewer };
})(typeof self !== 'undefined' ? self : this);
