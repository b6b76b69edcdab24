// The page's side of the web host: the player's events queued for the
// program's waits, the picture on the canvas, the speaker through Web Audio,
// the records in the browser's storage.
Module.tarvoHost = (function () {
  "use strict";
  const EVENT = { none: 0, key: 1, move: 2, down: 3, up: 4, close: 5 };
  const STORAGE_PREFIX = "tarvo:";
  const queue = [];
  let sleeping = null;  // { wakeUp, onInput, onFrame, timer, posted }
  let closed = false;
  const stats = { lateUs: [], earliestUs: 0, presents: 0, firstPictureMs: null, soundResting: false };
  Module.tarvoStats = stats;

  const canvas = document.getElementById("screen");
  const source = document.createElement("canvas");

  // Waking goes through a message, not the timer's own callback, so that the
  // browser's clamping of nested timers never lengthens a short pause.
  const channel = new MessageChannel();
  channel.port1.onmessage = function () {
    const s = sleeping;
    if (!s) return;
    sleeping = null;
    s.wakeUp();
  };
  function wake() {
    if (!sleeping || sleeping.posted) return;
    if (sleeping.timer !== null) clearTimeout(sleeping.timer);
    sleeping.timer = null;
    sleeping.posted = true;
    channel.port2.postMessage(0);
  }
  function wakeNow() {
    // Leaving the page: the program must end before the page goes.
    const s = sleeping;
    if (!s) return;
    if (s.timer !== null) clearTimeout(s.timer);
    sleeping = null;
    s.wakeUp();
  }

  function push(event) {
    if (closed) return;
    queue.push(event);
    if (sleeping && sleeping.onInput) wake();
  }

  // ---------------------------------------------------------------- picture

  // The canvas is as many device pixels as its box covers, so that the
  // browser never scales it again: the largest 4:3 box in the stage, placed
  // and sized in whole device pixels for the current ratio.
  let ratio = 0;
  function layout() {
    const stage = canvas.parentElement;
    ratio = window.devicePixelRatio || 1;
    // The stage's own size may be a fraction of a pixel: the canvas stays inside it.
    const box = stage.getBoundingClientRect();
    const room = [Math.floor(box.width * ratio), Math.floor(box.height * ratio)];
    // Sized and placed in steps of whole CSS pixels that are whole device
    // pixels too: the browser lays boxes out in fractions of a CSS pixel of
    // its own, and would scale a canvas that falls between.
    const step = wholeStep(ratio);
    const unit = Math.round(step * ratio);
    const w = Math.max(unit, Math.floor(Math.min(room[0], (room[1] * 4) / 3) / unit) * unit);
    const h = Math.max(unit, Math.floor((w * 3) / 4 / unit) * unit);
    canvas.style.width = (w / unit) * step + "px";
    canvas.style.height = (h / unit) * step + "px";
    canvas.style.left = Math.floor((box.width - w / ratio) / 2 / step) * step + "px";
    canvas.style.top = Math.floor((box.height - h / ratio) / 2 / step) * step + "px";
    fit(w, h);
  }
  function wholeStep(r) {
    for (let step = 1; step <= 100; ++step) {
      if (Math.abs(step * r - Math.round(step * r)) < 1e-3) return step;
    }
    return 1;
  }
  // A canvas given a new size is blank until drawn again; one that keeps its
  // size keeps its picture.
  function fit(w, h) {
    if (canvas.width === w && canvas.height === h) return;
    canvas.width = w;
    canvas.height = h;
    draw();
  }
  // Where the browser rounds the box to other device pixels than asked for,
  // the canvas takes what it covers (a pixel either way: a browser that
  // only pretends to have another ratio reports the box at the old one).
  const exact = new ResizeObserver(function (entries) {
    const box = entries[0].devicePixelContentBoxSize;
    const css = entries[0].contentRect;
    if (!box || !box[0]) return;
    const w = box[0].inlineSize, h = box[0].blockSize;
    if (Math.abs(w - css.width * ratio) <= 1 && Math.abs(h - css.height * ratio) <= 1) fit(w, h);
  });
  try {
    exact.observe(canvas, { box: "device-pixel-content-box" });
  } catch (error) {
    // Older browsers: the computed size stands.
  }
  new ResizeObserver(layout).observe(canvas.parentElement);
  // A new ratio without a new size (another screen, the browser's zoom).
  function followRatio() {
    const query = window.matchMedia("(resolution: " + (window.devicePixelRatio || 1) + "dppx)");
    query.addEventListener("change", function () {
      layout();
      followRatio();
    }, { once: true });
  }
  followRatio();

  // Each source pixel becomes a block of whole device pixels (of two sizes
  // at most, where the scale is not a whole number): sharp at any size.
  // Given a part of the source (x, y, w, h), only the canvas pixels it
  // covers are drawn again, a pixel more on each side.
  let context2d = null;
  function draw(x, y, w, h) {
    if (!source.width) return;
    // Opaque: the browser composites it without blending what lies under it.
    if (!context2d) context2d = canvas.getContext("2d", { alpha: false });
    context2d.imageSmoothingEnabled = false;
    if (x === undefined) {
      context2d.drawImage(source, 0, 0, canvas.width, canvas.height);
      return;
    }
    const sx = canvas.width / source.width, sy = canvas.height / source.height;
    const left = Math.max(0, Math.floor(x * sx) - 1), top = Math.max(0, Math.floor(y * sy) - 1);
    const right = Math.min(canvas.width, Math.ceil((x + w) * sx) + 1);
    const bottom = Math.min(canvas.height, Math.ceil((y + h) * sy) + 1);
    context2d.save();
    context2d.beginPath();
    context2d.rect(left, top, right - left, bottom - top);
    context2d.clip();
    context2d.drawImage(source, 0, 0, canvas.width, canvas.height);
    context2d.restore();
  }

  // Whether the page has drawn a frame since the last picture came: the
  // frame's callbacks run before it is painted, with the picture in it.
  let pictureShown = true;
  function framed() {
    pictureShown = true;
    if (sleeping && sleeping.onFrame) wake();
  }

  // The program's picture, of which the part x, y, w, h is new.
  let sourceContext = null;
  function present(rgba, width, height, x, y, w, h) {
    let whole = false;
    if (source.width !== width || source.height !== height) {
      source.width = width;
      source.height = height;
      sourceContext = null;
      whole = true;
    }
    if (!sourceContext) sourceContext = source.getContext("2d");
    // Straight from the program's memory into the canvas: the new part only.
    const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    if (whole) {
      sourceContext.putImageData(new ImageData(pixels, width, height), 0, 0);
      draw();
    } else {
      sourceContext.putImageData(new ImageData(pixels, width, height), 0, 0, x, y, w, h);
      draw(x, y, w, h);
    }
    if (pictureShown) {
      pictureShown = false;
      requestAnimationFrame(framed);
    }
    if (!stats.presents) {
      stats.firstPictureMs = performance.now();
      document.body.classList.add("running");
    }
    stats.presents++;
  }

  // ---------------------------------------------------------------- input

  // Only the keys the game reads are the page's: a character typed without
  // Ctrl, Alt or Meta (AltGr types characters), Enter, Backspace, Escape, the
  // keypad and the cursor keys. Tab, the function keys and every shortcut
  // stay the browser's.
  const GAME_KEYS = ["Enter", "Backspace", "Escape", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
                     "Home", "End", "PageUp", "PageDown", "Insert", "Delete"];
  function gameKey(e) {
    const altGraph = e.getModifierState && e.getModifierState("AltGraph");
    if (e.metaKey || ((e.ctrlKey || e.altKey) && !altGraph)) return false;
    if (e.code.startsWith("Numpad")) return true;
    return [...e.key].length === 1 || GAME_KEYS.includes(e.key);
  }
  // Ctrl+Break, which no browser uses, stops the program as on a PC.
  function breakKey(e) {
    return e.ctrlKey && (e.code === "Pause" || e.code === "ScrollLock" || e.code === "Cancel");
  }

  function keyEvent(code, key) {
    return { type: EVENT.key, code: code, key: key, shift: false, ctrl: false, alt: false };
  }

  window.addEventListener("keydown", function (e) {
    if (closed) return;
    if (breakKey(e)) {
      push({ type: EVENT.key, code: "Pause", key: "Pause", shift: false, ctrl: true, alt: false });
      return;
    }
    // A phone's own keyboard names no key: what it types comes as input.
    if (e.key === "Unidentified" || e.isComposing || !gameKey(e)) return;
    // The page's settings are ticked with the space bar.
    if (e.key === " " && e.target instanceof HTMLInputElement && e.target.type === "checkbox") return;
    e.preventDefault();
    soundGesture();
    push({ type: EVENT.key, code: e.code, key: e.key, shift: e.shiftKey, ctrl: false, alt: false });
  });

  // The pointer and the canvas's box, which the host maps to the driver's positions.
  function where(e) {
    const box = canvas.getBoundingClientRect();
    return [e.clientX, e.clientY, box.left, box.top, box.width, box.height];
  }
  // The middle of a picture one unit wide and high, until the first touch.
  let pointerAt = [0.5, 0.5, 0, 0, 1, 1];
  canvas.addEventListener("pointermove", function (e) {
    pointerAt = where(e);
    push({ type: EVENT.move, where: pointerAt });
  });
  canvas.addEventListener("pointerdown", function (e) {
    e.preventDefault();
    canvas.setPointerCapture(e.pointerId);
    soundGesture();
    pointerAt = where(e);
    push({ type: EVENT.down, button: e.button, where: pointerAt });
  });
  canvas.addEventListener("pointerup", function (e) {
    e.preventDefault();
    pointerAt = where(e);
    push({ type: EVENT.up, button: e.button, where: pointerAt });
  });
  canvas.addEventListener("contextmenu", function (e) { e.preventDefault(); });

  // ---------------------------------------------------------------- touch

  // On a touch screen the page's own keys: the answers the questions take,
  // Enter, the right and middle mouse buttons (pressed where the last touch
  // was), and the phone's keyboard for names and the boss screen's prompt.
  const touch = document.getElementById("touch");
  const typing = document.getElementById("typing");
  function showTouch(on) {
    if (!touch || touch.hidden === !on) return;
    touch.hidden = !on;
    document.body.classList.toggle("touch", on);
    const toggle = document.getElementById("touch-toggle");
    if (toggle) toggle.setAttribute("aria-pressed", on ? "true" : "false");
  }
  if (touch) {
    if (window.matchMedia("(pointer: coarse)").matches) showTouch(true);
    // A touch anywhere, on a screen that also has a mouse.
    document.addEventListener("pointerdown", function (e) {
      if (e.pointerType === "touch") showTouch(true);
    }, true);
    const toggle = document.getElementById("touch-toggle");
    if (toggle) toggle.addEventListener("click", function () { showTouch(touch.hidden); });
    for (const button of touch.querySelectorAll("button")) {
      button.addEventListener("contextmenu", function (e) { e.preventDefault(); });
      button.addEventListener("pointerdown", function (e) {
        e.preventDefault();
        soundGesture();
        const d = button.dataset;
        if (d.key) push(keyEvent(d.code || "", d.key));
        if (d.button) {
          button.setPointerCapture(e.pointerId);
          push({ type: EVENT.down, button: Number(d.button), where: pointerAt });
        }
        if (d.typing !== undefined && typing) {
          typing.value = "";
          typing.hidden = false;
          typing.focus();
        }
      });
      const release = function (e) {
        if (!button.dataset.button || !button.hasPointerCapture(e.pointerId)) return;
        push({ type: EVENT.up, button: Number(button.dataset.button), where: pointerAt });
      };
      button.addEventListener("pointerup", release);
      button.addEventListener("pointercancel", release);
    }
  }
  if (typing) {
    // Hidden while not typed in, so that a screen reader finds no text box.
    typing.addEventListener("blur", function () { typing.hidden = true; });
    // What the phone's keyboard typed, one key for each character.
    typing.addEventListener("beforeinput", function (e) {
      if (closed) return;
      e.preventDefault();
      soundGesture();
      if (e.inputType === "deleteContentBackward") push(keyEvent("Backspace", "Backspace"));
      if (e.inputType === "insertLineBreak" || e.inputType === "insertParagraph") push(keyEvent("Enter", "Enter"));
      for (const c of e.data || "") push(keyEvent("", c));
    });
  }

  // The page is left (or hidden) and comes back.
  window.addEventListener("pagehide", function () {
    // Leaving the page is closing the window: the program saves the records.
    push({ type: EVENT.close });
    closed = true;
    wakeNow();
  });
  document.addEventListener("visibilitychange", function () {
    if (sleeping) wake();
  });

  function nextEvent(ints, at, code, key, size) {
    const e = queue.shift();
    if (!e) return EVENT.none;
    HEAP32[ints >> 2] = e.shift ? 1 : 0;
    HEAP32[(ints >> 2) + 1] = e.ctrl ? 1 : 0;
    HEAP32[(ints >> 2) + 2] = e.alt ? 1 : 0;
    HEAP32[(ints >> 2) + 3] = 0;
    if (e.button !== undefined) HEAP32[ints >> 2] = e.button;
    const w = e.where || [];
    for (let i = 0; i < 6; ++i) HEAPF64[(at >> 3) + i] = w[i] || 0;
    stringToUTF8(e.code || "", code, size);
    stringToUTF8(e.key || "", key, size);
    return e.type;
  }

  // A timer of the whole milliseconds nearest to ms (none when ms < 0);
  // onInput: the player's input ends it, onFrame: a frame drawn.
  function sleep(ms, onInput, onFrame, wakeUp) {
    if (closed || (onInput && queue.length)) {
      wakeUp();
      return;
    }
    sleeping = { wakeUp: wakeUp, onInput: onInput, onFrame: onFrame, timer: null, posted: false };
    if (ms >= 0) sleeping.timer = setTimeout(wake, Math.round(ms));
  }

  // ---------------------------------------------------------------- sound

  // The worklet plays the samples handed to it one after the other, each
  // once, whenever they come; when it has none it plays silence and counts
  // it. It says how far it got, so that the program knows what is queued.
  // Each piece comes with its tail: how the sound ends if it is switched off
  // right after. Run dry while a sound plays (the page held still), the
  // worklet plays the tail rather than break the sound off; when the program
  // did switch it off there, what comes next begins with the same samples,
  // which are left out: the sound ends once.
  const WORKLET = `
    const WARM_UP_QUANTA = 8;
    class TarvoSpeaker extends AudioWorkletProcessor {
      constructor() {
        super();
        this.chunks = [];
        this.offset = 0;
        this.played = 0;
        this.dry = 0;  // the silence played since the samples ran out
        this.quanta = 0;
        this.tail = null;  // the last piece's tail, and how much of it was played
        this.tailAt = 0;
        this.port.onmessage = (e) => this.take(e.data);
      }
      take(piece) {
        if (!this.chunks.length && this.tail && this.tailAt > 0 && this.begins(piece.samples)) {
          this.offset = this.tailAt;
          this.played += this.tailAt;
        }
        this.tail = null;
        this.tailAt = 0;
        this.chunks.push(piece);
      }
      begins(samples) {
        if (samples.length < this.tailAt) return false;
        for (let k = 0; k < this.tailAt; ++k) if (samples[k] !== this.tail[k]) return false;
        return true;
      }
      process(inputs, outputs) {
        const out = outputs[0];
        const first = out[0];
        let i = 0;
        // A browser starting its device may leave the worklet out of a few
        // render quanta after the first: it plays only from its ninth, so that
        // no tone is heard with a hole after its first few ms.
        while (this.quanta >= WARM_UP_QUANTA && i < first.length && this.chunks.length) {
          const c = this.chunks[0].samples;
          const n = Math.min(first.length - i, c.length - this.offset);
          first.set(c.subarray(this.offset, this.offset + n), i);
          i += n;
          this.offset += n;
          if (this.offset === c.length) {
            this.tail = this.chunks.shift().tail;
            this.tailAt = 0;
            this.offset = 0;
          }
        }
        this.played += i;
        let ended = 0;
        if (i > 0 && this.dry) {
          ended = this.dry;
          this.dry = 0;
        }
        if (i < first.length && this.tail && this.tailAt < this.tail.length) {
          const n = Math.min(first.length - i, this.tail.length - this.tailAt);
          first.set(this.tail.subarray(this.tailAt, this.tailAt + n), i);
          i += n;
          this.tailAt += n;
        }
        if (i < first.length) {
          first.fill(0, i);
          if (this.played > 0) this.dry += first.length - i;
        }
        for (let k = 1; k < out.length; ++k) out[k].set(first);
        // The page reckons from the context's clock in between: reports often
        // at the start, now and then after it, and one at once when a dry
        // spell ends are enough.
        const every = this.quanta < 64 ? 8 : 32;
        if (ended || this.quanta % every === 0) this.port.postMessage([currentFrame + first.length, this.played, ended]);
        ++this.quanta;
        return true;
      }
    }
    registerProcessor("tarvo-speaker", TarvoSpeaker);`;

  // The longest the stream is kept ahead of its device beyond the usual.
  const MAX_EXTRA_LEAD_S = 0.5;
  let audio = null;  // { context, node, handed, report: [frame, played, dry spell ended], extra }
  let audioContext = null;
  let audioFailed = false;
  let resting = false;

  function soundNote(text) {
    const box = document.getElementById("sound-note");
    if (!box || (box.textContent === text && box.hidden === !text)) return;
    box.textContent = text;
    box.hidden = !text;
  }
  function noteState() {
    if (!audioContext || resting) return soundNote("");
    if (audioContext.state === "running") return soundNote("");
    soundNote("Sound is waiting for the browser to start it: press a key or tap the game to try again.");
  }

  // Made only once the game sounds, and woken again by the player's next key
  // or click when the browser holds it back.
  function openSound() {
    if (audioContext || audioFailed) return audioContext ? audioContext.sampleRate : 0;
    if (typeof AudioContext === "undefined") {
      audioFailed = true;
      soundNote("This browser has no Web Audio: the game plays without sound.");
      return 0;
    }
    try {
      audioContext = new AudioContext({ latencyHint: "interactive" });
    } catch (error) {
      audioFailed = true;
      soundNote("The browser gave the game no sound (" + error.message + ").");
      return 0;
    }
    const context = audioContext;
    context.onstatechange = function () {
      noteState();
      if (sleeping) wake();
    };
    const url = URL.createObjectURL(new Blob([WORKLET], { type: "text/javascript" }));
    context.audioWorklet.addModule(url).then(function () {
      const node = new AudioWorkletNode(context, "tarvo-speaker", { numberOfInputs: 0, outputChannelCount: [1] });
      node.connect(context.destination);
      audio = { context: context, node: node, handed: 0, report: null, extra: 0 };
      node.port.onmessage = function (e) {
        // A short run dry while the page kept up: the device takes more at a
        // time than was queued. (A long one is the page's own stall.)
        const dry = e.data[2];
        if (dry > 0 && dry < MAX_EXTRA_LEAD_S * context.sampleRate && !document.hidden) {
          audio.extra = Math.min(MAX_EXTRA_LEAD_S * context.sampleRate, audio.extra + dry);
        }
        audio.report = e.data;
      };
      if (sleeping) wake();
    }).catch(function (error) {
      audioFailed = true;
      soundNote("The browser gave the game no sound (" + error.message + ").");
    });
    context.resume().catch(function () {});
    setTimeout(noteState, 1000);
    return context.sampleRate;
  }

  function soundGesture() {
    if (audioContext && !resting && audioContext.state !== "running") audioContext.resume().catch(function () {});
  }

  // 0: no sound yet, 1: sounding. (A context may say it runs some time before
  // its device plays: what it is handed meanwhile waits in the worklet.)
  function soundReady() {
    return audio && !resting && audio.context.state === "running" ? 1 : 0;
  }

  // The samples the worklet has played, as the context's clock has it now.
  function soundPlayed() {
    if (!audio || !audio.report) return 0;
    const [frame, played] = audio.report;
    const now = Math.round(audio.context.currentTime * audio.context.sampleRate);
    return Math.min(audio.handed, played + Math.max(0, now - frame));
  }

  // How far ahead of what it plays the device wants its samples: its own
  // buffers (they take two at a time), and what it has run short by.
  function soundLead() {
    if (!audio) return 0;
    return 2 * (audio.context.baseLatency || 0) * audio.context.sampleRate + audio.extra;
  }

  // The samples, then their tail: one buffer, copied out and handed over once.
  function play(samples, count, tailCount) {
    if (!audio) return;
    const data = HEAPF32.slice(samples >> 2, (samples >> 2) + count + tailCount);
    audio.node.port.postMessage({ samples: data.subarray(0, count), tail: data.subarray(count) }, [data.buffer]);
    audio.handed += count;
  }

  // Quiet for a while: the device is let go, as a closed one is.
  function rest(on) {
    if (!audioContext || resting === on) return;
    resting = on;
    stats.soundResting = on;
    if (on) audioContext.suspend().catch(function () {});
    else audioContext.resume().catch(function () {});
    noteState();
  }

  // ---------------------------------------------------------------- records

  function storage() {
    try { return window.localStorage || null; } catch (error) { return null; }
  }

  // Why the browser did not keep an entry, in words for the page.
  function refusal(error) {
    if (error && (error.name === "QuotaExceededError" || error.code === 22)) return "the browser's storage is full";
    return "the browser's storage refused it (" + ((error && error.name) || error) + ")";
  }

  // A stored entry names a plain file of the records directory: no folder, no "." or "..".
  function fileOf(key) {
    if (typeof key !== "string" || !key.startsWith(STORAGE_PREFIX)) return null;
    const name = key.slice(STORAGE_PREFIX.length);
    if (!name || name === "." || name === ".." || name.length > 255 || /[\/\0]/.test(name)) return null;
    return name;
  }

  // The bytes of a stored value, or null when it cannot be decoded.
  function decoded(value) {
    let text;
    try { text = atob(value); } catch (error) { return null; }
    const bytes = new Uint8Array(text.length);
    for (let k = 0; k < text.length; ++k) bytes[k] = text.charCodeAt(k);
    return bytes;
  }

  // Puts one stored entry into the records directory; false when it is not one.
  function put(directory, name, value) {
    const bytes = value === null ? null : decoded(value);
    if (!bytes) return false;
    try {
      FS.writeFile(directory + "/" + name, bytes);
      return true;
    } catch (error) {
      return false;
    }
  }

  // An entry that cannot be decoded or names no plain file is left as it is, unused.
  function restore(directory) {
    const s = storage();
    // Full storage is said by the save it refuses, not guessed now: a record
    // replacing one of its own size needs no more room.
    if (!s) {
      notice("This browser keeps no storage for this page (it is missing or turned off): " +
             "the records of this visit will be lost when the page is left.");
      return;
    }
    let count = 0;
    try { count = s.length; } catch (error) { return; }
    for (let i = 0; i < count; ++i) {
      let key = null, value = null;
      try {
        key = s.key(i);
        value = s.getItem(key);
      } catch (error) {
        continue;
      }
      const name = fileOf(key);
      if (name !== null) put(directory, name, value);
    }
  }

  // The one file as the storage holds it now: another tab may have written it.
  function refresh(directory, name) {
    const s = storage();
    if (!s) return;
    let value = null;
    try { value = s.getItem(STORAGE_PREFIX + name); } catch (error) { return; }
    if (!put(directory, name, value)) {
      try { FS.unlink(directory + "/" + name); } catch (error) { /* there was none */ }
    }
  }

  // "" when kept, else why not.
  function store(name, bytes, size) {
    const s = storage();
    if (!s) return "the browser keeps no storage for this page";
    let text = "";
    for (let i = 0; i < size; ++i) text += String.fromCharCode(HEAPU8[bytes + i]);
    try {
      s.setItem(STORAGE_PREFIX + name, btoa(text));
      return "";
    } catch (error) {
      return refusal(error);
    }
  }

  function forget(name) {
    const s = storage();
    try { if (s) s.removeItem(STORAGE_PREFIX + name); } catch (error) { /* kept */ }
  }

  // ---------------------------------------------------------------- the screen's text

  // For a screen reader: the question asked and the score panel's news in
  // live regions, each said once, when it changes; the screen's lines in a
  // list to read at leisure; lit squares too when the player asks for them.
  // The page takes them at its next frame, the last of what it was given.
  const asked = document.getElementById("asked");
  const panelNews = document.getElementById("panel-news");
  const squaresSaid = document.getElementById("squares-said");
  const screenLines = document.getElementById("screen-lines");
  const saysSquares = document.getElementById("say-squares");
  const SQUARES_SETTING = "tarvo-page:say-squares";  // not a record file's "tarvo:" entry
  let givenTexts = null;
  let askedNow = "";
  const panelSaid = new Map();  // the panel's rows, by label, as last said

  function lines(text) { return text ? text.split("\n") : []; }

  // A live region says what is added to it: a new element each time, so
  // that news equal to the last is said too.
  function announce(region, texts) {
    const said = document.createElement("div");
    for (const text of texts) {
      const line = document.createElement("p");
      line.textContent = text;
      said.appendChild(line);
    }
    region.replaceChildren(said);
  }

  function takeTexts() {
    const screen = givenTexts.screen, question = givenTexts.question, panel = givenTexts.panel;
    givenTexts = null;
    if (screenLines) {
      const shown = lines(screen);
      while (screenLines.children.length > shown.length) screenLines.lastElementChild.remove();
      shown.forEach(function (text, i) {
        let item = screenLines.children[i];
        if (!item) item = screenLines.appendChild(document.createElement("li"));
        if (item.textContent !== text) item.textContent = text;
      });
    }
    if (asked && question !== askedNow) {
      askedNow = question;
      announce(asked, lines(question));
    }
    const news = [];
    for (const row of lines(panel)) {
      const tab = row.indexOf("\t");
      const label = row.slice(0, tab), text = row.slice(tab + 1);
      if (panelSaid.get(label) === text) continue;
      panelSaid.set(label, text);
      news.push(text);
    }
    if (panelNews && news.length) announce(panelNews, news);
  }

  function texts(screen, question, panel) {
    if (!givenTexts) requestAnimationFrame(takeTexts);
    givenTexts = { screen: screen, question: question, panel: panel };
  }

  // The board's squares by palette entry (src/screen/title_screen.cpp).
  const SQUARES = { 1: "blue, top left", 4: "red, top right", 2: "green, bottom right", 3: "magenta, bottom left" };
  function lit(square) {
    if (squaresSaid && saysSquares && saysSquares.checked) announce(squaresSaid, [SQUARES[square]]);
  }
  if (saysSquares) {
    const s = storage();
    try { saysSquares.checked = !!s && s.getItem(SQUARES_SETTING) === "1"; } catch (error) { /* off */ }
    saysSquares.addEventListener("change", function () {
      try { if (s) s.setItem(SQUARES_SETTING, saysSquares.checked ? "1" : "0"); } catch (error) { /* for this visit */ }
    });
  }

  // ---------------------------------------------------------------- the page

  // The app's manifest and the offline copy, only once the title's animation
  // is over: Chromium looks an installable page over at once (the manifest,
  // its icons, the service worker), and on a first visit that took more of
  // the browser than the animation itself.
  let appOffered = false;
  function offerApp() {
    if (appOffered) return;
    appOffered = true;
    const link = document.createElement("link");
    link.rel = "manifest";
    link.href = "manifest.webmanifest";
    document.head.appendChild(link);
    // After the first visit the game loads without the network, and installs as an app.
    if ("serviceWorker" in navigator && location.protocol !== "file:") {
      navigator.serviceWorker.register("sw.js").catch(function (error) {
        console.warn("tarvo: no offline copy:", error);
      });
    }
  }

  function say(text) {
    const box = document.getElementById("words");
    if (!box) return;
    box.textContent += text;
    box.hidden = false;
  }

  // A line above the game that stays while it goes on.
  function notice(text) {
    let line = document.getElementById("notice");
    if (!line) {
      line = document.createElement("p");
      line.id = "notice";
      line.setAttribute("role", "alert");
      line.style.cssText = "margin:0;padding:.4em 1em;width:100%;box-sizing:border-box;background:#600;color:#fff";
      document.body.insertBefore(line, document.body.firstChild);
    }
    line.textContent = line.textContent ? line.textContent + "\n" + text : text;
    line.style.whiteSpace = "pre-wrap";
  }

  return {
    sleep: sleep,
    nextEvent: nextEvent,
    present: present,
    hidden: function () { return document.hidden; },
    pictureShown: function () { return pictureShown; },
    openSound: openSound,
    soundReady: soundReady,
    soundPlayed: soundPlayed,
    soundLead: soundLead,
    play: play,
    rest: rest,
    restore: restore,
    refresh: refresh,
    store: store,
    forget: forget,
    problem: notice,
    texts: texts,
    lit: lit,
    terminal: say,
    // Whether the program waits for the player, and how many waits it began.
    waiting: function (on) {
      Module.tarvoWaiting = on;
      if (on) Module.tarvoWaits = (Module.tarvoWaits || 0) + 1;
      // The title's animation runs after the first question.
      if (Module.tarvoWaits >= 2) offerApp();
    },
    pauseLate: function (us) { if (stats.lateUs.length < 100000) stats.lateUs.push(us); },
    // How long before its machine time a new picture was handed over.
    pictureEarly: function (us) { stats.earliestUs = Math.max(stats.earliestUs, us); },
    ended: function (code, words) {
      closed = true;
      offerApp();
      Module.tarvoEnded = code;
      rest(true);
      showTouch(false);
      const box = document.getElementById("words");
      if (box) box.textContent = "";
      say((words ? words.replace(/\s+$/, "") + "\n\n" : "") + "The game has ended.");
      const again = document.getElementById("again");
      if (again) {
        again.hidden = false;
        again.focus();
      }
    },
  };
})();
