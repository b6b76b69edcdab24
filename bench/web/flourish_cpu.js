// The processor time of all the browser's processes during the title's
// flourish, as browser_timing_test.js measures it (a new browser, the first
// visit, the sound question answered the moment it shows), for one site or
// several taken in turn, round after round. One run moves by a per cent of a
// core or more with what the machine does besides, and in phases of minutes,
// so builds are compared over many alternating rounds, not over one run each.
//
// Each run prints the share of a core from the processes' utime+stime (as the
// test counts it) and, from every thread's schedstat, where it went: the
// browser's own process and each child, its main thread, its compositing, its
// audio and the rest. The end gives each site's mean and range and, where a
// floor was measured, how far above the floor it lies: in points of a core,
// as a ratio, and by thread group.
//
// A SITE of "floor" is floor/index.html: the same pictures and tones at the
// same times with no game behind them, what the browser spends on them alone.
// It takes the canvas's size from the game site before it in the list.
//
// Usage: NODE_PATH=DRIVER/node_modules node flourish_cpu.js TARVO ROUNDS SITE [SITE...]
// (DRIVER: the browser tests' build directory, build-sanitize/tests/hosts/web;
// TARVO_BROWSERS=firefox, say, for one browser only.)
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const tests = path.join(__dirname, "../../tests/hosts/web");
const { playHeadless } = require(path.join(tests, "headless.js"));
const { ARGS, SEED, launch, serve, openGame, processTree, cpuSeconds, sleep } = require(path.join(tests, "browser.js"));
const { soundPlayer } = require(path.join(tests, "flourish.js"));

const ENGINES = ["chromium", "firefox"];

function processKind(pid, root) {
  if (pid === root) return "browser";
  // Chromium's children write their arguments over, joined by blanks.
  const args = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split(/[\0 ]/);
  const type = args.find((a) => a.startsWith("--type="));
  if (type) return type.slice(7);
  return fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
}

function threadKind(name, main) {
  if (main) return "main";
  if (/Compositor|Renderer|SwComposite|^WR|Vsync|Viz|Gpu|Paint|Raster/.test(name)) return "compositing";
  if (/Audio|GraphRunner|Media|cubeb|threaded-ml/.test(name)) return "audio";
  return "rest";
}

// Nanoseconds on a processor of every thread there is now, by thread.
function threads(root) {
  const times = new Map();
  for (const pid of processTree(root)) {
    try {
      const kind = processKind(pid, root);
      for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
        const ns = Number(fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8").split(" ")[0]);
        const name = fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, "utf8").trim();
        times.set(`${pid}/${tid}`, { group: `${kind} ${threadKind(name, tid === String(pid))}`, ns });
      }
    } catch (error) {
      // Gone meanwhile.
    }
  }
  return times;
}

const FLOOR = "floor";

// The mean share of each thread group over runs (a group absent from a run counts as 0 there).
function groupMeans(runs) {
  const sums = new Map();
  for (const run of runs) for (const [group, s] of run) sums.set(group, (sums.get(group) || 0) + s);
  return new Map([...sums].map(([group, s]) => [group, s / runs.length]));
}

// The flourish in the headless trace: its palette changes, tones and
// silences, in ms after the sound question's answer, and its length.
function flourishEvents(game) {
  const waits = game.trace.filter(([, event]) => event.startsWith("wait "));
  const [answered, ended] = [waits[0][0], waits[1][0]];
  const events = game.trace.filter(([ms, event]) => ms > answered && ms <= ended && /^(palette|tone|silence) /.test(event))
    .map(([ms, event]) => {
      const [kind, a, b] = event.split(" ");
      return [ms - answered, kind, Number(a), Number(b)];
    });
  return { events, end: ended - answered };
}

// By browser: the game's canvas as the last run of a game site had it, and
// how long after the browser's launch the sound question showed. The floor
// answers as late, so that it meets a new browser's own start at the same
// stage.
const lastGame = new Map();

