// The 640x350 screen on the page: a canvas of exactly those pixels, scaled by the browser with
// nearest neighbour to the largest 4:3 area of its box, so pixels stay crisp at the monitor's shape.
// (Scaling in the canvas itself costs three times the CPU where the browser draws without a GPU.)
export const WIDTH = 640;
export const HEIGHT = 350;

export class Screen {
  constructor(canvas, box) {
    this.canvas = canvas;
    this.box = box;
    this.context = null;
    this.picture = null; // an ImageData over the module's picture
    this.pictureAt = 0;
    this.shown = false;
    this.stale = true; // the canvas lost its picture: draw it whole, changed or not
    this.presents = 0;
  }

  // False when the page cannot draw at all: the game's graphics mode is then missing.
  open() {
    this.canvas.width = WIDTH;
    this.canvas.height = HEIGHT;
    // Desynchronized: where the browser can, the picture goes to the screen without waiting for
    // the rest of the page's next frame.
    this.context = this.canvas.getContext('2d', { alpha: false, desynchronized: true });
    if (!this.context) return false;
    this.shown = true;
    this.canvas.hidden = false;
    this.layout();
    this.blank();
    return true;
  }

  // The display as the program found it: nothing of the game left on it.
  restore() {
    if (!this.context) return;
    this.blank();
    this.shown = false;
  }

  blank() {
    this.stale = true;
    this.context.fillStyle = '#000';
    this.context.fillRect(0, 0, WIDTH, HEIGHT);
  }

  // Sizes the canvas to the largest 4:3 area of its box; true when the size changed.
  layout() {
    const room = this.box.getBoundingClientRect();
    let width = Math.max(160, Math.floor(room.width));
    let height = Math.floor((width * 3) / 4);
    if (room.height >= 120 && height > room.height) {
      height = Math.floor(room.height);
      width = Math.floor((height * 4) / 3);
    }
    const changed = this.canvas.style.width !== width + 'px' || this.canvas.style.height !== height + 'px';
    this.canvas.style.width = width + 'px';
    this.canvas.style.height = height + 'px';
    return changed;
  }

  // The whole picture lies as RGBA bytes in `heap` from `at`, and `rects` holds the changed
  // rectangles, four numbers each: top, rows, left, columns. The canvas takes them straight from
  // there, no copy between (a memory that grew is a new buffer: the view is made again).
  present(heap, at, rects) {
    if (!this.shown) return;
    if (!this.picture || this.picture.data.buffer !== heap.buffer || this.pictureAt !== at) {
      this.picture = new ImageData(new Uint8ClampedArray(heap.buffer, at, WIDTH * HEIGHT * 4), WIDTH, HEIGHT);
      this.pictureAt = at;
    }
    for (let i = 0; i < rects.length; i += 4) {
      this.context.putImageData(this.picture, 0, 0, rects[i + 2], rects[i], rects[i + 3], rects[i + 1]);
    }
    this.stale = false;
    this.presents++;
  }
}
