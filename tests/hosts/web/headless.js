// The headless host played by a scripted player, and the PNG files it writes.
"use strict";
const { spawn } = require("child_process");
const fs = require("fs");
const path = require("path");
const readline = require("readline");
const zlib = require("zlib");

class Failure extends Error {}

// An 8-bit RGB or RGBA, non-interlaced PNG as { width, height, channels, pixels }.
function readPng(data) {
  if (data.readUInt32BE(0) !== 0x89504e47) throw new Failure("not a PNG");
  let pos = 8, width = 0, height = 0, channels = 0;
  const idat = [];
  while (pos < data.length) {
    const length = data.readUInt32BE(pos);
    const kind = data.toString("latin1", pos + 4, pos + 8);
    const body = data.subarray(pos + 8, pos + 8 + length);
    if (kind === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      channels = { 2: 3, 6: 4 }[colour];
      if (depth !== 8 || !channels || interlace !== 0) throw new Failure("not 8-bit RGB(A)");
    } else if (kind === "IDAT") {
      idat.push(body);
    }
    pos += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = pixels.subarray(y * stride, (y + 1) * stride);
    const prev = y > 0 ? pixels.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? out[i - channels] : 0;
      const b = prev[i];
      const c = i >= channels ? prev[i - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[i] = (line[i] + predicted) & 255;
    }
  }
  return { width, height, channels, pixels };
}

function texts(events) {
  return events.filter((e) => e.startsWith("text ")).map((e) => e.slice(e.indexOf('"') + 1, -1)).join(" | ");
}

// Runs tarvo --headless in home as a player would: at every wait a
// screenshot, then answer(events since the last wait, the wait's kind) gives
// the next step ({ headless: command, ... }) or null to end the input there.
// Resolves to { trace, shots, steps }.
function playHeadless(tarvo, home, args, answer) {
  fs.mkdirSync(home, { recursive: true });
  const proc = spawn(tarvo, ["--headless", ...args], { cwd: home, stdio: ["pipe", "pipe", "pipe"] });
  const trace = [], steps = [];
  let events = [], stderr = "", ended = false, failure = null;
  proc.stderr.on("data", (d) => { stderr += d; });
  const lines = readline.createInterface({ input: proc.stdout });
  lines.on("line", (line) => {
    const space = line.indexOf(" ");
    const event = line.slice(space + 1);
    trace.push([Number(line.slice(0, space)), event]);
    events.push(event);
    if (!event.startsWith("wait ") || ended) return;
    let step;
    try {
      step = answer(events, event.slice(5));
    } catch (error) {
      failure = error;
      step = null;
    }
    proc.stdin.write(`shot ${path.join(home, `step${steps.length}.png`)}\n`);
    if (step === null) {
      ended = true;
      proc.stdin.end();
    } else {
      // "wait": nothing more is coming until the program next waits.
      proc.stdin.write(step.headless + "\nwait\n");
      steps.push(step);
    }
    events = [];
  });
  return new Promise((resolve, reject) => {
    proc.on("close", (code) => {
      if (failure) return reject(failure);
      if (code !== 0) return reject(new Failure(`the headless run ended with ${code}: ${stderr.trim()}`));
      const shots = [];
      for (let i = 0; i <= steps.length; ++i) shots.push(readPng(fs.readFileSync(path.join(home, `step${i}.png`))));
      resolve({ trace, shots, steps });
    });
  });
}

module.exports = { Failure, readPng, texts, playHeadless };
