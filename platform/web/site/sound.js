// The page's sound output, on the audio rendering thread. The page mixes
// ahead on its own thread and sends the frames through the node's port in
// batches, each saying at which frame of the context's timeline it starts.
// Every output frame plays the samples sent for it; a frame nothing was sent
// for (the page fell behind) plays silence, and samples whose frame has gone
// by are dropped, so no sample ever plays twice and none plays late. The
// first batch plays at once even if its frame has gone by (the page reads
// the timeline a little behind this thread), and the rest follow it.
//
// Messages from the page:
//   { at, song, samples }  the mixer's interleaved 16-bit stereo (an
//                          Int16Array) from timeline frame at, song frame song
//                          of the mixer's output onwards, mixed at full gain
//   { gain, from }         the output's gain is gain / 64 from song frame from
//                          on (at once where it has played); steps sent
//                          before for that frame or later are dropped
//   { log: n }             keep the song frame and the samples of the first n
//                          frames played from the first batch on, for the
//                          page's test interface; sent back as { log } when full
//   { tail: n }            keep the song frames and samples of the last n
//                          frames played, sent back as { tail } as the node stops
// The node says { stopped: true } as it stops.
//   { close: true, end }   stops the node for good: at once, or, with end, once
//                          the song has played up to its frame end
"use strict";

registerProcessor(
  "intro-sound",
  class extends AudioWorkletProcessor {
    constructor() {
      super();
      this.queue = []; // batches in timeline order
      this.open = true;
      this.started = false; // a batch has been played from
      this.next = 0; // the frame after the last one played
      this.shift = 0; // frames every batch plays later than it says
      this.logFrames = 0;
      this.logged = 0;
      this.logSong = null;
      this.logSamples = null;
      this.tailFrames = 0;
      this.tailed = 0;
      this.tailSong = null;
      this.tailSamples = null;
      this.end = -1; // the song frame to stop at, once asked
      this.gain = 1;
      this.gainSteps = []; // { gain, from } to come, the earliest first
      this.port.onmessage = (event) => {
        const message = event.data;
        if (message.gain !== undefined) {
          const steps = this.gainSteps;
          while (steps.length && steps[steps.length - 1].from >= message.from) steps.pop();
          steps.push({ gain: message.gain / 64, from: message.from });
        } else if (message.close && message.end >= 0) this.end = message.end;
        else if (message.close) this.stop();
        else if (message.tail) {
          this.tailFrames = message.tail;
          this.tailSong = new Int32Array(message.tail);
          this.tailSamples = new Float32Array(2 * message.tail);
        } else if (message.log) {
          this.logFrames = message.log;
          this.logSong = new Int32Array(message.log);
          this.logSamples = new Float32Array(2 * message.log);
        } else {
          message.at += this.shift;
          this.queue.push(message);
        }
      };
    }

    stop() {
      this.open = false;
      if (!this.tailFrames) {
        this.port.postMessage({ stopped: true });
        return;
      }
      // The tail in the order played.
      const count = Math.min(this.tailed, this.tailFrames);
      const song = new Int32Array(count);
      const samples = new Float32Array(2 * count);
      for (let i = 0; i < count; i++) {
        const at = (this.tailed - count + i) % this.tailFrames;
        song[i] = this.tailSong[at];
        samples[2 * i] = this.tailSamples[2 * at];
        samples[2 * i + 1] = this.tailSamples[2 * at + 1];
      }
      this.port.postMessage({ stopped: true, tail: { song, samples } });
    }

    // Whether the frames played are kept for the page's test interface.
    keeping() {
      return this.tailFrames > 0 || this.logged < this.logFrames;
    }

    keep(song, left, right) {
      if (this.tailFrames) {
        const at = this.tailed++ % this.tailFrames;
        this.tailSong[at] = song;
        this.tailSamples[2 * at] = left;
        this.tailSamples[2 * at + 1] = right;
      }
      if (this.logged >= this.logFrames) return;
      this.logSong[this.logged] = song;
      this.logSamples[2 * this.logged] = left;
      this.logSamples[2 * this.logged + 1] = right;
      if (++this.logged === this.logFrames)
        this.port.postMessage({ log: { song: this.logSong, samples: this.logSamples } });
    }

    // Plays count frames of silence from output frame i on.
    silence(left, right, i, count, ended) {
      left.fill(0, i, i + count);
      right.fill(0, i, i + count);
      if (this.started && !ended && this.keeping()) for (let k = 0; k < count; k++) this.keep(-1, 0, 0);
    }

    process(inputs, outputs) {
      if (!this.open) return false;
      const left = outputs[0][0];
      const right = outputs[0][1];
      // Frames only go forward: a quantum that the timeline places before the
      // end of the last one (the timeline's frame count is not promised to be
      // whole quanta apart) goes on from there, so no frame maps to a sample
      // already played.
      const first = Math.max(currentFrame, this.next);
      this.next = first + left.length;
      if (!this.started && this.queue.length && this.queue[0].at < first) {
        const late = first - this.queue[0].at;
        this.shift += late;
        for (const batch of this.queue) batch.at += late;
      }
      // The quantum in spans: each either silence or frames of one batch at
      // one gain, up to the song's end where one is asked for.
      let ended = false;
      for (let i = 0; i < left.length;) {
        const frame = first + i;
        while (this.queue.length && this.queue[0].at + this.queue[0].samples.length / 2 <= frame) this.queue.shift();
        const batch = this.queue[0];
        // Asked to stop at a song frame: there, or where nothing more is to
        // play, the song has ended.
        if (this.end >= 0 && (!batch || (batch.at <= frame && batch.song + frame - batch.at >= this.end))) ended = true;
        if (ended || !batch || batch.at > frame) {
          const count = ended || !batch ? left.length - i : Math.min(left.length - i, batch.at - frame);
          this.silence(left, right, i, count, ended);
          i += count;
          continue;
        }
        const at = frame - batch.at;
        const song = batch.song + at;
        const steps = this.gainSteps;
        while (steps.length && steps[0].from <= song) this.gain = steps.shift().gain;
        let count = Math.min(left.length - i, batch.samples.length / 2 - at);
        if (steps.length) count = Math.min(count, steps[0].from - song);
        if (this.end >= 0) count = Math.min(count, this.end - song);
        // The mixer's 16-bit samples at the output's gain.
        const scale = this.gain / 32768;
        const samples = batch.samples;
        for (let k = 0; k < count; k++) {
          left[i + k] = samples[2 * (at + k)] * scale;
          right[i + k] = samples[2 * (at + k) + 1] * scale;
        }
        if (this.keeping()) for (let k = 0; k < count; k++) this.keep(song + k, left[i + k], right[i + k]);
        this.started = true;
        i += count;
      }
      // This quantum still plays; the node stops after it.
      if (ended) this.stop();
      return true;
    }
  },
);
