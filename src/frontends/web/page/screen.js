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
    this.image = null;
    this.shown = false;
    this.stale = true; // the canvas lost its picture: draw it whole, changed or not
    this.presents = 0;
  }

  // False when the page cannot draw at all: the game's graphics mode is then missing.
  open() {
    this.canvas.width = WIDTH;
    this.canvas.height = HEIGHT;
    this.context = this.canvas.getContext('2d', { alpha: false });
    if (!this.context) return false;
    this.image = this.context.createImageData(WIDTH, HEIGHT);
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

  // `rgba` holds the rows first..first+count-1 of the screen as RGBA bytes, and only columns
  // left..right-1 of them have changed.
  present(rgba, first, count, left, right) {
    if (!this.shown) return;
    this.image.data.set(rgba, first * WIDTH * 4);
    this.context.putImageData(this.image, 0, 0, left, first, right - left, count);
    this.stale = false;
    this.presents++;
  }
}
