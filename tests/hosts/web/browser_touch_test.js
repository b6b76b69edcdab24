// The web build of tarvo on a phone (see browser.js): a whole game played
// on a phone-sized page by touch alone, with Chromium's touch emulation and
// no key or mouse event: the page's own keys answer the sound question, a
// tap chooses mouse play, the page's Right button says no to the
// instructions and picks level 2, the squares are tapped, the options are
// used (the sound turned off and on, the boss screen called, and left by
// typing on the phone's keyboard), a record is broken and a name entered in
// the mouse form. The canvas shows the headless picture at every wait. Also
// the page's layout in portrait and landscape, and the site as an app: after
// one visit it plays with the network off, and Chromium would install it.
//
// Usage: NODE_PATH=DRIVER/node_modules node browser_touch_test.js PATH-TO-TARVO SITE-DIRECTORY
// Prints what was played; exits 1 with the reasons when a check fails.
"use strict";
const path = require("path");
const { texts, playHeadless } = require("./headless.js");
const {
  Failure, ARGS, CENTRES, POINTER_HOME, RECORD_ROUNDS, lit, play, runTest, openGame, launch, serve, sleep,
} = require("./browser.js");

const PORTRAIT = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const LANDSCAPE = { width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: true };
const RIGHT = '#touch [data-button="2"]';
const ENTER = '#touch [data-key="Enter"]';
// The name entry's alphabet runs from a blank through A..Z to Delete and Enter.
const TO_ENTER = 28;

// Each step by touch: a tap on the picture, one of the page's keys, or
// typing on the phone's keyboard; the headless host is given the same. A
// touch falls on a whole CSS pixel: the headless host's pointer goes to the
// pixel of the picture under it, on the canvas whose box (CSS pixels) is given.
function touchPlayer(box) {
  let at = POINTER_HOME;
  const tap = (where) => {
    const css = [Math.round(box.x + ((where[0] + 0.5) * box.width) / 640),
                 Math.round(box.y + ((where[1] + 0.5) * box.height) / 200)];
    at = [Math.floor(((css[0] - box.x) * 640) / box.width), Math.floor(((css[1] - box.y) * 200) / box.height)];
    return { headless: `mouse release left ${at[0]} ${at[1]}`, browser: { tapAt: css } };
  };
  const right = () => ({ headless: `mouse release right ${at[0]} ${at[1]}`, browser: { touchKey: RIGHT } });
  const pageKey = (k, pc) => ({ headless: `key ${pc || k}`, browser: { touchKey: `#touch [data-key="${k}"]` } });
  const typed = (t) => ({ headless: `text ${t}`, browser: { typed: t } });
  let round = 0, sequence = [], next = 0, name = null;
  // Made when they are played: Right presses where the last touch was.
  const options = [right, () => tap(POINTER_HOME), () => tap(POINTER_HOME)];  // Right, Left, Left: the sound
  const boss = [right, right, right, () => typed("cls"), () => pageKey("Enter"), () => typed("EXIT"), () => pageKey("Enter")];
  const steps = { soundOff: 0, soundOn: 0, boss: 0 };
  return {
    steps,
    answer(events) {
      const t = texts(events);
      if (t.includes("Play Again")) return null;
      if (t.includes("[A-->]") && !name) {
        // "A", then on to Enter.
        name = [() => tap(at), right, ...Array.from({ length: TO_ENTER }, () => () => tap(at)), right];
      }
      if (name) {
        if (!name.length) throw new Failure(`the name entry did not end: ${t}`);
        return name.shift()();
      }
      if (t.includes("Sound [Y/N]")) return pageKey("y");
      if (t.includes("Using A Mouse To Play?")) return tap(POINTER_HOME);
      if (t.includes("Instructions")) return right();
      if (t.includes("Play Level [1] [2/3]")) return right();
      if (t.includes("Play Level [2] [3]")) return tap(POINTER_HOME);
      if (t.includes("When Ready")) return { ...tap(POINTER_HOME), ready: true };
      if (next >= sequence.length) {
        const shown = lit(events);
        round++;
        if (shown.length < round) throw new Failure(`round ${round} lit ${shown}: ${t}`);
        sequence = shown.slice(shown.length - round);
        next = 0;
      }
      if (round === 2 && options.length) {
        steps.soundOff++;
        return options.shift()();
      }
      if (round === 3 && boss.length) {
        steps.boss++;
        return { ...boss.shift()(), ...(steps.boss > 3 ? { title: "C:\\" } : {}) };
      }
      if (round <= RECORD_ROUNDS) return tap(CENTRES[sequence[next++]]);
      if (round === RECORD_ROUNDS + 1) {
        next = sequence.length;
        return tap(CENTRES[sequence[0] === 1 ? 2 : 1]);
      }
      throw new Failure(`an unexpected wait in round ${round}: ${t}`);
    },
  };
}

// The page fits the screen: nothing scrolls, the picture and the page's keys
// do not overlap, and every key is big enough for a finger.
async function layoutProblems(tab) {
  return tab.evaluate(() => {
    const problems = [];
    const doc = document.scrollingElement;
    if (doc.scrollHeight > innerHeight || doc.scrollWidth > innerWidth) {
      problems.push(`the page scrolls (${doc.scrollWidth}x${doc.scrollHeight} in ${innerWidth}x${innerHeight})`);
    }
    const canvas = document.getElementById("screen").getBoundingClientRect();
    const keys = document.getElementById("touch");
    if (keys.hidden) problems.push("the page's keys are not shown");
    for (const b of keys.querySelectorAll("button")) {
      const r = b.getBoundingClientRect();
      if (r.width < 44 || r.height < 44) problems.push(`${b.textContent} is ${r.width}x${r.height}`);
      if (r.left < canvas.right && r.right > canvas.left && r.top < canvas.bottom && r.bottom > canvas.top) {
        problems.push(`${b.textContent} covers the picture`);
      }
      if (r.bottom > innerHeight || r.right > innerWidth) problems.push(`${b.textContent} is off the screen`);
    }
    if (canvas.width < innerWidth * 0.5 && canvas.height < innerHeight * 0.5) problems.push(`the picture is ${canvas.width}x${canvas.height}`);
    return problems;
  });
}

