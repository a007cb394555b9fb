// The page's address options.
//
// For everyone: t=SECONDS (show the show from that moment on, as a full run shows it),
// scene=N (from scene N, as --from-scene N), keys=LIST (a key script, as --keys),
// until=SECONDS (run unpaced to that moment and show its frame; with hash its frame hash is
// written into the page), data=URL (the data file, default kelvoran.dat beside the page).
// For tests and measurements: log (collect the frame and scene logs), shot (a screenshot of the
// last frame), report or report=URL (post the outcome as JSON to `report` beside the page, or to
// URL), play (start without the click; sound only where the browser allows it), max=SECONDS (as
// --max-seconds). With t and hash, the hash of the frame a run lands on is written into the page.

// The options the launcher checks itself, by the flag each stands for.
export const LAUNCHER_FLAGS = { scene: '--from-scene', keys: '--keys', max: '--max-seconds' };

const FLAGS = ['hash', 'log', 'shot', 'report', 'play'];
const KNOWN = new Set(['t', 'until', 'data', ...Object.keys(LAUNCHER_FLAGS), ...FLAGS]);

// A number of seconds of emulated time, or why the text is not one.
const seconds = (name, text) => {
  if (!/^\s*\d+(\.\d+)?\s*$/.test(text)) {
    return { why: `${name}=${text}: want a number of seconds of the show (such as ${name}=66.5), got "${text}"` };
  }
  return { value: Number(text) };
};

// Reads a query string: {options, problems} where problems holds one line per option the page
// cannot take, and ignored the names it does not know.
export const readOptions = (search) => {
  const query = new URLSearchParams(search);
  const problems = [];
  const options = { data: 'kelvoran.dat', t: null, until: null };
  for (const name of FLAGS) options[name] = query.has(name);
  for (const name of Object.keys(LAUNCHER_FLAGS)) {
    options[name] = query.has(name) ? query.get(name) : null;
    // The launcher takes its words one a line: a line break in a value would add words of its own.
    if (options[name] !== null && /[\r\n]/.test(options[name])) {
      problems.push(`${name}=${JSON.stringify(options[name])}: want one line, got a line break`);
      options[name] = null;
    }
  }
  for (const name of ['t', 'until']) {
    if (!query.has(name)) continue;
    const r = seconds(name, query.get(name));
    if (r.why) problems.push(r.why);
    else options[name] = r.value;
  }
  if (query.has('data')) {
    if (query.get('data').trim()) options.data = query.get('data');
    else problems.push('data=: want the address of a data file, got nothing');
  }
  const given = ['t', 'until', 'scene'].filter((n) => query.has(n));
  if (given.length > 1) {
    problems.push(`${given.join(' and ')}: each says where the show starts or stops; give one of them`);
  }
  const ignored = [...new Set([...query.keys()].filter((n) => !KNOWN.has(n)))];
  return { options, problems, ignored };
};

// The launcher's words for the options it checks (one a line), with `extra` pairs after them.
export const launcherWords = (options, extra = []) => {
  const words = [];
  for (const [name, flag] of Object.entries(LAUNCHER_FLAGS)) {
    if (options[name] !== null) words.push(flag, options[name]);
  }
  for (const w of extra) words.push(w);
  return words.join('\n');
};

// The launcher's reason about one option, told as the address's.
export const asAddressProblem = (name, value, why) => {
  const flag = LAUNCHER_FLAGS[name];
  const reason = why.startsWith(`${flag}: `) ? why.slice(flag.length + 2) : why;
  return `${name}=${value}: ${reason}`;
};

// The address of the moment `at` (seconds) of a run with this prompt answer, for sharing.
export const momentLink = (href, at, keys) => {
  const url = new URL(href);
  const kept = new URLSearchParams();
  if (url.searchParams.has('data')) kept.set('data', url.searchParams.get('data'));
  // Rounded up to the millisecond: the frame on screen then is the one shown now.
  kept.set('t', (Math.ceil(at * 1000) / 1000).toFixed(3));
  if (keys) kept.set('keys', keys);
  url.search = kept.toString();
  url.hash = '';
  return url.toString();
};
