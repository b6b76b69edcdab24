// Plays the web build of tarvo in Chromium and in Firefox and compares it
// with the headless host given the same input (see browser.js): a game by
// key and mouse breaks a record; after a reload the record is on the panel.
// Also the title's flourish as the page's audio really played it, the
// picture sharp at other sizes and pixel ratios, the right button's menu,
// the keys the browser keeps, and the page's words when the game cannot run.
// Touch, sound in hard conditions and what the page costs have tests of
// their own (browser_touch_test.js, browser_sound_test.js, browser_timing_test.js).
//
// Usage: NODE_PATH=DRIVER/node_modules node browser_test.js PATH-TO-TARVO SITE-DIRECTORY
// Prints what was played; exits 1 with the reasons when a check fails.
"use strict";
const fs = require("fs");
const path = require("path");
const { texts, playHeadless } = require("./headless.js");
const {
  Failure, ARGS, CHAMPION, RECORD_ROUNDS, VIEWPORT, gamePlayer, startAnswer, play, runTest,
  listenInPage, flourishTones, heardFlourish, describeHeard, sleep, launch, openGame, serve,
} = require("./browser.js");

// Not whole multiples of the picture, with room for its pixels: two or more device pixels each way.
const OTHER_VIEWPORTS = [{ width: 1700, height: 1300 }, { width: 1400, height: 1300 }];
// The zooms and screen scales of the desktop browsers, and a phone's.
const RATIOS = [0.8, 0.9, 1.1, 1.25, 4 / 3, 1.5, 1.75, 2, 3];

// After the reload: the questions again, up to the ready prompt with the panel drawn.
function panelPlayer(events) {
  const t = texts(events);
  if (t.includes("Press Enter To Begin")) return null;
  const start = startAnswer(t);
  if (!start) throw new Failure(`an unexpected wait after the reload: ${t}`);
  return start;
}

// Every device pixel of the canvas is a colour of the picture's, none a
// blend of two: each source pixel is a whole block.
function blends(image, rect, ref) {
  const colours = new Set();
  for (let i = 0; i < ref.pixels.length; i += ref.channels) colours.add(ref.pixels.readUIntBE(i, 3));
  let count = 0;
  for (let y = rect.y; y < rect.y + rect.height; ++y) {
    for (let x = rect.x; x < rect.x + rect.width; ++x) {
      const i = (y * image.width + x) * image.channels;
      if (!colours.has(image.pixels.readUIntBE(i, 3))) count++;
    }
  }
  return count;
}

// The keys the page takes from the browser, and those it leaves: after the
// game has ended, none.
const TAKEN = [["y", "KeyY"], ["Y", "KeyY", { shiftKey: true }], ["7", "Numpad7"], ["Home", "Numpad7"],
               ["Enter", "Enter"], ["Backspace", "Backspace"], ["Escape", "Escape"], [" ", "Space"],
               ["@", "KeyQ", { ctrlKey: true, altKey: true, altGraph: true }]];
const LEFT = [["F5", "F5"], ["F1", "F1"], ["F3", "F3"], ["F6", "F6"], ["F11", "F11"], ["F12", "F12"], ["Tab", "Tab"],
              ["Tab", "Tab", { shiftKey: true }], ["f", "KeyF", { ctrlKey: true }], ["p", "KeyP", { ctrlKey: true }],
              ["=", "Equal", { ctrlKey: true }], ["-", "Minus", { ctrlKey: true }], ["0", "Digit0", { ctrlKey: true }],
              ["ArrowLeft", "ArrowLeft", { altKey: true }], ["ArrowRight", "ArrowRight", { altKey: true }],
              ["I", "KeyI", { ctrlKey: true, shiftKey: true }], ["J", "KeyJ", { ctrlKey: true, shiftKey: true }],
              ["PageDown", "PageDown", { ctrlKey: true }], ["1", "Digit1", { ctrlKey: true }],
              ["c", "KeyC", { ctrlKey: true }], ["v", "KeyV", { ctrlKey: true }], ["r", "KeyR", { metaKey: true }],
              ["d", "KeyD", { altKey: true }]];
async function keysTaken(tab, keys) {
  return tab.evaluate((keys) => keys.filter(([key, code, mods]) => {
    const e = new KeyboardEvent("keydown", { key, code, cancelable: true, bubbles: true, ...(mods || {}) });
    if (mods && mods.altGraph) Object.defineProperty(e, "getModifierState", { value: (m) => m === "AltGraph" });
    return !window.dispatchEvent(e);
  }).map(([key, code, mods]) => `${Object.keys(mods || {}).map((m) => m.replace("Key", "")).join("+")}${mods ? "+" : ""}${code}`), keys);
}

