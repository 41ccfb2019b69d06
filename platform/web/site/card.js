// The cards the page shows in place of the show: the title card and the
// card after a failure.

// Draws lines of text centred on the 320x200 card in the show's own 8x8
// font (the glyphs of codes 0..127, 8 bytes each), on the canvas of
// context; the first line white, the others grey, like the text screen.
export function drawCard(context, font, lines) {
  context.canvas.width = 320;
  context.canvas.height = 200;
  const picture = new ImageData(320, 200);
  const pixels = new Uint32Array(picture.data.buffer);
  pixels.fill(0xff000000);
  if (font) {
    const top = 100 - Math.round((lines.length * 12) / 2);
    lines.forEach((line, row) => {
      const color = row === 0 ? 0xffffffff : 0xffaaaaaa;
      const left = 160 - line.length * 4;
      for (let i = 0; i < line.length; i++) {
        const code = line.charCodeAt(i) & 0x7f;
        for (let y = 0; y < 8; y++) {
          const bits = font[code * 8 + y];
          for (let x = 0; x < 8; x++)
            if (bits & (0x80 >> x)) pixels[(top + row * 12 + y) * 320 + left + i * 8 + x] = color;
        }
      }
    });
  }
  context.putImageData(picture, 0, 0);
}
