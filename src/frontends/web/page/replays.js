// Replays in the page: the link form (base64url in the address's fragment, which never reaches a
// server) and the file's name. The bytes themselves are checked by the game's own reader.

// The most characters of replay a link may carry: 1 MiB of text, 768 KiB of replay, far beyond a
// long game's and inside every browser's longest address. A longer one is refused unread.
export const LINK_MAX_CHARS = 1 << 20;
export const LINK_PREFIX = '#replay=';

// The bytes of base64url text (padding optional); null for anything else, which atob would either
// refuse with its own words or read in its lenient way.
export function decodeBase64url(text) {
  const digits = text.replace(/={1,2}$/, '');
  if (!/^[A-Za-z0-9_-]*$/.test(digits) || digits.length % 4 === 1) return null;
  if (digits.length !== text.length && text.length % 4 !== 0) return null; // padding, but not to a whole quad
  const raw = atob(digits.replace(/-/g, '+').replace(/_/g, '/') + '==='.slice((digits.length + 3) % 4));
  return Uint8Array.from(raw, (c) => c.charCodeAt(0));
}

export function encodeBase64url(bytes) {
  let raw = '';
  for (let i = 0; i < bytes.length; i += 0x8000) raw += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(raw).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// What a fragment holds: null when it carries no replay, else { bytes } or { problem }, one line
// that names the link as the reader names a file.
export function replayFromFragment(hash) {
  if (!hash.startsWith(LINK_PREFIX)) return null;
  const text = hash.slice(LINK_PREFIX.length);
  if (text.length > LINK_MAX_CHARS) {
    return { problem: `the link is too long to be a replay (${text.length} characters; a link holds at most ${LINK_MAX_CHARS})` };
  }
  const bytes = decodeBase64url(text);
  return bytes ? { bytes } : { problem: 'the link is damaged (its replay is not base64url)' };
}

// The page's own address (without what the address told the page) and the replay.
export function linkFor(bytes, address) {
  const url = new URL(address);
  return url.origin + url.pathname + LINK_PREFIX + encodeBase64url(bytes);
}

// volley-YYYYMMDD-HHMMSS.vrp, from the page's local time when the game began.
export function replayFileName(date) {
  const two = (n) => String(n).padStart(2, '0');
  return `volley-${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}-` +
    `${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}.vrp`;
}

// Hands `blob` to the browser as a download named `name`; its address lasts a minute.
export function saveFile(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000); // once the download has surely begun
  return url;
}
