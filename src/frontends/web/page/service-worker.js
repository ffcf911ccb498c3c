// The page's service worker: keeps the whole page, one build at a time, in a cache named after the
// build's content, so that the page starts with the network gone. A new build on the server is
// fetched whole in the background and takes over once no page of the old build is open: a page
// never mixes the files of two builds. A server caught half way through putting a build up hands
// out a mixture: each file is held to the build's own hash, and a mixture is never installed.

// The build writes the cache's name, the bundle's files and their SHA-256 here
// (service_worker.cmake).
const CACHE = '@VOLLEY_CACHE@';
const FILES = [/* @VOLLEY_FILES@ */];
const SHA256 = { /* @VOLLEY_SHA256@ */ };

const BUILDS = 'volley-build-'; // every build's cache starts so

const folder = new URL('./', self.location).href;
const bundle = new Set(FILES.map((f) => new URL(f, folder).href));
const index = new URL('index.html', folder).href;

// The bundle's address for a request, or null for anything else (left to the network).
function bundleAddress(request) {
  if (request.method !== 'GET') return null;
  const url = new URL(request.url);
  url.search = ''; // the page's address carries its settings and test hooks
  url.hash = '';
  if (url.href === folder) return index;
  return bundle.has(url.href) ? url.href : null;
}

const hex = (bytes) => Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, '0')).join('');

// One file of this build, as the server has it now; throws when that is not this build's.
async function fetchOwn(file) {
  // Past the browser's HTTP cache, which could hand an older build's file into this one.
  const request = new Request(new URL(file, folder), { cache: 'reload' });
  const response = await fetch(request);
  if (!response.ok) throw new Error(`${file}: ${response.status} ${response.statusText}`);
  const got = hex(await crypto.subtle.digest('SHA-256', await response.clone().arrayBuffer()));
  if (got !== SHA256[file]) throw new Error(`${file} is not this build's: the server holds another build, or part of one`);
  return [request, response];
}

self.addEventListener('install', (event) => {
  // Every file fetched and checked before any is kept: a failed install leaves the old worker
  // serving the old build, and the next update check tries again. No skipWaiting: while a page
  // of the old build is open, the old worker keeps serving it.
  event.waitUntil((async () => {
    let fetched;
    try {
      fetched = await Promise.all(FILES.map(fetchOwn));
    } catch (e) {
      console.warn('The new build is not kept: ' + (e && e.message ? e.message : e));
      throw e;
    }
    const cache = await caches.open(CACHE);
    try {
      await Promise.all(fetched.map(([request, response]) => cache.put(request, response)));
    } catch (e) {
      await caches.delete(CACHE); // a part of a build would be played as the whole
      throw e;
    }
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(BUILDS) && name !== CACHE) await caches.delete(name);
    }
    // The first visit's page came from the network as this very build: its later files (the
    // speaker's worklet) may come from here.
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const address = bundleAddress(event.request);
  if (!address) return;
  event.respondWith((async () => {
    const kept = await (await caches.open(CACHE)).match(address);
    return kept || fetch(event.request);
  })());
});
