// Reads URLs the way web engines do (Node's WHATWG URL parser).
// Usage: node url_reference.mjs <urls.json>; urls.json is a list of texts.
// Prints a list: "scheme|host|port" for URLs of the special schemes, null for
// others and for URLs that do not parse.
import { readFileSync } from 'node:fs';

const special = new Set(['http:', 'https:', 'ws:', 'wss:', 'ftp:']);
const urls = JSON.parse(readFileSync(process.argv[2], 'utf8'));
process.stdout.write(JSON.stringify(urls.map(text => {
  try {
    const url = new URL(text);
    return special.has(url.protocol) ? `${url.protocol.slice(0, -1)}|${url.hostname}|${url.port}` : null;
  } catch {
    return null;
  }
})));
