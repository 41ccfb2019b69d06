// What the page's test interface keeps: its records, bounded, and a frame's
// adapter state as a capture dump lays it out.

// The test interface's records of a run stop growing here (half an hour
// of frames), so that a page left running for days keeps its memory.
export const RecordLimit = 1 << 17;

// Adds entry to the record list, up to RecordLimit entries.
export function record(list, entry) {
  if (list.length < RecordLimit) list.push(entry);
}

// bytes as base64 text.
export function base64(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// The parts of a frame's state as a capture dump lays them out: the mode,
// the DAC, the attribute registers, the frame buffer, the text screen and
// the 1-based cursor column and row. fields says where the program keeps
// each ([address, bytes]); returns the bytes and where each part begins.
export function frameBytes(memory, fields) {
  const parts = [fields.dac, fields.attribute, fields.frameBuffer, fields.textScreen];
  const state = new Uint8Array(1 + parts.reduce((sum, [, bytes]) => sum + bytes, 0) + 2);
  const at = {};
  state[0] = memory[fields.mode];
  let offset = 1;
  ["dac", "attribute", "frameBuffer", "textScreen"].forEach((name, i) => {
    const [address, bytes] = parts[i];
    at[name] = [offset, offset + bytes];
    state.set(memory.subarray(address, address + bytes), offset);
    offset += bytes;
  });
  state[offset] = memory[fields.cursorColumn] + 1;
  state[offset + 1] = memory[fields.cursorRow] + 1;
  return { state, at };
}

// The 32-bit FNV-1a hash of bytes, as the browser test hashes a capture dump.
export function fnv1a(bytes) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) hash = Math.imul(hash ^ bytes[i], 0x01000193);
  return hash >>> 0;
}
