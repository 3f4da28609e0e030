// uBlock Origin's own static filtering engine (npm @gorhill/ubo-core) on the same lists and the
// same requests as tolvane_filtercost, for the blocker's figures side by side:
//   tools/tolvane_filtercost build/bin/filters --corpus /tmp/corpus.tsv
//   (cd DIR && npm install @gorhill/ubo-core@0.1.30)
//   NODE_PATH=DIR/node_modules node bench/ubocost.mjs build/bin/filters /tmp/corpus.tsv
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [folder, corpusFile] = process.argv.slice(2);
const files = ['easylist.txt', 'easyprivacy.txt', 'filters.min.txt', 'privacy.min.txt',
    'badware.min.txt', 'unbreak.min.txt', 'quick-fixes.min.txt', 'urlhaus-filter-online.txt'];
// Found where NODE_PATH says, as a script outside the package's folder must find it.
const where = (process.env.NODE_PATH || '').split(':').filter(Boolean)
    .map(d => path.join(d, '@gorhill/ubo-core/index.js'));
const entry = where.find(p => { try { readFileSync(p); return true; } catch { return false; } })
    ?? createRequire(import.meta.url).resolve('@gorhill/ubo-core');
const { StaticNetFilteringEngine, pslInit } = await import(pathToFileURL(entry));

const corpus = readFileSync(corpusFile, 'utf8').split('\n').filter(Boolean)
    .map(line => { const [url, type, originURL] = line.split('\t'); return { url, type, originURL }; });
const rssBefore = process.memoryUsage().rss;
const t0 = process.hrtime.bigint();
pslInit(readFileSync('/usr/share/publicsuffix/public_suffix_list.dat', 'utf8'));
const snfe = await StaticNetFilteringEngine.create({ noPSL: true });
await snfe.useLists(files.map(f => ({ name: f, raw: readFileSync(path.join(folder, f), 'utf8') })));
const t1 = process.hrtime.bigint();
// As the program asks: three rounds over the requests, each timed on its own.
const micros = [];
let blocked = 0;
for (let round = 0; round < 3; round++) {
    for (const r of corpus) {
        const a = process.hrtime.bigint();
        blocked += snfe.matchRequest(r) === 1 ? 1 : 0;
        micros.push(Number(process.hrtime.bigint() - a) / 1000);
    }
}
micros.sort((a, b) => a - b);
const at = q => micros[Math.min(micros.length - 1, Math.floor(q * micros.length))];
console.log(`read and index ${(Number(t1 - t0) / 1e6).toFixed(0)} ms`);
console.log(`growth: RSS +${((process.memoryUsage().rss - rssBefore) / 1048576).toFixed(1)} MiB`);
console.log(`per request: median ${at(0.5).toFixed(2)} us, 99th percentile ${at(0.99).toFixed(2)} us` +
    ` (${micros.length} requests, ${blocked} blocked)`);
