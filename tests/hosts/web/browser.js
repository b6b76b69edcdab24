// What the browser tests share: the web build of tarvo played in real
// browsers (Debian's chromium over the DevTools protocol, Debian's
// firefox-esr over WebDriver BiDi, both headless, both through
// puppeteer-core) and compared with the headless host given the same input:
// at every wait for input the canvas must show the headless picture at every
// source pixel's centre. The players, the site served (by the web host's own
// server) and acted in, what the page's audio really played, and the run of
// a test in each browser.
//
// The tests find puppeteer-core through NODE_PATH: the build tree's
// node_modules, which the web_build test installs.
"use strict";
const { spawn } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const readline = require("readline");
const { Failure, readPng, texts } = require("./headless.js");

// Only ends a run that is stuck; no check depends on it.
const GIVE_UP_MS = Number(process.env.TARVO_BROWSER_GIVE_UP_S || 90) * 1000;
const PROTOCOL_TIMEOUT_MS = 300000;
const COLOUR_TOLERANCE = 12;  // rounding in scaling; distinct EGA colours differ by 85
const VIEWPORT = { width: 1280, height: 1010, deviceScaleFactor: 1 };
const SEED = 7;
const ARGS = ["--seed", String(SEED), "--mouse", "2"];
const SERVER = path.join(__dirname, "..", "..", "..", "src", "hosts", "web", "serve.py");

// The keypad keys of the colours, and the centre of each square, by colour number.
const KEYPAD = { 1: "Numpad7", 4: "Numpad8", 2: "Numpad5", 3: "Numpad4" };
const PC_KEYS = { Numpad7: "Pad7", Numpad8: "Pad8", Numpad5: "Pad5", Numpad4: "Pad4" };
const CENTRES = { 1: [300, 50], 4: [524, 50], 2: [524, 148], 3: [300, 148] };
const POINTER_HOME = [320, 100];
const RECORD_ROUNDS = 8;  // a new record file holds sequence 7
const CHAMPION = "ada";

function key(name) {
  return { headless: `key ${PC_KEYS[name] || name}`, browser: { key: name } };
}
function click(button, where) {
  return { headless: `mouse release ${button} ${where[0]} ${where[1]}`, browser: { click: button, where } };
}
function lit(events) {
  return events.filter((e) => /^palette [1-4] 15$/.test(e)).map((e) => Number(e.split(" ")[1]));
}

// The questions before a game: sound on by key, keyboard play, level 1.
function startAnswer(t) {
  if (t.includes("Sound [Y/N]")) return key("y");
  if (t.includes("Using A Mouse To Play?")) return click("right", POINTER_HOME);
  for (const [question, answerKey] of [["Instructions", "n"], ["Play Level", "1"], ["Keys", "n"]]) {
    if (t.includes(question)) return key(answerKey);
  }
  return null;
}

// Sound on by key, keyboard play, level 1; round 1 by key; round 2 by
// clicking the lit squares after M; back to the keyboard through the options
// chord, the boss screen called and left in round 3, and the rounds by key
// up to round 8, one more than a new record
// file's; round 9 lost by a wrong key: a record, and the champion's name
// typed. Ends the input at "Play Again".
function gamePlayer() {
  let round = 0, sequence = [], next = 0, name = null;
  const chord = [click("right", POINTER_HOME), click("left", POINTER_HOME), click("right", POINTER_HOME)];
  // The boss screen in a turn: its prompt takes "cls" and "EXIT", with the tab's title hiding the game.
  const boss = [key("b"), ...["cls", "Enter", "EXIT", "Enter"].map((t, i) =>
    ({ ...(i % 2 ? key(t) : { headless: `text ${t}`, browser: { text: t } }), title: "C:\\" }))];
  return (events) => {
    const t = texts(events);
    if (t.includes("Play Again")) return null;
    if (t.includes("Enter name / initials")) name = [...CHAMPION].map((c) => key(c));
    if (name) return name.length ? name.shift() : key("Enter");
    const start = startAnswer(t);
    if (start) return start;
    if (t.includes("Press Enter To Begin")) return { ...key("Enter"), ready: true };
    if (next >= sequence.length) {
      // A new round: its squares are the last ones lit (after the echo of the last reply).
      const shown = lit(events);
      round++;
      if (shown.length < round) throw new Failure(`round ${round} lit ${shown}`);
      sequence = shown.slice(shown.length - round);
      next = 0;
      if (round === 2) return key("m");
    }
    if (round === 1) return { ...key(KEYPAD[sequence[next++]]), lights: sequence[0] };
    if (round === 2) return click("left", CENTRES[sequence[next++]]);
    if (round === 3 && chord.length) return chord.shift();
    if (round === 3 && boss.length) return boss.shift();
    if (round <= RECORD_ROUNDS) return key(KEYPAD[sequence[next++]]);
    if (round === RECORD_ROUNDS + 1) {
      next = sequence.length;
      return key(KEYPAD[sequence[0] === 1 ? 2 : 1]);
    }
    throw new Failure(`an unexpected wait in round ${round}: ${t}`);
  };
}

