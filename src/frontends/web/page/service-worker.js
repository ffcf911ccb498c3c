// The page's service worker: keeps the whole page, one build at a time, in a cache named after the
// build's content, so that the page starts with the network gone. A new build on the server is
// fetched whole in the background and takes over once no page of the old build is open: a page
// never mixes the files of two builds.

// The build writes the cache's name and the bundle's files here (service_worker.cmake).
const CACHE = '@VOLLEY_CACHE@';
const FILES = [/* @VOLLEY_FILES@ */];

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

self.addEventListener('install', (event) => {
  // Past the browser's HTTP cache, which could hand an older build's file into this one. No
  // skipWaiting: while a page of the old build is open, the old worker keeps serving it.
  event.waitUntil(caches.open(CACHE).then((cache) =>
    cache.addAll(FILES.map((f) => new Request(new URL(f, folder), { cache: 'reload' })))));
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
