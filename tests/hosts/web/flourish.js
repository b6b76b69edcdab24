// What the sound tests share: the title's flourish played in a new tab and
// what its audio really played (see browser.js: a recorder after the page's
// worklet).
"use strict";
const { texts } = require("./headless.js");
const { Failure, key, openGame, listenInPage, heardFlourish, describeHeard, sleep } = require("./browser.js");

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

// A check that all 24 tones were heard whole, adding its line to lines.
function wholeInto(lines) {
  return (what, heard) => {
    if (heard.whole !== 24) throw new Failure(`${what}: the page's audio played ${describeHeard(heard)}`);
    lines.push(`${what}: ${describeHeard(heard)}`);
  };
}

module.exports = { soundPlayer, until, flourish, afterEightTones, wholeInto };