// ---------------------------------------------------------------- the site

// The site served by the web host's own server, as ./web --serve does; its
// log gives every answer's bytes.
function serve(site) {
  const server = spawn("python3", [SERVER, site, "--port", "0"], { stdio: ["ignore", "pipe", "pipe"] });
  const log = [];
  readline.createInterface({ input: server.stderr }).on("line", (line) => {
    const [method, url, status, encoding, bytes] = line.split(" ");
    if (bytes !== undefined) log.push({ method, url, status: Number(status), encoding, bytes: Number(bytes) });
  });
  return new Promise((resolve, reject) => {
    server.on("error", reject);
    server.on("exit", (code) => reject(new Failure(`the site's server ended with ${code}`)));
    readline.createInterface({ input: server.stdout }).once("line", (line) => {
      const found = /http:\/\/([\d.]+):(\d+)\//.exec(line);
      if (!found) return reject(new Failure(`the site's server said ${line}`));
      server.removeAllListeners("exit");
      resolve({ origin: `http://127.0.0.1:${found[2]}`, log, close: () => server.kill() });
    });
  });
}

function onPath(names) {
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of names) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  return null;
}

const ENGINES = {
  chromium: () => process.env.TARVO_CHROMIUM || onPath(["chromium", "chromium-browser"]),
  firefox: () => process.env.TARVO_FIREFOX || onPath(["firefox-esr", "firefox"]),
};

// A test machine has no sound card: Firefox plays to a PulseAudio sink that
// only keeps time (Chromium has a device of its own for that). Without
// pulseaudio Firefox's page gets no running audio, which a test can check.
async function soundServer(workdir) {
  const pulse = onPath(["pulseaudio"]);
  if (!pulse) return null;
  const runtime = path.join(workdir, "pulse");
  fs.mkdirSync(runtime, { recursive: true });
  const env = { ...process.env, PULSE_RUNTIME_PATH: runtime, PULSE_STATE_PATH: runtime, HOME: runtime };
  const server = spawn(pulse, ["-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                               "-L", "module-null-sink", "-L", "module-native-protocol-unix auth-anonymous=1"],
                       { env, stdio: "ignore" });
  const socket = path.join(runtime, "native");
  for (let i = 0; i < 100 && !fs.existsSync(socket); ++i) await new Promise((r) => setTimeout(r, 50));
  if (!fs.existsSync(socket)) {
    server.kill();
    return null;
  }
  return { env: { PULSE_SERVER: `unix:${socket}` }, close: () => server.kill() };
}

// options: noSound (Firefox without an audio device), scale (the screen's
// pixel ratio, as a browser on a scaled screen or zoomed in has it),
// latency (seconds: Firefox's sound server told to buffer that much, a
// device that slow; Firefox takes no latencyHint).
// Resolves to the session: its browser (the test's connection, which
// leaveAlone makes again), its process, close().
async function launch(engine, workdir, options = {}) {
  const puppeteer = require("puppeteer-core");
  const executablePath = ENGINES[engine]();
  let browser, sound = null;
  if (engine === "chromium") {
    const root = typeof process.getuid === "function" && process.getuid() === 0;
    browser = await puppeteer.launch({
      executablePath, headless: true, defaultViewport: null, protocolTimeout: PROTOCOL_TIMEOUT_MS,
      args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", ...(root ? ["--no-sandbox"] : []),
             ...(options.scale ? [`--force-device-scale-factor=${options.scale}`, "--window-size=1001,801"] : [])],
    });
  } else {
    sound = options.noSound ? null : await soundServer(workdir);
    browser = await puppeteer.launch({
      browser: "firefox", executablePath, headless: true, defaultViewport: null, protocolTimeout: PROTOCOL_TIMEOUT_MS,
      // A frozen page is part of a test: no question whether to stop its script.
      extraPrefsFirefox: { "dom.max_script_run_time": 0, "dom.max_chrome_script_run_time": 0,
                           ...(options.scale ? { "layout.css.devPixelsPerPx": String(options.scale) } : {}) },
      env: { ...process.env, ...(sound ? sound.env : { PULSE_SERVER: "unix:/nonexistent" }),
             ...(options.latency ? { PULSE_LATENCY_MSEC: String(Math.round(options.latency * 1000)) } : {}) },
    });
  }
  const session = { engine, browser, process: browser.process() };
  session.close = async () => {
    await session.browser.close();
    if (sound) sound.close();
  };
  return session;
}

