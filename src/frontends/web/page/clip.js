// "Save clip": the part of a replay between the two marks, as a video that the browser makes
// itself. The player plays the part at 1x while a MediaRecorder takes a canvas of the picture at
// 1280 x 960 (each pixel 2 wide and 960/350 tall by nearest neighbour, the 4:3 shape it was shown
// at, as volley-sim's videos have it) and the speaker's sound; so a clip takes its own length.
import { saveFile } from './replays.js';

export const CLIP_WIDTH = 1280;
export const CLIP_HEIGHT = 960;

// WebM with Opus where the browser makes it, else MP4.
const TYPES = ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus', 'video/webm',
  'video/mp4;codecs=avc1,mp4a.40.2', 'video/mp4'];

export function clipType() {
  if (typeof MediaRecorder !== 'function') return '';
  return TYPES.find((t) => MediaRecorder.isTypeSupported(t)) || '';
}

export class ClipMaker {
  constructor({ player, canvas, speaker, status, onDone = () => {} }) {
    Object.assign(this, { player, canvas, speaker, status, onDone });
    this.making = null;
  }

  say(text) {
    this.status.textContent = text;
  }

  // Plays the marked part and saves it as `base`-clip.webm (or .mp4).
  async make(base) {
    const { from, to } = this.player.marks;
    if (this.making || from === null || to === null || !(to > from)) return;
    const type = clipType();
    if (!type || typeof HTMLCanvasElement.prototype.captureStream !== 'function') {
      this.say('This browser cannot make videos (it lacks MediaRecorder), so there is no clip.');
      return;
    }
    const out = document.createElement('canvas');
    out.width = CLIP_WIDTH;
    out.height = CLIP_HEIGHT;
    const g = out.getContext('2d', { alpha: false });
    g.imageSmoothingEnabled = false;
    // A frame of the video each time the picture is drawn, and only then.
    const tracks = out.captureStream(0).getVideoTracks();
    const draw = () => {
      g.drawImage(this.canvas, 0, 0, this.canvas.width, this.canvas.height, 0, 0, CLIP_WIDTH, CLIP_HEIGHT);
      tracks[0].requestFrame();
    };
    const { context, volume } = this.speaker;
    let sound = null;
    if (context && volume) {
      sound = context.createMediaStreamDestination();
      volume.connect(sound);
      tracks.push(...sound.stream.getAudioTracks());
    }
    const recorder = new MediaRecorder(new MediaStream(tracks), { mimeType: type });
    const chunks = [];
    recorder.ondataavailable = (e) => e.data.size && chunks.push(e.data);
    const making = { recorder, sound, kept: true };
    this.making = making;
    const end = (kept) => {
      if (this.making !== making) return;
      this.making = null;
      making.kept = kept;
      this.player.onTick = null;
      this.player.onPause = null;
      this.player.until = null;
      if (recorder.state !== 'inactive') recorder.stop();
      else finish();
    };
    const finish = () => {
      if (sound) volume.disconnect(sound);
      for (const t of tracks) t.stop();
      if (!making.kept) return;
      const blob = new Blob(chunks, { type: recorder.mimeType || type });
      const name = `${base.replace(/\.vrp$/, '')}-clip.${type.startsWith('video/mp4') ? 'mp4' : 'webm'}`;
      const url = saveFile(blob, name);
      this.say(`Saved ${name} (${Math.round(blob.size / 1024)} KiB).`);
      this.onDone({ name, type: blob.type, size: blob.size, url });
    };
    recorder.onstop = finish;

    this.player.pause();
    this.player.setSpeed(this.player.speedIndexOf(1));
    await this.player.seek(from); // a mark is a moment already reached: at once
    if (this.making !== making) return;
    this.player.until = to;
    recorder.start(250);
    draw(); // the start mark's picture first
    this.say(`Making the clip: ${((to - from) / 1193182000).toFixed(1)} s, played through at 1x…`);
    this.player.onTick = (t) => {
      draw();
      if (t >= to) {
        end(true);
        this.player.pause();
      }
    };
    // Paused, sought or left before the end mark: no clip.
    this.player.onPause = () => {
      end(false);
      this.say('The clip was stopped before its end; nothing was saved.');
    };
    this.player.play();
  }

  cancel() {
    if (!this.making) return;
    const m = this.making;
    this.making = null;
    m.kept = false;
    this.player.onTick = null;
    this.player.onPause = null;
    this.player.until = null;
    if (m.recorder.state !== 'inactive') m.recorder.stop();
  }
}
