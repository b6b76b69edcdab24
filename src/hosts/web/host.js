// The page's side of the web host: the player's events queued for the
// program's waits, the picture on the canvas, the speaker through Web Audio,
// the records in the browser's storage.
Module.tarvoHost = (function () {
  "use strict";
  const EVENT = { none: 0, key: 1, move: 2, down: 3, up: 4, close: 5 };
  const STORAGE_PREFIX = "tarvo:";
  const SOUND_LEAD_S = 0.03;  // how far ahead of its moment a sample is handed over
  const queue = [];
  let sleeping = null;  // { wakeUp, onInput, timer }
  let closed = false;
  const stats = { lateUs: [], presents: 0 };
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

  // The largest 4:3 box in the stage, in whole pixels of the screen, so that
  // the browser never scales the canvas again.
  function layout() {
    const stage = canvas.parentElement;
    const ratio = window.devicePixelRatio || 1;
    const room = [Math.floor(stage.clientWidth * ratio), Math.floor(stage.clientHeight * ratio)];
    const w = Math.max(4, Math.min(room[0], Math.floor((room[1] * 4) / 3)));
    const h = Math.floor((w * 3) / 4);
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      canvas.style.width = w / ratio + "px";
      canvas.style.height = h / ratio + "px";
    }
    // Centred at a whole pixel: half a pixel off would blur it all.
    canvas.style.left = Math.floor((room[0] - w) / 2) / ratio + "px";
    canvas.style.top = Math.floor((room[1] - h) / 2) / ratio + "px";
    draw();
  }

  // Each source pixel becomes a block of whole screen pixels (of two sizes
  // at most, where the scale is not a whole number): sharp at any size.
  function draw() {
    if (!source.width) return;
    const c = canvas.getContext("2d");
    c.imageSmoothingEnabled = false;
    c.drawImage(source, 0, 0, canvas.width, canvas.height);
  }
  new ResizeObserver(layout).observe(canvas.parentElement);
  window.addEventListener("resize", layout);

  function present(rgba, width, height) {
    if (source.width !== width || source.height !== height) {
      source.width = width;
      source.height = height;
    }
    const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    source.getContext("2d").putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), 0, 0);
    draw();
    stats.presents++;
  }

  // ---------------------------------------------------------------- input

  // Shortcuts the browser keeps: fullscreen, its tools, and tabs and windows.
  function browserKeeps(e) {
    if (e.code === "F11" || e.code === "F12" || e.metaKey) return true;
    return e.ctrlKey && ["KeyR", "KeyT", "KeyW", "KeyN", "KeyL", "Tab"].includes(e.code);
  }

  window.addEventListener("keydown", function (e) {
    if (browserKeeps(e)) return;
    e.preventDefault();
    startSound();
    const altGraph = e.getModifierState && e.getModifierState("AltGraph");
    push({ type: EVENT.key, code: e.code, key: e.key, shift: e.shiftKey, ctrl: e.ctrlKey && !altGraph,
           alt: e.altKey && !altGraph });
  });

  function where(e) {
    const box = canvas.getBoundingClientRect();
    return [(e.clientX - box.left) / box.width, (e.clientY - box.top) / box.height];
  }
  canvas.addEventListener("pointermove", function (e) {
    push({ type: EVENT.move, where: where(e) });
  });
  canvas.addEventListener("pointerdown", function (e) {
    e.preventDefault();
    canvas.setPointerCapture(e.pointerId);
    startSound();
    push({ type: EVENT.down, button: e.button, where: where(e) });
  });
  canvas.addEventListener("pointerup", function (e) {
    e.preventDefault();
    push({ type: EVENT.up, button: e.button, where: where(e) });
  });
  canvas.addEventListener("contextmenu", function (e) { e.preventDefault(); });

  // Leaving the page is closing the window: the program saves the records.
  window.addEventListener("pagehide", function () {
    push({ type: EVENT.close });
    closed = true;
    wakeNow();
  });

  function nextEvent(ints, at, code, key, size) {
    const e = queue.shift();
    if (!e) return EVENT.none;
    HEAP32[ints >> 2] = e.shift ? 1 : 0;
    HEAP32[(ints >> 2) + 1] = e.ctrl ? 1 : 0;
    HEAP32[(ints >> 2) + 2] = e.alt ? 1 : 0;
    HEAP32[(ints >> 2) + 3] = 0;
    if (e.button !== undefined) HEAP32[ints >> 2] = e.button;
    const w = e.where || [0, 0];
    HEAPF64[at >> 3] = w[0];
    HEAPF64[(at >> 3) + 1] = w[1];
    stringToUTF8(e.code || "", code, size);
    stringToUTF8(e.key || "", key, size);
    return e.type;
  }

  function sleep(ms, onInput, wakeUp) {
    if (closed || (onInput && queue.length)) {
      wakeUp();
      return;
    }
    sleeping = { wakeUp: wakeUp, onInput: onInput, timer: null, posted: false };
    if (ms >= 0) sleeping.timer = setTimeout(wake, ms);
  }

  // ---------------------------------------------------------------- sound

  const WORKLET = `
    class TarvoSpeaker extends AudioWorkletProcessor {
      constructor() {
        super();
        this.chunks = [];
        this.port.onmessage = (e) => this.chunks.push(e.data);
      }
      process(inputs, outputs) {
        const out = outputs[0];
        const first = out[0];
        first.fill(0);
        const start = currentFrame, end = currentFrame + first.length;
        while (this.chunks.length) {
          const c = this.chunks[0];
          const cEnd = c.frame + c.samples.length;
          if (cEnd <= start) { this.chunks.shift(); continue; }
          if (c.frame >= end) break;
          const from = Math.max(c.frame, start), to = Math.min(cEnd, end);
          for (let f = from; f < to; ++f) first[f - start] = c.samples[f - c.frame];
          if (cEnd > end) break;
          this.chunks.shift();
        }
        for (let i = 1; i < out.length; ++i) out[i].set(first);
        return true;
      }
    }
    registerProcessor("tarvo-speaker", TarvoSpeaker);`;

  let audio = null;  // { context, node, nextFrame, nextPosition }
  let soundAsked = false;

  // Browsers let a page sound only after the player's first key or click.
  function startSound() {
    if (soundAsked || typeof AudioContext === "undefined") return;
    soundAsked = true;
    try {
      const context = new AudioContext();
      const url = URL.createObjectURL(new Blob([WORKLET], { type: "text/javascript" }));
      context.audioWorklet.addModule(url).then(function () {
        const node = new AudioWorkletNode(context, "tarvo-speaker", { numberOfInputs: 0, outputChannelCount: [1] });
        node.connect(context.destination);
        audio = { context: context, node: node, nextFrame: -1, nextPosition: -1 };
      }).catch(function (error) { console.warn("tarvo: no sound:", error); });
      context.resume();
    } catch (error) {
      console.warn("tarvo: no sound:", error);
    }
  }

  function audioRate() { return audio ? audio.context.sampleRate : 0; }

  // Samples from real time (the page's clock, in us) on; position counts the
  // samples rendered before them.
  function play(realUs, position, samples, count) {
    if (!audio) return;
    const context = audio.context;
    const rate = context.sampleRate;
    let contextNow = context.currentTime;
    let pageNow = performance.now();
    const stamp = context.getOutputTimestamp ? context.getOutputTimestamp() : null;
    if (stamp && stamp.performanceTime > 0) {
      contextNow = stamp.contextTime;
      pageNow = stamp.performanceTime;
    }
    let frame = Math.round((contextNow + (realUs / 1000 - pageNow) / 1000 + SOUND_LEAD_S) * rate);
    // Consecutive pieces join without a gap or an overlap.
    if (position === audio.nextPosition && Math.abs(frame - audio.nextFrame) < rate * 0.005) frame = audio.nextFrame;
    const data = new Float32Array(count);
    const from = new Int16Array(HEAP16.buffer, samples, count);
    for (let i = 0; i < count; ++i) data[i] = from[i] / 32768;
    audio.node.port.postMessage({ frame: frame, samples: data }, [data.buffer]);
    audio.nextFrame = frame + count;
    audio.nextPosition = position + count;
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

  // Whether the records can be kept at all, said on the page before the first game.
  function checkStorage(s) {
    if (!s) {
      notice("This browser keeps no storage for this page (it is missing or turned off): " +
             "the records of this visit will be lost when the page is left.");
      return;
    }
    const probe = STORAGE_PREFIX.slice(0, -1) + "-check";
    try {
      s.setItem(probe, "x".repeat(76));  // as long as a stored record file
      s.removeItem(probe);
    } catch (error) {
      notice("The records of this visit cannot be kept: " + refusal(error) + ".");
    }
  }

  // An entry that cannot be decoded or names no plain file is left as it is, unused.
  function restore(directory) {
    const s = storage();
    checkStorage(s);
    if (!s) return;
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

  // ---------------------------------------------------------------- the page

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
    audioRate: audioRate,
    play: play,
    restore: restore,
    refresh: refresh,
    store: store,
    forget: forget,
    problem: notice,
    terminal: say,
    // Whether the program waits for the player, and how many waits it began.
    waiting: function (on) {
      Module.tarvoWaiting = on;
      if (on) Module.tarvoWaits = (Module.tarvoWaits || 0) + 1;
    },
    pauseLate: function (us) { if (stats.lateUs.length < 100000) stats.lateUs.push(us); },
    ended: function (code, words) {
      closed = true;
      Module.tarvoEnded = code;
      const box = document.getElementById("words");
      if (box) box.textContent = "";
      say((words ? words.replace(/\s+$/, "") + "\n\n" : "") + "The game has ended. Reload the page to play again.");
    },
  };
})();
