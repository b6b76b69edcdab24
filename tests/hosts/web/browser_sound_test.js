// The title's flourish as the page's audio really plays it (see browser.js:
// a recorder after the page's worklet), in Chromium and Firefox, where sound
// is hard: a device 0.3 s slow, the page frozen for 10 s, the page hidden.
// Also: no audio at all while the sound is off, the device let go after
// quiet, and a browser whose audio cannot start says so and tries again.
//
// Usage: NODE_PATH=DRIVER/node_modules node browser_sound_test.js PATH-TO-TARVO SITE-DIRECTORY
// Prints what was heard; exits 1 with the reasons when a check fails.
"use strict";
const path = require("path");
const { texts, playHeadless } = require("./headless.js");
const {
  Failure, ARGS, key, runTest, launch, openGame, listenInPage, flourishTones, heardFlourish, describeHeard, sleep,
} = require("./browser.js");

const FREEZE_S = 10;
const HIDDEN_S = 3;
const GIVE_UP_MS = 60000;

// The sound question answered, up to the mouse question after the flourish.
function soundPlayer(answer) {
  return (events) => (texts(events).includes("Using A Mouse To Play?") ? null : key(answer));
}

async function until(what, test) {
  const giveUp = Date.now() + GIVE_UP_MS;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > giveUp) throw new Failure(`never ${what}`);
    await sleep(50);
  }
}

// The flourish played in a new tab of browser, with during(tab) run once
// the sound question is answered; resolves to what was heard.
async function flourish(browser, url, workdir, run, tones, { latency = 0, during = null } = {}) {
  const { tab, page, errors } = await openGame(browser, url, workdir, { before: [[listenInPage, latency]] });
  await page.waitingAndShowing(run.shots[0], "the sound question");
  await page.act(run.steps[0]);
  const extra = during ? await during(tab) : null;
  await page.waitingAndShowing(run.shots[1], "the mouse question after the flourish");
  const heard = await heardFlourish(tab, tones);
  if (errors.length) throw new Failure(`errors on the page: ${errors.join("; ")}`);
  return { tab, heard, extra };
}

// Once 8 tones have been heard (the recorder reports every 43 ms or so).
function afterEightTones(tab) {
  return until("heard 8 tones", () => tab.evaluate(() => window.tarvoHeard.runs.length >= 8));
}

runTest({
  async headless(game) {
    game.on = await playHeadless(game.tarvo, path.join(game.workdir, "on"), ARGS, soundPlayer("y"));
    game.off = await playHeadless(game.tarvo, path.join(game.workdir, "off"), ARGS, soundPlayer("n"));
    game.tones = flourishTones(game.on.trace);
  },

  async browser({ engine, browser, tab: first, url, workdir, on, off, tones }) {
    await first.close();
    const lines = [];
    const whole = (what, heard) => {
      if (heard.whole !== 24) throw new Failure(`${what}: the page's audio played ${describeHeard(heard)}`);
      lines.push(`${what}: ${describeHeard(heard)}`);
    };

    // A device that takes 0.3 s at a time, and says it is 0.3 s late.
    const slow = await flourish(browser, url, workdir, on, tones, { latency: 0.3 });
    whole("with 0.3 s of latency", slow.heard);
    await slow.tab.close();

    // The page frozen for 10 s in the middle of the flourish: its audio plays on.
    const frozen = await flourish(browser, url, workdir, on, tones, {
      during: async (tab) => {
        await afterEightTones(tab);
        await tab.evaluate((s) => { const end = performance.now() + s * 1000; while (performance.now() < end); }, FREEZE_S);
      },
    });
    whole(`after a ${FREEZE_S} s freeze`, frozen.heard);
    // Quiet for 2 s after the flourish, the page lets its device go.
    const rested = await until("let the audio device go", () => frozen.tab.evaluate(() => {
      const c = window.tarvoHeard.context;
      return c && c.state === "suspended" && { at: c.currentTime };
    }));
    await frozen.tab.close();

    // Hidden in the middle of the flourish: nothing plays until it is seen again.
    const hidden = await flourish(browser, url, workdir, on, tones, {
      during: async (tab) => {
        await afterEightTones(tab);
        // The pictures the program showed: none while the page is hidden.
        const shown = () => tab.evaluate(() => Module.tarvoStats.presents);
        const other = await browser.newPage();
        await other.bringToFront();
        await until("hid the page", () => tab.evaluate(() => document.hidden));
        const from = await shown();
        await sleep(HIDDEN_S * 1000);
        const to = await shown();
        await tab.bringToFront();
        await other.close();
        return { from, to };
      },
    });
    whole(`hidden for ${HIDDEN_S} s`, hidden.heard);
    const { from, to } = hidden.extra;
    if (to !== from) throw new Failure(`the program showed ${to - from} pictures while the page was hidden`);
    lines.push(`hidden for ${HIDDEN_S} s after 8 tones: no step of the flourish shown unseen, the rest after it came back`);
    await hidden.tab.close();

    // Sound off: no audio context at all.
    const quiet = await openGame(browser, url, workdir, { before: [[listenInPage, 0]] });
    await quiet.page.waitingAndShowing(off.shots[0], "the sound question");
    await quiet.page.act(off.steps[0]);
    await quiet.page.waitingAndShowing(off.shots[1], "the mouse question after a quiet flourish");
    const contexts = await quiet.tab.evaluate(() => window.tarvoHeard.contexts);
    if (contexts) throw new Failure(`with the sound off the page made ${contexts} audio contexts`);
    await quiet.tab.close();
    lines.push(`sound off: no audio context; sound on: the device let go after the flourish ` +
               `(${rested.at.toFixed(1)} s of the context's time)`);

    if (engine === "firefox") {
      // No audio device: the page says that sound waits for the browser, and
      // tries again at the next key.
      const mute = await launch(engine, workdir, { noSound: true });
      try {
        const { tab, page } = await openGame(mute.browser, url, workdir, { before: [[listenInPage, 0]] });
        await page.waitingAndShowing(on.shots[0], "the sound question");
        await page.act(on.steps[0]);
        await page.waitingAndShowing(on.shots[1], "the mouse question after the flourish, without a device");
        const note = await until("said that sound waits", () => tab.evaluate(() => {
          const box = document.getElementById("sound-note");
          return !box.hidden && box.textContent;
        }));
        const before = await tab.evaluate(() => window.tarvoHeard.resumes);
        await page.act(key("Enter"));
        const after = await until("tried the sound again", () => tab.evaluate((n) => window.tarvoHeard.resumes > n && window.tarvoHeard.resumes, before));
        lines.push(`without an audio device the page says "${note}", and tries again at a key (${after - before} more)`);
      } finally {
        await mute.close();
      }
    }
    return lines;
  },
});
