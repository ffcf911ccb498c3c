// The page's service worker: keeps the whole page, one build at a time, in a cache named after the
// build's content, so that the page starts with the network gone. A visit plays the newest build
// on the server, whole; a page already open keeps the build it started with until it is closed.

// The build writes the cache's name and the bundle's files here (service_worker.cmake).
const CACHE = '@VOLLEY_CACHE@';
const FILES = [/* @VOLLEY_FILES@ */];

const BUILDS = 'volley-build-'; // every build's cache starts so
const PINS = 'volley-pages'; // which build each open page started with
const UPDATE_WAIT_MS = 3000; // for the network to say whether there is a new build

const folder = new URL('./', self.location).href;
const bundle = new Set(FILES.map((f) => new URL(f, folder).href));
const index = new URL('index.html', folder).href;

// The bundle's address for a request, or null for anything else (left to the network).
function bundleAddress(request) {
  if (request.method !== 'GET') return null;
  const url = new URL(request.url);
  url.search = ''; // the page's address carries its test hooks
  url.hash = '';
  if (url.href === folder) return index;
  return bundle.has(url.href) ? url.href : null;
}

const pinAddress = (clientId) => folder + '.pin/' + encodeURIComponent(clientId);

// The build a page reads: a kept build, or the newer one on the network (NETWORK and its name).
async function pinnedBuild(clientId) {
  if (!clientId) return null;
  const pin = await (await caches.open(PINS)).match(pinAddress(clientId));
  const name = pin ? await pin.text() : null;
  return name && (name.startsWith(NETWORK) || (await caches.has(name))) ? name : null;
}

async function pin(clientId, name) {
  if (clientId) await (await caches.open(PINS)).put(pinAddress(clientId), new Response(name));
}

// Drops the pins of closed pages, and every build older than this worker's that no open page uses.
// Caches are listed oldest first; a worker never drops a newer build than its own.
async function tidy() {
  const open = new Set((await self.clients.matchAll({ type: 'all', includeUncontrolled: true })).map((c) => c.id));
  const pins = await caches.open(PINS);
  const kept = new Set();
  for (const request of await pins.keys()) {
    const id = decodeURIComponent(request.url.slice(request.url.lastIndexOf('/') + 1));
    if (open.has(id)) kept.add(await (await pins.match(request)).text());
    else await pins.delete(request);
  }
  for (const name of await caches.keys()) {
    if (name === CACHE) break;
    if (name.startsWith(BUILDS) && !kept.has(name)) await caches.delete(name);
  }
}

// Tidied when this worker starts and after each visit, once the page it replaced has gone.
let tidyDue = true;

const within = (ms, promise) =>
  Promise.race([promise, new Promise((resolve, reject) => setTimeout(() => reject(new Error('timed out')), ms))]);

// Before a visit starts: the build on the server, when it is another than this worker keeps.
// Offline, or with a slow network, none: the visit plays the build kept here.
async function serverBuild() {
  try {
    const response = await within(UPDATE_WAIT_MS, fetch(self.location.href, { cache: 'no-store' }));
    const found = response.ok && (await response.text()).match(/const CACHE = '([^']+)'/);
    return found && found[1] !== CACHE ? found[1] : null;
  } catch {
    return null;
  }
}

// A visit that plays a newer build than the one kept reads it whole from the network until that
// build's worker has kept it.
const NETWORK = 'network:';

async function respond(event, address) {
  let name;
  if (event.request.mode === 'navigate') {
    const newer = await serverBuild();
    name = newer ? NETWORK + newer : CACHE;
    await pin(event.resultingClientId, name);
  } else {
    name = (await pinnedBuild(event.clientId)) || CACHE;
  }
  if (name.startsWith(NETWORK)) return fetch(event.request.url, { cache: 'no-cache' });
  const kept = (await caches.has(name)) && (await (await caches.open(name)).match(address));
  return kept || fetch(event.request);
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    // Past the browser's HTTP cache, which could hand an older build's file into this one.
    await cache.addAll(FILES.map((f) => new Request(new URL(f, folder), { cache: 'reload' })));
    // Safe at once: every open page keeps reading the build it started with.
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    // The pages of the first visit came from the network as this build: from now on they read it
    // from here, and a later build never reaches them.
    // So do the pages that were reading this build from the network.
    for (const client of await self.clients.matchAll({ type: 'window', includeUncontrolled: true })) {
      const name = await pinnedBuild(client.id);
      if (!name || name === NETWORK + CACHE) await pin(client.id, CACHE);
    }
    await tidy();
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const address = bundleAddress(event.request);
  if (!address) return;
  event.respondWith(respond(event, address));
  if (event.request.mode === 'navigate') {
    tidyDue = true;
  } else if (tidyDue) {
    tidyDue = false;
    event.waitUntil(tidy().catch(() => {}));
  }
});
