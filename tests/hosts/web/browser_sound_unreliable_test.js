// NOT YET RELIABLE, so not registered with ctest: the title's flourish as the
// page's audio really plays it when the page is frozen for 10 s, or hidden
// for 3 s, in the middle of it, and in Firefox with a device 0.3 s slow.
// Every tone should be heard whole, but now and then one is heard as a small
// fragment and the rest (Chromium: about one run in three; Firefox: the
// hidden case, a tone off by tens of ms; the slow device on a busy machine,
// 14 of 24 whole), cause not yet found. Also checked: no picture shown while
// the page is hidden.
//
// Usage: NODE_PATH=DRIVER/node_modules node browser_sound_unreliable_test.js PATH-TO-TARVO SITE-DIRECTORY
// (DRIVER: build-sanitize/tests/hosts/web, after `ctest --preset sanitize -R web_build`.)
// Prints what was heard; exits 1 with the reasons when a check fails.
"use strict";
const path = require("path");
const { playHeadless } = require("./headless.js");
const { Failure, ARGS, runTest, flourishTones, sleep } = require("./browser.js");
const { soundPlayer, until, flourish, afterEightTones, wholeInto } = require("./flourish.js");

const FREEZE_S = 10;
const HIDDEN_S = 3;

runTest({
  async headless(game) {
    game.on = await playHeadless(game.tarvo, path.join(game.workdir, "on"), ARGS, soundPlayer("y"));
    game.tones = flourishTones(game.on.trace);
  },

  async browser({ engine, browser, tab: first, url, workdir, on, tones }) {
    await first.close();
    const lines = [];
    const whole = wholeInto(lines);

    if (engine === "firefox") {
      // A device that takes 0.3 s at a time, and says it is 0.3 s late.
      const slow = await flourish(browser, url, workdir, on, tones, { latency: 0.3 });
      whole("with 0.3 s of latency", slow.heard);
      await slow.tab.close();
    }

    // The page frozen for 10 s in the middle of the flourish: its audio plays on.
    const frozen = await flourish(browser, url, workdir, on, tones, {
      during: async (tab) => {
        await afterEightTones(tab);
        await tab.evaluate((s) => { const end = performance.now() + s * 1000; while (performance.now() < end); }, FREEZE_S);
      },
    });
    whole(`after a ${FREEZE_S} s freeze`, frozen.heard);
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
    const { from, to } = hidden.extra;
    if (to !== from) throw new Failure(`the program showed ${to - from} pictures while the page was hidden`);
    whole(`hidden for ${HIDDEN_S} s`, hidden.heard);
    lines.push(`hidden for ${HIDDEN_S} s after 8 tones: no step of the flourish shown unseen, the rest after it came back`);
    await hidden.tab.close();
    return lines;
  },
});