// The browser left to itself while alone() runs: the test's connection is
// closed meanwhile, so that what the browser does for it (in Firefox about
// half a per cent of a core) is not measured as the page's. Then page's tab
// is found again, its errors added to errors as before.
async function leaveAlone(session, page, errors, alone) {
  const puppeteer = require("puppeteer-core");
  const endpoint = session.browser.wsEndpoint(), url = page.tab.url(), viewport = page.tab.viewport();
  await session.browser.disconnect();
  await alone();
  session.browser = await puppeteer.connect({
    browserWSEndpoint: endpoint, protocol: session.engine === "firefox" ? "webDriverBiDi" : "cdp",
    defaultViewport: null, protocolTimeout: PROTOCOL_TIMEOUT_MS,
  });
  const tab = (await session.browser.pages()).find((t) => t.url() === url);
  if (!tab) throw new Failure(`the page ${url} was not there again after the browser was left alone`);
  // The test's emulation ended with its connection.
  if (viewport) await tab.setViewport(viewport);
  tab.on("pageerror", (e) => errors.push(e.message));
  page.tab = tab;
}

// All processes of a browser: its own and its children's, by /proc.
function processTree(root) {
  const parents = new Map();
  for (const pid of fs.readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
      parents.set(Number(pid), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch (error) {
      // Gone meanwhile.
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; ++i) {
    for (const [pid, parent] of parents) if (parent === tree[i]) tree.push(pid);
  }
  return tree;
}
// The processor time, in seconds, that a session's browser processes have used so far.
function cpuSeconds(session) {
  const tick = 100;  // USER_HZ on Linux
  let total = 0;
  for (const pid of processTree(session.process.pid)) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      total += (Number(fields[11]) + Number(fields[12])) / tick;
    } catch (error) {
      // Gone meanwhile.
    }
  }
  return total;
}

// ---------------------------------------------------------------- what is heard

// Put into a page before its scripts: every audio worklet node that plays to
// the speakers is also recorded by a worklet of the test's, which keeps the
// runs of sound in what it really received, in frames of the context's
// clock. latency (seconds) asks for a device that slow (Chromium takes it
// from the context's latencyHint, Firefox from its launch: see launch), as
// a Bluetooth headset is.
function listenInPage(latency = 0) {
  const RECORDER = `
    registerProcessor("tarvo-recorder", class extends AudioWorkletProcessor {
      constructor() {
        super();
        this.runs = [];
        this.last = -1;
        this.quanta = 0;
      }
      process(inputs) {
        const x = inputs[0] && inputs[0][0];
        const bridge = sampleRate * 2 / 1000;  // a square wave's edges do not split a run
        if (x) {
          for (let i = 0; i < x.length; ++i) {
            if (Math.abs(x[i]) <= 0.02) continue;
            const at = currentFrame + i;
            if (this.last < 0 || at - this.last > bridge) this.runs.push([at, at + 1]);
            this.runs[this.runs.length - 1][1] = at + 1;
            this.last = at;
          }
        }
        if (++this.quanta % 16 === 0) this.port.postMessage([currentFrame, this.runs]);
        return true;
      }
    });`;
  const heard = { runs: [], rate: 0, frame: 0, contexts: 0, resumes: 0 };
  window.tarvoHeard = heard;
  const url = URL.createObjectURL(new Blob([RECORDER], { type: "text/javascript" }));
  const Base = window.AudioContext;
  if (!Base) return;
  const connect = AudioNode.prototype.connect;
  window.AudioContext = class extends Base {
    constructor(options) {
      super(latency ? { ...(options || {}), latencyHint: latency } : options);
      heard.contexts++;
      heard.rate = this.sampleRate;
      Object.defineProperty(heard, "context", { value: this, enumerable: false, configurable: true });
      this.tarvoRecorder = this.audioWorklet.addModule(url).then(() => {
        const recorder = new AudioWorkletNode(this, "tarvo-recorder", { numberOfOutputs: 1 });
        recorder.port.onmessage = (e) => { [heard.frame, heard.runs] = e.data; };
        const mute = new GainNode(this, { gain: 0 });
        connect.call(recorder, mute);
        connect.call(mute, this.destination);
        return recorder;
      });
    }
    resume() {
      heard.resumes++;
      return super.resume();
    }
  };
  AudioNode.prototype.connect = function (target, ...rest) {
    const result = connect.call(this, target, ...rest);
    if (target instanceof AudioDestinationNode && this instanceof AudioWorkletNode && this.context.tarvoRecorder) {
      this.context.tarvoRecorder.then((recorder) => connect.call(this, recorder));
    }
    return result;
  };
}

