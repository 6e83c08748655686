// The effect panel, built from the parameter table the module exports: one control per row, in
// the declared order, folded into the declared groups. Values are kept in the host's form (16.16
// fixed point for sliders and angles, 1-based popup, 0/1 checkbox, ARGB colour), exactly what the
// renderer takes.
'use strict';

(function (root) {
  const kFlagStartCollapsed = 32;
  const kDisplayPercent = 1;
  const kParamCount = 28;

  function isPercent(row) { return (row.displayFlags & kDisplayPercent) !== 0; }


  function element(tag, attributes, children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes || {})) {
      if (key === 'text') node.textContent = value;
      else if (key === 'className') node.className = value;
      else node.setAttribute(key, value);
    }
    for (const child of children || []) node.append(child);
    return node;
  }

  function hexOf(argb) {
    return '#' + argb.slice(1).map((v) => v.toString(16).padStart(2, '0')).join('');
  }

  // callbacks: onChange(values), onError(message), onChooseMapFile(), onClearMap(). texts: the value
  // texts (value_texts.js), which read what is typed and write what is shown.
  function buildPanel(container, table, defaults, callbacks, texts) {
    const formatValue = texts.shown;
    const kFixedOne = texts.fixedOne;  // the raw value of 1, from the table's rules
    // Raw 16.16 to the number a range input holds (percent sliders as percent).
    const displayValue = (row, raw) => raw / kFixedOne * (isPercent(row) ? 100 : 1);
    // typed: the text last typed in a row's field, by id, kept for the command and the preset.
    const values = { raw: Int32Array.from(defaults.raw), color: defaults.color.slice(), typed: {} };
    const controls = new Map();  // id -> { row, show(), reset() }
    const changed = () => callbacks.onChange(values);

    const groups = [container];
    const current = () => groups[groups.length - 1];

    function resetButton(row, label) {
      const button = element('button', { type: 'button', className: 'reset', title: `Reset ${label}`,
        'aria-label': `Reset ${label}`, text: '\u21ba' });
      button.addEventListener('click', () => { controls.get(row.id).reset(); changed(); });
      return button;
    }

    function numberField(row, setRaw) {
      const field = element('input', { type: 'text', className: 'number', inputmode: 'decimal',
        'aria-label': `${row.label} value`, spellcheck: 'false' });
      field.addEventListener('change', () => {
        const parsed = texts.parse(row, field.value);
        if (parsed.error) {
          field.classList.add('invalid');
          field.title = parsed.error;
          callbacks.onError(parsed.error);
          field.value = formatValue(row, values.raw[row.id]);
          return;
        }
        field.classList.remove('invalid');
        field.title = '';
        values.typed[row.id] = field.value;  // before setRaw shows the value at its precision
        setRaw(parsed.raw);
        changed();
      });
      return field;
    }

    function addSlider(row) {
      const percent = isPercent(row);
      // One step is one unit of the shown precision (0.1% for percent sliders with one decimal).
      const range = element('input', { type: 'range', 'aria-label': row.label,
        min: String(displayValue(row, row.sliderMin)), max: String(displayValue(row, row.sliderMax)),
        step: String(Math.pow(10, -row.precision)) });
      let field;
      const show = () => {
        range.value = String(displayValue(row, values.raw[row.id]));
        field.value = formatValue(row, values.raw[row.id]);
        field.classList.remove('invalid');
      };
      const setRaw = (raw) => { values.raw[row.id] = raw; show(); };
      field = numberField(row, setRaw);
      range.addEventListener('input', () => {
        // A slider position snaps to the shown precision, read as if typed.
        const parsed = texts.parse(row, Number(range.value).toFixed(row.precision) + (percent ? '%' : ''));
        if (parsed.error) return;
        setRaw(parsed.raw);
        changed();
      });
      const head = [element('span', { className: 'label', text: row.label }), field, resetButton(row, row.label)];
      const body = element('div', { className: 'slider-line' }, [
        element('span', { className: 'limit', text: formatValue(row, row.sliderMin) }), range,
        element('span', { className: 'limit', text: formatValue(row, row.sliderMax) })]);
      let node;
      if (row.flags & kFlagStartCollapsed) {
        // Folded like a host's twirl: the value stays visible, the slider opens on demand. The field
        // and its reset sit beside the fold, not in its summary (no control inside another).
        const [label, ...tools] = head;
        node = element('div', { className: 'param slider fold', 'data-id': row.id, 'data-label': row.label }, [
          element('details', { className: 'fold' }, [element('summary', { className: 'param-head' }, [label]), body]),
          element('div', { className: 'fold-tools' }, tools)]);
      } else {
        node = element('div', { className: 'param slider', 'data-id': row.id, 'data-label': row.label }, [
          element('div', { className: 'param-head' }, head), body]);
      }
      if (percent) node.classList.add('percent');
      current().append(node);
      controls.set(row.id, { row, show, reset: () => setRaw(row.defaultRaw) });
    }

    function addAngle(row) {
      const size = 44, centre = size / 2, radius = size / 2 - 4;
      const svgNs = 'http://www.w3.org/2000/svg';
      const dial = document.createElementNS(svgNs, 'svg');
      dial.setAttribute('viewBox', `0 0 ${size} ${size}`);
      dial.setAttribute('class', 'dial');
      dial.setAttribute('role', 'slider');
      dial.setAttribute('aria-label', `${row.label} dial`);
      dial.setAttribute('tabindex', '0');
      dial.setAttribute('focusable', 'true');
      const ring = document.createElementNS(svgNs, 'circle');
      ring.setAttribute('cx', centre); ring.setAttribute('cy', centre); ring.setAttribute('r', radius);
      const hand = document.createElementNS(svgNs, 'line');
      hand.setAttribute('x1', centre); hand.setAttribute('y1', centre);
      dial.append(ring, hand);
      let field;
      const show = () => {
        const degrees = values.raw[row.id] / kFixedOne;
        // 0 degrees points up, angles turn clockwise, as a host's angle control shows them.
        const radians = degrees * Math.PI / 180;
        hand.setAttribute('x2', centre + radius * Math.sin(radians));
        hand.setAttribute('y2', centre - radius * Math.cos(radians));
        field.value = formatValue(row, values.raw[row.id]);
        field.classList.remove('invalid');
        dial.setAttribute('aria-valuenow', degrees.toFixed(1));
        dial.setAttribute('aria-valuetext', field.value);
      };
      const setRaw = (raw) => { values.raw[row.id] = raw; show(); };
      field = numberField(row, setRaw);
      const fromPointer = (event) => {
        const box = dial.getBoundingClientRect();
        const dx = event.clientX - (box.left + box.width / 2), dy = event.clientY - (box.top + box.height / 2);
        let degrees = Math.round(Math.atan2(dx, -dy) * 180 / Math.PI);
        // Keep whole turns of the current value, so dragging does not jump a revolution.
        const turns = Math.round((values.raw[row.id] / kFixedOne - degrees) / 360);
        degrees += turns * 360;
        setRaw(degrees * kFixedOne);
        changed();
      };
      dial.addEventListener('pointerdown', (event) => {
        dial.setPointerCapture(event.pointerId);
        fromPointer(event);
        const move = (e) => fromPointer(e);
        const up = () => { dial.removeEventListener('pointermove', move); dial.removeEventListener('pointerup', up); };
        dial.addEventListener('pointermove', move);
        dial.addEventListener('pointerup', up);
      });
      // Keys: arrows turn by one degree (with Shift, or Page Up / Down, by 15); Home points up; a
      // digit or a minus sign starts typing degrees in the field beside it.
      dial.addEventListener('keydown', (event) => {
        const steps = { ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1, PageUp: 15, PageDown: -15 };
        let next;
        if (event.key in steps) {
          const step = steps[event.key] * (event.shiftKey && Math.abs(steps[event.key]) === 1 ? 15 : 1);
          next = values.raw[row.id] + step * kFixedOne;
        } else if (event.key === 'Home') {
          next = 0;
        } else if (/^[0-9.-]$/.test(event.key)) {
          field.focus();
          field.value = '';
          return;  // the key itself lands in the field
        } else {
          return;
        }
        event.preventDefault();
        // As if typed: the value texts refuse what the tool refuses.
        const parsed = texts.parse(row, texts.exact(row, next));
        if (parsed.error) return callbacks.onError(parsed.error);
        setRaw(parsed.raw);
        changed();
      });
      current().append(element('div', { className: 'param angle', 'data-id': row.id, 'data-label': row.label }, [
        element('div', { className: 'param-head' }, [
          element('span', { className: 'label', text: row.label }), field, resetButton(row, row.label)]),
        element('div', { className: 'dial-line' }, [dial])]));
      controls.set(row.id, { row, show, reset: () => setRaw(row.defaultRaw) });
    }

    function addCheckbox(row) {
      const box = element('input', { type: 'checkbox', 'aria-label': row.text });
      const show = () => { box.checked = (values.raw[row.id] & 0xff) !== 0; };
      box.addEventListener('change', () => { values.raw[row.id] = box.checked ? 1 : 0; changed(); });
      current().append(element('div', { className: 'param checkbox', 'data-id': row.id, 'data-label': row.text }, [
        element('div', { className: 'param-head' }, [
          element('span', { className: 'label', text: row.label }),
          element('label', { className: 'check' }, [box, ' ' + row.text]), resetButton(row, row.text)])]));
      controls.set(row.id, { row, show, reset: () => { values.raw[row.id] = row.defaultRaw; show(); } });
    }

    function addColor(row) {
      const picker = element('input', { type: 'color', 'aria-label': row.label });
      // The same colour as text, read as --set reads it ("#F0A020" or "240,160,32").
      const hex = element('input', { type: 'text', className: 'hex', 'aria-label': `${row.label} value`,
        spellcheck: 'false' });
      const show = () => { picker.value = hexOf(values.color); hex.value = picker.value; hex.classList.remove('invalid'); };
      const setRgb = (rgb) => { values.color = [values.color[0], ...rgb]; show(); changed(); };
      picker.addEventListener('input', () => {
        const text = picker.value;
        setRgb([parseInt(text.slice(1, 3), 16), parseInt(text.slice(3, 5), 16), parseInt(text.slice(5, 7), 16)]);
      });
      hex.addEventListener('change', () => {
        const parsed = texts.parse(row, hex.value);
        if (parsed.error) {
          callbacks.onError(parsed.error);
          show();
          return;
        }
        setRgb([(parsed.raw >> 16) & 255, (parsed.raw >> 8) & 255, parsed.raw & 255]);
      });
      current().append(element('div', { className: 'param color', 'data-id': row.id, 'data-label': row.label }, [
        element('div', { className: 'param-head' }, [
          element('span', { className: 'label', text: row.label }), hex, picker, resetButton(row, row.label)])]));
      controls.set(row.id, { row, show, reset: () => { values.color = row.colorDefault.slice(); show(); } });
    }

    function addPopup(row) {
      const select = element('select', { 'aria-label': row.label });
      row.text.split('|').forEach((choice, index) => {
        select.append(element('option', { value: String(index + 1), text: choice }));
      });
      const show = () => { select.value = String(values.raw[row.id]); };
      select.addEventListener('change', () => { values.raw[row.id] = Number(select.value); changed(); });
      current().append(element('div', { className: 'param popup', 'data-id': row.id, 'data-label': row.label }, [
        element('div', { className: 'param-head' }, [
          element('span', { className: 'label', text: row.label }), select, resetButton(row, row.label)])]));
      controls.set(row.id, { row, show, reset: () => { values.raw[row.id] = row.defaultRaw; show(); } });
    }

    // The layer chooser: "None" is the effect's own layer; a loaded image can be chosen instead. The
    // raw value stays the declared default: the image itself goes to the renderer's map layer lease.
    let mapName = null;
    let mapChosen = false;
    function addLayer(row) {
      const select = element('select', { 'aria-label': row.label });
      const choose = element('button', { type: 'button', className: 'choose', text: 'Open\u2026',
        title: 'Open an image for the Map Layer' });
      const show = () => {
        select.replaceChildren(element('option', { value: 'none', text: 'None' }));
        if (mapName !== null) select.append(element('option', { value: 'image', text: mapName }));
        select.value = mapChosen && mapName !== null ? 'image' : 'none';
      };
      select.addEventListener('change', () => {
        mapChosen = select.value === 'image';
        changed();
      });
      choose.addEventListener('click', () => callbacks.onChooseMapFile());
      current().append(element('div', { className: 'param layer', 'data-id': row.id, 'data-label': row.label }, [
        element('div', { className: 'param-head' }, [
          element('span', { className: 'label', text: row.label }), select, choose, resetButton(row, row.label)])]));
      controls.set(row.id, {
        row, show,
        reset: () => { mapChosen = false; show(); },
        setImage: (name) => { mapName = name; mapChosen = name !== null; show(); },
      });
    }

    for (const row of table) {
      switch (row.kind) {
        case 'groupStart': {
          const body = element('div', { className: 'group-body' });
          const group = element('details', { className: 'group', open: '', 'data-label': row.label },
            [element('summary', { text: row.label }), body]);
          if (row.flags & kFlagStartCollapsed) group.removeAttribute('open');
          current().append(group);
          groups.push(body);
          break;
        }
        case 'groupEnd': if (groups.length > 1) groups.pop(); break;
        case 'slider': addSlider(row); break;
        case 'angle': addAngle(row); break;
        case 'checkbox': addCheckbox(row); break;
        case 'color': addColor(row); break;
        case 'popup': addPopup(row); break;
        case 'layer': addLayer(row); break;
        default: throw new Error('unknown parameter kind ' + row.kind);
      }
    }
    for (const control of controls.values()) control.show();

    return {
      values,
      table,
      resetAll() { for (const control of controls.values()) control.reset(); changed(); },
      // Every value at once (a preset, the address), shown without a render; the caller renders.
      assign(raw, color) {
        values.raw.set(raw);
        values.color = color.slice();
        for (const control of controls.values()) control.show();
      },
      // The Map Layer image's name, or null when it is cleared.
      setMapImage(name) { for (const control of controls.values()) if (control.setImage) control.setImage(name); },
      mapChosen() { return mapChosen; },
    };
  }

  const api = { buildPanel, kParamCount };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.TressaPanel = api;
})(typeof self !== 'undefined' ? self : this);
