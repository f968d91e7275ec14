// Times fountain-js on one Fountain file: node fountain-js-timer.mjs FILE ITERATIONS
// Prints the median milliseconds of one parse. fountain-js is resolved from NODE_PATH's
// folder (installed there by scripts/bench).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [file, iterationsText] = process.argv.slice(2);
const iterations = Number(iterationsText || 10);
const require = createRequire(path.join(process.env.NODE_PATH || '.', 'noop.js'));
const mod = await import(pathToFileURL(require.resolve('fountain-js')).href);
const Fountain = mod.Fountain ?? mod.default?.Fountain;
const text = readFileSync(file, 'utf8');
const fountain = new Fountain();
fountain.parse(text); // warm-up
const times = [];
for (let i = 0; i < iterations; ++i) {
  const start = process.hrtime.bigint();
  const output = fountain.parse(text, true);
  const end = process.hrtime.bigint();
  if (!output || !output.tokens || output.tokens.length === 0) {
    console.error('fountain-js produced no tokens');
    process.exit(1);
  }
  times.push(Number(end - start) / 1e6);
}
times.sort((a, b) => a - b);
console.log(times[Math.floor(times.length / 2)].toFixed(3));