// The tones of the title's flourish (the 24 after the sound question) in
// the headless trace, as [start, end] in ms.
function flourishTones(trace) {
  const tones = [];
  let on = null;
  for (const [ms, event] of trace) {
    if (event.startsWith("tone ") && on === null) on = ms;
    if (event === "silence" && on !== null) {
      tones.push([on, ms]);
      on = null;
    }
    if (event.startsWith("mouse-reset")) break;
  }
  if (tones.length !== 24) throw new Failure(`the headless trace has ${tones.length} tones before the mouse, not the flourish's 24`);
  return tones;
}

// What the page played of the flourish: how many of its tones came out whole
// (within 1 ms of their length), the worst length and gap, in ms.
async function heardFlourish(tab, tones) {
  // The page's audio may come later than the program (a device slow to
  // start): its tones are waited for until the last has ended, or until the
  // page has let its audio device go (then nothing more plays), however long
  // the device takes.
  const giveUp = Date.now() + GIVE_UP_MS;
  let heard;
  for (;;) {
    heard = await tab.evaluate(() => {
      const { runs, rate, frame, contexts, resumes } = window.tarvoHeard;
      return { runs, rate, frame, contexts, resumes, resting: Module.tarvoStats.soundResting };
    });
    const last = heard.runs[tones.length - 1];
    if (!heard.rate || (last && heard.frame - last[1] > heard.rate * 0.01) || heard.resting) break;
    if (Date.now() > giveUp) throw new Failure(`the page's audio neither played the flourish's ${tones.length} tones nor rested`);
    await sleep(100);
  }
  const runs = heard.rate ? heard.runs.map(([a, b]) => [(a * 1000) / heard.rate, (b * 1000) / heard.rate]) : [];
  let whole = 0, worstLength = 0, worstGap = 0, firstOff = -1;
  for (let i = 0; i < Math.min(runs.length, tones.length); ++i) {
    const off = Math.abs(runs[i][1] - runs[i][0] - (tones[i][1] - tones[i][0]));
    if (off <= 1) whole++;
    else if (firstOff < 0) firstOff = i;
    worstLength = Math.max(worstLength, off);
    if (i > 0) worstGap = Math.max(worstGap, Math.abs(runs[i][0] - runs[i - 1][1] - (tones[i][0] - tones[i - 1][1])));
  }
  // From the first tone that is not whole: what was heard, as start+length in ms of the context's clock.
  const around = firstOff < 0 ? "" : runs.slice(Math.max(0, firstOff - 1), firstOff + 4)
    .map(([a, b]) => `${a.toFixed(1)}+${(b - a).toFixed(1)}`).join(" ");
  return { runs: runs.length, whole, worstLength, worstGap, firstOff, around, contexts: heard.contexts, resumes: heard.resumes };
}

function describeHeard(h) {
  return `${h.whole} of 24 tones whole (${h.runs} heard; lengths off by up to ${h.worstLength.toFixed(2)} ms, ` +
         `gaps by up to ${h.worstGap.toFixed(2)} ms)` +
         (h.firstOff < 0 ? "" : `; tone ${h.firstOff + 1} on, heard from the one before: ${h.around}`);
}

// ---------------------------------------------------------------- the page

