// Reads the PNG screenshots that the browser takes (8-bit RGB or RGBA) and that volley-sim writes
// (4-bit palette), not interlaced: just enough of the format to look at their pixels.
import { inflateSync } from 'node:zlib';

// The header's body and the image data, inflated.
function readChunks(buffer) {
  const signature = '89504e470d0a1a0a';
  if (buffer.subarray(0, 8).toString('hex') !== signature) throw new Error('not a PNG');
  let header = null;
  const data = [];
  for (let at = 8; at < buffer.length;) {
    const length = buffer.readUInt32BE(at);
    const type = buffer.toString('latin1', at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') header = body;
    else if (type === 'IDAT') data.push(body);
    at += 12 + length;
  }
  if (!header) throw new Error('a PNG without its header');
  return { header, width: header.readUInt32BE(0), height: header.readUInt32BE(4), raw: inflateSync(Buffer.concat(data)) };
}

// Each row's bytes with its filter undone, handed to `row(y, bytes)`; `bpp`: bytes a pixel, at
// least one.
function unfilter(raw, height, stride, bpp, row) {
  let previous = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = new Uint8Array(stride);
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? out[i - bpp] : 0;
      const b = previous[i];
      const c = i >= bpp ? previous[i - bpp] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[i] = v & 255;
    }
    row(y, out);
    previous = out;
  }
}

export function decodePng(buffer) {
  const { header, width, height, raw } = readChunks(buffer);
  if (header[8] !== 8 || header[12] !== 0) throw new Error('only 8-bit, non-interlaced PNGs');
  const colourType = header[9];
  if (colourType !== 2 && colourType !== 6) throw new Error('only RGB or RGBA PNGs');
  const channels = colourType === 6 ? 4 : 3;
  const rgba = new Uint8Array(width * height * 4);
  unfilter(raw, height, width * channels, channels, (y, out) => {
    for (let x = 0; x < width; x++) {
      rgba.set(out.subarray(x * channels, x * channels + 3), (y * width + x) * 4);
      rgba[(y * width + x) * 4 + 3] = channels === 4 ? out[x * channels + 3] : 255;
    }
  });
  return { width, height, rgba };
}

// The picture's pixel under the centre of the game's pixel (x, y), as [r, g, b].
export function gamePixel(image, x, y) {
  const sx = Math.floor(((x + 0.5) * image.width) / 640);
  const sy = Math.floor(((y + 0.5) * image.height) / 350);
  const i = (sy * image.width + sx) * 4;
  return [image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]];
}

// The colour numbers of a screenshot as volley-sim writes it (640 x 350, 4-bit palette), one a pixel.
export function screenIndices(buffer) {
  const { header, width, height, raw } = readChunks(buffer);
  if (header[8] !== 4 || header[9] !== 3) throw new Error('not a 4-bit palette PNG');
  const out = new Uint8Array(width * height);
  unfilter(raw, height, width / 2, 1, (y, row) => {
    for (let i = 0; i < row.length; i++) {
      out[y * width + 2 * i] = row[i] >> 4;
      out[y * width + 2 * i + 1] = row[i] & 15;
    }
  });
  return out;
}