runTest({
  async headless(game) {
    const { tarvo, workdir } = game;
    game.first = await playHeadless(tarvo, path.join(workdir, "headless"), ARGS, gamePlayer());
    game.record = fs.readFileSync(path.join(workdir, "headless", "tarvo1.hgh"));
    const secondHome = path.join(workdir, "headless-again");
    fs.mkdirSync(secondHome);
    fs.writeFileSync(path.join(secondHome, "tarvo1.hgh"), game.record);
    game.second = await playHeadless(tarvo, secondHome, ARGS, panelPlayer);
    game.secondRecord = fs.readFileSync(path.join(secondHome, "tarvo1.hgh"));
    const score = String(100 * RECORD_ROUNDS * (RECORD_ROUNDS + 1) / 2);
    for (const shown of [score, CHAMPION.toUpperCase()]) {
      if (!game.second.trace.some(([, e]) => e.startsWith("text ") && e.endsWith(` "${shown}"`))) {
        throw new Failure(`the headless panel after the game does not show ${shown}`);
      }
    }
    game.tones = flourishTones(game.first.trace);
  },

  open: () => ({ before: [[listenInPage, 0]] }),

  async browser({ engine, workdir, site, tab, page, url, open, errors, first, second, record, secondRecord, tones }) {
    await tab.evaluate(() => {
      window.tarvoMenus = [];
      window.addEventListener("contextmenu", (e) => window.tarvoMenus.push(e.defaultPrevented));
    });

    const during = {};
    const readyStep = first.steps.findIndex((s) => s.ready);
    if (readyStep < 0) throw new Failure("the headless player never reached the ready prompt");
    const sharp = [];
    during[readyStep] = async () => {
      // Sharp at any size: the picture at scales that are not whole multiples.
      for (const size of OTHER_VIEWPORTS) {
        await tab.setViewport({ ...VIEWPORT, ...size });
        await page.waitingAndShowing(first.shots[readyStep], `the ready prompt at ${size.width}x${size.height}`);
      }
      if (engine === "firefox") {
        // A new pixel ratio without a new size (a zoom, another screen) is followed.
        await tab.setViewport({ ...VIEWPORT, deviceScaleFactor: 1.5 });
        const { image, rect } = await page.waitingAndShowing(first.shots[readyStep], "the ready prompt at ratio 1.5");
        const blended = blends(image, rect, first.shots[readyStep]);
        if (blended) throw new Failure(`after a change to a pixel ratio of 1.5 ${blended} device pixels of the canvas are blends`);
      }
      await tab.setViewport(VIEWPORT);
    };
    await play(page, first, during);

    // At every pixel ratio, each source pixel a whole block of device pixels:
    // the first question in a browser on a screen of that scale.
    for (const scale of RATIOS) {
      const scaled = await launch(engine, workdir, { scale, noSound: true });
      try {
        // Chromium's window is that large already; a viewport without a ratio keeps Firefox's.
        const viewport = engine === "firefox" ? { width: 1001, height: 801 } : null;
        const { tab: at, page: atPage } = await openGame(scaled.browser, url, workdir, { viewport });
        const { image, rect } = await atPage.waitingAndShowing(first.shots[0], `the first question at ratio ${scale}`);
        const blended = blends(image, rect, first.shots[0]);
        if (blended) throw new Failure(`at a pixel ratio of ${scale} ${blended} device pixels of the canvas are blends`);
        sharp.push(`${+scale.toFixed(3)} (${rect.width}x${rect.height})`);
        await at.close();
      } finally {
        await scaled.close();
      }
    }

    const heard = await heardFlourish(tab, tones);
    if (heard.whole !== 24) throw new Failure(`the page's audio played ${describeHeard(heard)}`);
    const menus = await tab.evaluate(() => window.tarvoMenus);
    if (!menus.length || menus.some((prevented) => !prevented)) {
      throw new Failure(`the right button over the picture opened the browser's menu (${menus})`);
    }

    // The browser keeps its keys: the page takes none that the game does not read.
    const wrongly = await keysTaken(tab, LEFT);
    if (wrongly.length) throw new Failure(`the page took the browser's keys ${wrongly.join(", ")}`);
    // No to playing again, and a key to close the notice, end the program,
    // which saves the record; then the page takes no key, and offers to play again.
    const waits = (await page.state()).waits;
    await tab.keyboard.press("n");
    for (let i = 0; i < 100 && (await page.state()).waits === waits; ++i) await sleep(100);
    await tab.keyboard.press("n");
    for (let i = 0; i < 100 && (await tab.evaluate(() => Module.tarvoEnded)) === undefined; ++i) await sleep(100);
    const after = await keysTaken(tab, TAKEN);
    if (after.length) throw new Failure(`after the end the page still took ${after.join(", ")}`);
    if (!(await tab.evaluate(() => !document.getElementById("again").hidden))) {
      throw new Failure("after the end the page offers no way to play again");
    }
    await Promise.all([tab.waitForNavigation(), tab.click("#again")]);
    page.actedAt = 0;
    const kept = await tab.evaluate(() => localStorage.getItem("tarvo:tarvo1.hgh"));
    if (kept === null) throw new Failure("after the game the browser's storage holds no record file");
    if (!Buffer.from(kept, "base64").equals(record)) {
      throw new Failure("the record file in the browser's storage differs from the headless host's");
    }
    await play(page, second);
    if (errors.length) throw new Failure(`errors on the page: ${errors.join("; ")}`);

    // Leaving the page closes the game, which saves the record as the headless host does.
    await tab.reload();
    const again = await tab.evaluate(() => localStorage.getItem("tarvo:tarvo1.hgh"));
    if (!Buffer.from(again || "", "base64").equals(secondRecord)) {
      throw new Failure("after a reload the stored record differs from the headless host's");
    }
    // The game's keys are taken (in a page of its own: they answer its questions).
    const { tab: keys } = await open({});
    const taken = await keysTaken(keys, TAKEN);
    await keys.close();
    if (taken.length !== TAKEN.length) throw new Failure(`the page took only ${taken.join(", ")} of the game's keys`);

    // A browser without WebAssembly gets a message instead of the game, and
    // so does a page whose program is missing.
    const said = async (before, route) => {
      const { tab: bare } = await open({ before });
      if (route) await route(bare);
      await bare.reload();
      for (let i = 0; i < 100 && (await bare.evaluate(() => document.getElementById("words").hidden)); ++i) await sleep(100);
      const words = await bare.evaluate(() => document.getElementById("words").textContent);
      await bare.close();
      return words;
    };
    const noWasm = await said([[() => { delete window.WebAssembly; }]]);
    if (!noWasm.includes("cannot run WebAssembly")) throw new Failure(`without WebAssembly the page says ${JSON.stringify(noWasm)}`);
    // A site with its program missing, and the page opened from the disk.
    const broken = path.join(workdir, "broken");
    fs.cpSync(site, broken, { recursive: true });
    for (const f of fs.readdirSync(broken).filter((f) => f.startsWith("tarvo.wasm"))) fs.rmSync(path.join(broken, f));
    const brokenServer = await serve(broken);
    let missing;
    try {
      const { tab: bare } = await open({});
      await bare.goto(`${brokenServer.origin}/`);
      for (let i = 0; i < 100 && (await bare.evaluate(() => document.getElementById("words").hidden)); ++i) await sleep(100);
      missing = await bare.evaluate(() => document.getElementById("words").textContent);
      await bare.close();
    } finally {
      brokenServer.close();
    }
    if (!/could not be loaded: tarvo\.wasm is missing/.test(missing)) {
      throw new Failure(`without tarvo.wasm the page says ${JSON.stringify(missing)}`);
    }
    const { tab: disk } = await open({});
    await disk.goto(`file://${site}/index.html`);
    for (let i = 0; i < 100 && !(await disk.evaluate(() => !document.getElementById("words").hidden || !!(window.Module && Module.tarvoWaits))); ++i) await sleep(100);
    const fromDisk = await disk.evaluate(() => (document.getElementById("words").hidden ? null : document.getElementById("words").textContent));
    await disk.close();
    // Where the browser refuses the program from the disk, the page says what to do.
    if (fromDisk !== null && !fromDisk.includes("./web --serve")) throw new Failure(`from the disk the page says ${JSON.stringify(fromDisk)}`);

    const loading = await (async () => {
      const { tab: fresh } = await open({});
      const shown = await fresh.evaluate(() => document.getElementById("loading").textContent);
      await fresh.close();
      return shown;
    })();
    if (!loading.includes("Loading")) throw new Failure(`the page has no loading line (${loading})`);

    return [
      `${first.steps.length} steps, the canvas showing the headless picture at every wait, ` +
      `from the sound question through the ready prompt, round 1 by key, round 2 by clicks, the boss screen, rounds 3 to ${RECORD_ROUNDS} by key, ` +
      `a record with its champion's name typed, No to playing again, the notice closed, and the panel after Play again; ` +
      `the ready prompt also at ${OTHER_VIEWPORTS.map((v) => `${v.width}x${v.height}`).join(" and ")}, ` +
      `the first question without a blended pixel at the ratios ${sharp.join(", ")}` +
      `${engine === "firefox" ? ", the ready prompt after a change of ratio" : ""}; ` +
      `the right button's menu kept closed; ${LEFT.length} of the browser's keys left to it, ${TAKEN.length} of the game's taken, ` +
      `none after the end, and Play again; a message without WebAssembly, without tarvo.wasm, and ` +
      `${fromDisk === null ? "none needed from the disk (the browser runs it)" : "from the disk"}; a loading line`,
      `sound: the flourish as the page's audio played it: ${describeHeard(heard)}`,
    ];
  },
});