// Mismatches between a screenshot's canvas (rect in device pixels) and the
// headless picture: every source pixel's centre.
function compare(shot, rect, ref) {
  const problems = [];
  for (let y = 0; y < ref.height; ++y) {
    const sy = rect.y + Math.floor(((y + 0.5) * rect.height) / ref.height);
    for (let x = 0; x < ref.width; ++x) {
      const sx = rect.x + Math.floor(((x + 0.5) * rect.width) / ref.width);
      const i = (sy * shot.width + sx) * shot.channels;
      const j = (y * ref.width + x) * ref.channels;
      for (let k = 0; k < 3; ++k) {
        if (Math.abs(shot.pixels[i + k] - ref.pixels[j + k]) > COLOUR_TOLERANCE) {
          if (problems.length < 3) {
            problems.push(`source pixel (${x},${y}) is ${[...shot.pixels.subarray(i, i + 3)]} at (${sx},${sy}), ` +
                          `headless ${[...ref.pixels.subarray(j, j + 3)]}`);
          } else {
            problems.push(null);
          }
          break;
        }
      }
    }
  }
  return problems;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

class Page {
  constructor(tab, workdir, { touch = false } = {}) {
    this.tab = tab;
    this.workdir = workdir;
    this.touch = touch;
    this.actedAt = 0;
  }

  async state() {
    return this.tab.evaluate(() => ({ waiting: !!(window.Module && Module.tarvoWaiting),
                                      waits: (window.Module && Module.tarvoWaits) || 0,
                                      ended: window.Module && Module.tarvoEnded }));
  }

  // Resolves when the program begins its next wait. Waited for in the page:
  // asking it over the protocol meanwhile would be measured too.
  nextWait() {
    return this.tab.evaluate(() => new Promise((resolve) => {
      const begun = Module.tarvoWaits || 0;
      const waiting = Module.tarvoHost.waiting;
      Module.tarvoHost.waiting = function (on) {
        waiting(on);
        if (on && Module.tarvoWaits > begun) resolve();
      };
    }));
  }

  // The page as the screen shows it, and where the canvas is on it, in device pixels.
  async shot() {
    const box = await this.tab.evaluate(() => {
      const r = document.getElementById("screen").getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height, ratio: window.devicePixelRatio };
    });
    const png = Buffer.from(await this.tab.screenshot({ type: "png" }));
    const image = readPng(png);
    const s = box.ratio;
    const rect = { x: Math.round(box.x * s), y: Math.round(box.y * s),
                   width: Math.round(box.width * s), height: Math.round(box.height * s) };
    return { png, image, rect };
  }

  // Waits until the game, in a wait begun after the last action, shows ref.
  async waitingAndShowing(ref, what) {
    const giveUp = Date.now() + GIVE_UP_MS;
    let problems = [];
    for (;;) {
      const state = await this.state();
      if (state.ended !== undefined && state.ended !== null) throw new Failure(`the game ended (${state.ended}) before ${what}`);
      if (state.waiting && state.waits > this.actedAt) {
        const { png, image, rect } = await this.shot();
        problems = compare(image, rect, ref);
        const after = await this.state();
        // The same wait all along, or the picture may be of a moment after it.
        const same = after.waiting && after.waits === state.waits;
        if (same && !problems.length) return { image, rect };
        if (Date.now() > giveUp) {
          const saved = path.join(this.workdir, "page.png");
          fs.writeFileSync(saved, png);
          const shown = problems.filter((p) => p);
          throw new Failure(`the canvas never showed ${what} (the page is in ${saved}): ${problems.length} mismatches, e.g. ${shown.join("; ")}`);
        }
      } else if (Date.now() > giveUp) {
        throw new Failure(`the game never waited for input at ${what}`);
      }
      await sleep(100);
    }
  }

  async point(where) {
    const box = await this.tab.evaluate(() => {
      const r = document.getElementById("screen").getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height };
    });
    return [box.x + ((where[0] + 0.5) * box.width) / 640, box.y + ((where[1] + 0.5) * box.height) / 200];
  }

  // The centre of a control of the page, in CSS pixels.
  async centre(selector) {
    const box = await this.tab.evaluate((s) => {
      const e = document.querySelector(s);
      if (!e || e.offsetParent === null) return null;
      const r = e.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }, selector);
    if (!box) throw new Failure(`the page shows no ${selector}`);
    return [box.x, box.y];
  }

  async act(step) {
    this.actedAt = (await this.state()).waits;
    const b = step.browser;
    if (b.key) await this.tab.keyboard.press(b.key);
    for (const k of b.keys || []) await this.tab.keyboard.press(k);
    if (b.text) await this.tab.keyboard.type(b.text);
    if (b.click) {
      const [x, y] = await this.point(b.where);
      await this.tab.mouse.move(x, y);
      await this.tab.mouse.down({ button: b.click });
      await this.tab.mouse.up({ button: b.click });
    }
    // By touch only: the picture, the page's own keys, the phone's keyboard.
    if (b.tapAt) await this.tab.touchscreen.tap(...b.tapAt);
    if (b.touchKey) await this.tab.touchscreen.tap(...(await this.centre(b.touchKey)));
    if (b.typed) {
      await this.tab.touchscreen.tap(...(await this.centre("#touch [data-typing]")));
      for (const c of b.typed) await this.tab.keyboard.sendCharacter(c);
    }
  }
}