async function flourishOnce(engine, site, workdir, game) {
  const floor = site === FLOOR;
  const server = await serve(floor ? path.join(__dirname, "floor") : site);
  const launched = Date.now();
  const session = await launch(engine, workdir);
  try {
    const { tab, page } = await openGame(session.browser, `${server.origin}/?seed=${SEED}`, workdir);
    let done;
    if (floor) {
      const last = lastGame.get(engine);
      const { events, end } = flourishEvents(game);
      await tab.evaluate((size, events, end) => window.floorPlay(size[0], size[1], events, end), last.canvas, events, end);
      done = () => tab.evaluate(() => window.floorDone);
      await sleep(last.answeredMs - (Date.now() - launched));
    } else {
      await page.waitingAndShowing(game.shots[0], "the sound question");
      const canvas = await tab.evaluate(() => [document.getElementById("screen").width, document.getElementById("screen").height]);
      lastGame.set(engine, { canvas, answeredMs: Date.now() - launched });
      const next = page.nextWait();
      done = () => next;
    }
    const root = session.process.pid;
    const before = { threads: threads(root), cpu: cpuSeconds(session), wall: Date.now() };
    await page.act(game.steps[0]);
    await done();
    const after = threads(root), wall = (Date.now() - before.wall) / 1000;
    const cpu = cpuSeconds(session) - before.cpu;
    const groups = new Map();
    for (const [id, t] of after) {
      const ns = t.ns - (before.threads.has(id) ? before.threads.get(id).ns : 0);
      groups.set(t.group, (groups.get(t.group) || 0) + ns / 1e9);
    }
    const share = (s) => (100 * s) / wall;
    const shares = new Map([...groups].map(([group, s]) => [group, share(s)]));
    const parts = [...shares].filter(([, s]) => s >= 0.05).sort((a, b) => b[1] - a[1])
      .map(([group, s]) => `${group} ${s.toFixed(2)}`);
    return { share: share(cpu), groups: shares, line: `${share(cpu).toFixed(2)} % in ${wall.toFixed(2)} s (${parts.join(", ")})` };
  } finally {
    await session.close();
    server.close();
  }
}

async function main() {
  const [tarvo, rounds, ...sites] = process.argv.slice(2);
  if (!tarvo || !(Number(rounds) > 0) || !sites.length) {
    console.error("usage: node flourish_cpu.js TARVO ROUNDS SITE [SITE...]");
    process.exit(2);
  }
  if (sites[0] === FLOOR) {
    console.error("flourish_cpu.js: the floor takes its canvas's size from a game site before it in the list");
    process.exit(2);
  }
  const engines = ENGINES.filter((e) => !process.env.TARVO_BROWSERS || process.env.TARVO_BROWSERS.split(",").includes(e));
  const workdir = fs.mkdtempSync(path.join(os.tmpdir(), "tarvo-flourish-"));
  const game = await playHeadless(tarvo, path.join(workdir, "headless"), ARGS, soundPlayer("y"));
  const shares = new Map(), groups = new Map();
  for (let round = 1; round <= Number(rounds); ++round) {
    for (const engine of engines) {
      for (const site of sites) {
        const where = site === FLOOR ? FLOOR : path.resolve(site);
        const { share, groups: parts, line } = await flourishOnce(engine, where, workdir, game);
        const key = `${engine} ${site}`;
        shares.set(key, [...(shares.get(key) || []), share]);
        groups.set(key, [...(groups.get(key) || []), parts]);
        console.log(`round ${round}, ${key}: ${line}`);
      }
    }
  }
  const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
  for (const [key, list] of shares) {
    console.log(`${key}: mean ${mean(list).toFixed(2)} %, ${Math.min(...list).toFixed(2)}–${Math.max(...list).toFixed(2)} % ` +
                `over ${list.length} runs`);
  }
  for (const engine of engines) {
    const floor = shares.get(`${engine} ${FLOOR}`);
    if (!floor) continue;
    const floorGroups = groupMeans(groups.get(`${engine} ${FLOOR}`));
    for (const site of sites.filter((s) => s !== FLOOR)) {
      const key = `${engine} ${site}`;
      const above = mean(shares.get(key)) - mean(floor);
      const siteGroups = groupMeans(groups.get(key));
      const parts = [...new Set([...siteGroups.keys(), ...floorGroups.keys()])]
        .map((group) => [group, (siteGroups.get(group) || 0) - (floorGroups.get(group) || 0)])
        .filter(([, d]) => Math.abs(d) >= 0.05).sort((a, b) => b[1] - a[1])
        .map(([group, d]) => `${group} ${d >= 0 ? "+" : ""}${d.toFixed(2)}`);
      console.log(`${key}: ${above >= 0 ? "+" : ""}${above.toFixed(2)} points above the floor's ` +
                  `${mean(floor).toFixed(2)} %, ${(mean(shares.get(key)) / mean(floor)).toFixed(2)} times it (${parts.join(", ")})`);
    }
  }
  fs.rmSync(workdir, { recursive: true, force: true });
}

main().catch((error) => {
  console.error(error.stack || error);
  process.exit(1);
});