// What a pointer event or key event the page saw was.
function countEvents() {
  window.tarvoInput = { keys: 0, mice: 0, touches: 0 };
  const note = (e) => {
    if (e.type === "keydown") window.tarvoInput.keys++;
    else if (e.pointerType === "touch") window.tarvoInput.touches++;
    else window.tarvoInput.mice++;
  };
  window.addEventListener("keydown", note, true);
  window.addEventListener("pointerdown", note, true);
}

runTest({
  engines: ["chromium"],
  open: () => ({ viewport: PORTRAIT, before: [[countEvents]] }),

  async headless(game) {
    // Where the canvas is on the phone's page.
    const server = await serve(game.site);
    const { browser, close } = await launch("chromium", game.workdir);
    try {
      const { tab } = await openGame(browser, `${server.origin}/`, game.workdir, { viewport: PORTRAIT });
      await tab.waitForFunction(() => window.Module && Module.tarvoWaits);
      game.box = await tab.evaluate(() => {
        const r = document.getElementById("screen").getBoundingClientRect();
        return { x: r.left, y: r.top, width: r.width, height: r.height };
      });
    } finally {
      await close();
      server.close();
    }
    game.player = touchPlayer(game.box);
    game.run = await playHeadless(game.tarvo, path.join(game.workdir, "touch"), [...ARGS], (e) => game.player.answer(e));
    if (!game.run.trace.some(([, e]) => e.startsWith("text ") && e.includes("[A-->]"))) {
      throw new Failure("the headless touch game broke no record");
    }
    // The mouse game after the first question: enough for the site offline.
    game.offline = await playHeadless(game.tarvo, path.join(game.workdir, "offline"), ARGS, (events) =>
      (texts(events).includes("Sound [Y/N]") ? { headless: "key n", browser: { key: "n" } } : null));
  },

  async browser({ browser, tab, page, url, origin, server, errors, workdir, run, offline }) {
    const lines = [];
    // In portrait and in landscape.
    await sleep(300);
    for (const [name, viewport] of [["portrait", PORTRAIT], ["landscape", LANDSCAPE]]) {
      await tab.setViewport(viewport);
      await sleep(300);
      const problems = await layoutProblems(tab);
      if (problems.length) throw new Failure(`in ${name}: ${problems.join("; ")}`);
    }
    await tab.setViewport(PORTRAIT);
    await play(page, run);
    const input = await tab.evaluate(() => window.tarvoInput);
    if (input.keys || input.mice) throw new Failure(`the touch game had ${input.keys} key and ${input.mice} mouse events`);
    if (errors.length) throw new Failure(`errors on the page: ${errors.join("; ")}`);
    const stored = await tab.evaluate(() => localStorage.getItem("tarvo:tarvo1.hgh"));
    lines.push(`a whole game by touch on a ${PORTRAIT.width}x${PORTRAIT.height} page at ratio ${PORTRAIT.deviceScaleFactor}: ` +
               `${run.steps.length} steps, ${input.touches} touches and no key or mouse event, the canvas showing the headless ` +
               `picture at every wait: the sound question by the page's Y, mouse play by a tap, no instructions and level 2 ` +
               `by the page's Right button, the sound turned off by the options, the boss screen called and left by typing on ` +
               `the phone's keyboard, rounds 1 to ${RECORD_ROUNDS} by tapping the squares, a record and its name entered in the ` +
               `mouse form; the page's keys beside the picture in portrait and landscape${stored ? "" : " (no record stored yet)"}`);

    // The site as an app: its manifest is valid, and Chromium would install it.
    const cdp = await tab.createCDPSession();
    const manifest = await cdp.send("Page.getAppManifest");
    if (manifest.errors && manifest.errors.length) {
      throw new Failure(`the manifest has errors: ${manifest.errors.map((e) => e.message).join("; ")}`);
    }
    let installable = null;
    for (let i = 0; i < 100; ++i) {
      const { installabilityErrors } = await cdp.send("Page.getInstallabilityErrors");
      installable = installabilityErrors;
      if (!installable.length) break;
      await sleep(100);
    }
    if (installable.length) {
      throw new Failure(`Chromium would not install the game: ${installable.map((e) => e.errorId).join(", ")}`);
    }
    // Kept by its service worker, it plays with the network off.
    await tab.evaluate(() => navigator.serviceWorker.ready);
    server.close();
    await tab.setOfflineMode(true);
    const { tab: away, page: awayPage, errors: awayErrors } =
      await openGame(browser, url, workdir, { viewport: PORTRAIT, offline: true });
    await play(awayPage, offline);
    if (awayErrors.length) throw new Failure(`errors on the page offline: ${awayErrors.join("; ")}`);
    const controlled = await away.evaluate(() => !!navigator.serviceWorker.controller);
    lines.push(`an app: its manifest valid and Chromium offering to install it; with the server gone and the network off ` +
               `the page loads from its service worker${controlled ? "" : " (not controlled?)"} and plays to the mouse question ` +
               `(${origin} served ${server.log.length} answers before)`);
    return lines;
  },
});