// Answers the steps in the page, each once the game waits showing its picture.
async function play(page, run, during = {}) {
  for (let i = 0; i < run.steps.length; ++i) {
    await page.waitingAndShowing(run.shots[i], `the picture of wait ${i}`);
    const title = await page.tab.title();
    if (title !== (run.steps[i].title || "Tarvo Kels")) throw new Failure(`the tab's title at wait ${i} is ${title}`);
    if (during[i]) await during[i]();
    await page.act(run.steps[i]);
  }
  await page.waitingAndShowing(run.shots[run.steps.length], `the picture of wait ${run.steps.length}`);
}

// Opens the site in a new tab; resolves to { tab, page, errors }.
async function openGame(browser, url, workdir,
                        { viewport = VIEWPORT, before = [], touch = false, offline = false, network = null } = {}) {
  const tab = await browser.newPage();
  const errors = [];
  tab.on("pageerror", (e) => errors.push(e.message));
  if (viewport) await tab.setViewport(viewport);
  if (offline) await tab.setOfflineMode(true);
  if (network) await tab.emulateNetworkConditions(network);
  for (const [fn, ...args] of before) await tab.evaluateOnNewDocument(fn, ...args);
  await tab.goto(url);
  return { tab, page: new Page(tab, workdir, { touch }), errors };
}

// The site served and opened in each browser that is there: test.headless(game)
// first, then for each browser test.browser(game) with { engine, browser,
// session (see launch), tab, page, url, origin, server, errors, workdir,
// open(options) } added, and
// returning the report's lines. test.engines limits the browsers. Skips
// (exit 77) only without emscripten or any browser, as the web_build test
// does; exits 1 with the reasons when a check fails.
function runTest(test) {
  const [tarvo, siteArg] = process.argv.slice(2);
  const site = path.resolve(siteArg);
  // TARVO_BROWSERS=firefox (say) runs one only.
  const wanted = (test.engines || Object.keys(ENGINES))
    .filter((e) => !process.env.TARVO_BROWSERS || process.env.TARVO_BROWSERS.split(",").includes(e));
  const engines = wanted.filter((e) => ENGINES[e]());
  const absent = wanted.filter((e) => !ENGINES[e]());
  if (!engines.length || !onPath(["emcmake"])) {
    console.log(`SKIPPED: no ${engines.length ? "emcmake" : "browser"} on the path (tools/packages.sh test installs them)`);
    process.exit(77);
  }
  const workdir = fs.mkdtempSync(path.join(os.tmpdir(), "tarvo-browser-"));
  const run = async () => {
    const game = { tarvo, site, workdir };
    await test.headless(game);
    const report = absent.map((e) => `${e}: SKIPPED, not installed`);
    for (const engine of engines) {
      const server = await serve(site);
      const session = await launch(engine, workdir, test.launch || {});
      const browser = session.browser;
      try {
        const url = `${server.origin}/?seed=${SEED}`;
        const opened = await openGame(browser, url, workdir, test.open ? test.open(engine) : {});
        const open = (options) => openGame(session.browser, url, workdir, options);
        const lines = await test.browser({ ...game, ...opened, engine, browser, session, url, origin: server.origin, server,
                                           open });
        report.push(...lines.map((line) => `${engine}: ${line}`));
      } catch (error) {
        if (error instanceof Failure) error.message = `${engine}: ${error.message}`;
        throw error;
      } finally {
        await session.close();
        server.close();
      }
    }
    fs.rmSync(workdir, { recursive: true, force: true });
    console.log(report.join("\n"));
  };
  run().then(() => process.exit(0), (error) => {
    console.log(`FAILED: ${error instanceof Failure ? error.message : error.stack} (files in ${workdir})`);
    process.exit(1);
  });
}

module.exports = {
  Failure, ARGS, CENTRES, CHAMPION, KEYPAD, POINTER_HOME, RECORD_ROUNDS, SEED, VIEWPORT,
  Page, key, click, lit, gamePlayer, startAnswer, play, runTest, launch, leaveAlone, serve, openGame, processTree, cpuSeconds,
  listenInPage, flourishTones, heardFlourish, describeHeard, compare, sleep,
};
