// The title's flourish as the page's audio really plays it (see browser.js:
// a recorder after the page's worklet), with a device really 0.3 s slow. In
// Chromium and Firefox: no audio at all while the sound is off, the device
// let go after quiet, and (Firefox) a browser whose audio cannot start says
// so and tries again. (The page frozen or hidden during the flourish is
// browser_sound_held_test.js.)
//
// Usage: NODE_PATH=DRIVER/node_modules node browser_sound_test.js PATH-TO-TARVO SITE-DIRECTORY
// Prints what was heard; exits 1 with the reasons when a check fails.
"use strict";
const path = require("path");
const { playHeadless } = require("./headless.js");
const { Failure, key, ARGS, runTest, launch, openGame, listenInPage, flourishTones } = require("./browser.js");
const { soundPlayer, until, flourish, wholeInto } = require("./flourish.js");

const SLOW_S = 0.3;

runTest({
  async headless(game) {
    game.on = await playHeadless(game.tarvo, path.join(game.workdir, "on"), ARGS, soundPlayer("y"));
    game.off = await playHeadless(game.tarvo, path.join(game.workdir, "off"), ARGS, soundPlayer("n"));
    game.tones = flourishTones(game.on.trace);
  },

  async browser({ engine, browser, tab: first, url, workdir, on, off, tones }) {
    await first.close();
    const lines = [];
    const whole = wholeInto(lines);

    // A device that takes 0.3 s at a time: Firefox's is made so at its launch
    // (its sound server, told to buffer 0.45 s, comes to 0.27–0.38 s behind;
    // 0.05 s by itself).
    const slowFirefox = engine === "firefox" ? await launch(engine, workdir, { latency: SLOW_S * 1.5 }) : null;
    let rested;
    try {
      const slow = await flourish(slowFirefox ? slowFirefox.browser : browser, url, workdir, on, tones, { latency: SLOW_S });
      const device = await slow.tab.evaluate(() => {
        const c = window.tarvoHeard.context;
        return { base: c.baseLatency || 0, output: c.outputLatency || 0 };
      });
      const behind = Math.max(device.base, device.output);
      // Well above a usual device's, whatever the sound server makes of it.
      if (behind < (SLOW_S * 2) / 3) {
        throw new Failure(`asked for a device ${SLOW_S} s slow, the browser gave one ${behind.toFixed(3)} s behind`);
      }
      whole(`with a device ${behind.toFixed(2)} s behind (base latency ${device.base.toFixed(3)} s, ` +
            `output latency ${device.output.toFixed(3)} s)`, slow.heard);
      // Quiet for 2 s after the flourish, the page lets its device go.
      rested = await until("let the audio device go", () => slow.tab.evaluate(() => {
        const c = window.tarvoHeard.context;
        return c && c.state === "suspended" && { at: c.currentTime };
      }));
      await slow.tab.close();
    } finally {
      if (slowFirefox) await slowFirefox.close();
    }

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
