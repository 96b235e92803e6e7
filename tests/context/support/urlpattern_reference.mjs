// Answers URL Pattern questions with the urlpattern-polyfill package.
// Usage: node urlpattern_reference.mjs <path of urlpattern.js> <cases.json>
// cases.json: [{"pattern": text, "url": text}, ...]; prints a JSON list of
// booleans (pattern.test(url)) in the same order. A URL that does not parse
// does not match.
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [, , modulePath, casesPath] = process.argv;
const { URLPattern } = await import(pathToFileURL(modulePath).href);
const cases = JSON.parse(readFileSync(casesPath, 'utf8'));
const compiled = new Map();
const answers = cases.map(({ pattern, url }) => {
  if (!compiled.has(pattern)) compiled.set(pattern, new URLPattern(pattern));
  try {
    return compiled.get(pattern).test(url);
  } catch {
    return false;
  }
});
process.stdout.write(JSON.stringify(answers));
