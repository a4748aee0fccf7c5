// The project file: a ZIP holding the manifest, the settings snapshot and the raw audio entries.
// Raw audio (".f32", little-endian): u32 sample rate, u32 channel count C, u32 frame count N, then
// channel 0's N float32 samples, channel 1's, and so on. Typed arrays use the platform's byte
// order, which is little-endian on every platform the page runs on, so channels are copied as bytes.
//
// Loading reads and checks every entry before anything on the page changes. An archive that cannot
// be opened changes nothing: not a ZIP, or sizes that cannot be true (an
// entry that inflates past what the archive declares, or far past what its compressed bytes could
// hold: a zip bomb). A damaged entry is dropped, logged and named to the user; the others still load,
// and Save then asks for a new file, so the damaged one is never rewritten without what it lost.

var _PROJ_F32_HEADER_BYTES = 12;         // rate, channel count, frame count
var _PROJ_F32_MAX_CHANNELS = 32;         // more than any source the decoders give
var _PROJ_F32_MAX_RATE = 768000;         // Hz, the highest rate an AudioBuffer takes
var _PROJ_F32_MAX_BYTES = 2147483648;    // largest audio entry read (2 GiB; 5 min of stereo 48 kHz is 115 MB)
// Audio entries up to 256 MiB (23 minutes of stereo 48 kHz) may compress at any ratio: a render's
// dry cache is mostly exact silence and packs 200 times and more.
var _PROJ_F32_FREE_BYTES = 268435456;
// Above that, an audio entry may claim at most this many bytes per compressed byte: float samples
// barely compress, and only minutes of exact digital silence come near; a bomb of zeros packs ~1000.
var _PROJ_F32_MAX_RATIO = 64;
var _PROJ_JSON_MAX_BYTES = 16777216;     // largest manifest or settings entry read (16 MiB of text)
var _PROJ_DEFLATE_MAX_RATIO = 1032;      // DEFLATE never expands data by more than this
var _PROJ_ZIP_LEVEL = 3;                 // DEFLATE level of every entry
var _PROJ_ENTRY = Object.freeze({
  manifest: 'manifest.json',
  settings: 'settings.json',
  original: 'audio/original.f32',
  processed: 'audio/processed.f32',
  prePosmap: 'audio/preposmap.f32',
  prePosmapDry: 'audio/preposmap_dry.f32',
});

// Thrown for an archive that must not be opened at all (as opposed to one damaged entry).
class VLMProjectUnreadable extends Error {
  constructor(message) {
    super(message);
    this.name = 'VLMProjectUnreadable';
  }
}

// ---- raw audio entries -----------------------------------------------------------------------

// Why a header does not describe an entry of `length` bytes, or null when it does. The sizes are
// doubles well below 2^53 (N < 2^32, C <= 32), so 4·N·C is exact.
function _projF32HeaderProblem(rate, channels, frames, length) {
  if (channels < 1 || channels > _PROJ_F32_MAX_CHANNELS) return 'channel count ' + channels + ' is not 1 to ' + _PROJ_F32_MAX_CHANNELS;
  if (rate < 1 || rate > _PROJ_F32_MAX_RATE) return 'sample rate ' + rate + ' is not 1 to ' + _PROJ_F32_MAX_RATE;
  if (frames < 1) return 'no frames';
  const size = _PROJ_F32_HEADER_BYTES + 4 * frames * channels;
  if (size > _PROJ_F32_MAX_BYTES) return frames + ' frames of ' + channels + ' channels is more than ' + _PROJ_F32_MAX_BYTES + ' bytes';
  if (length !== null && size !== length) return 'the header says ' + size + ' bytes, the entry holds ' + length;
  return null;
}

function _projReadF32Header(head) {
  const view = new DataView(head.buffer, head.byteOffset, _PROJ_F32_HEADER_BYTES);
  return { rate: view.getUint32(0, true), channels: view.getUint32(4, true), frames: view.getUint32(8, true) };
}

// The sizes the archive's directory gives for an entry, {size, packed}. Throws
// VLMProjectUnreadable when the size is over `limit` or more than the compressed data could hold.
function _projEntrySizes(entry, limit) {
  const size = entry.size;
  const packed = entry.packed;
  if (size > limit) throw new VLMProjectUnreadable(entry.name + ': entry of ' + size + ' bytes is larger than ' + limit);
  const stored = entry.method === 0;
  if (size > (stored ? packed : packed * _PROJ_DEFLATE_MAX_RATIO + 64)) {
    throw new VLMProjectUnreadable(entry.name + ': entry claims ' + size + ' bytes from ' + packed + ' compressed');
  }
  return { size, packed };
}

// Reads an audio entry on a worker: the header is checked before the samples get their memory,
// and the entry may never run past what its header and the directory say. Each channel comes
// back in memory of its own.
async function _projReadF32Entry(entry, onProgress) {
  const sizes = _projEntrySizes(entry, _PROJ_F32_MAX_BYTES);
  if (sizes.size > _PROJ_F32_FREE_BYTES && sizes.size > sizes.packed * _PROJ_F32_MAX_RATIO) {
    throw new VLMProjectUnreadable(entry.name + ': entry claims ' + sizes.size + ' bytes of audio from ' + sizes.packed +
      ' compressed');
  }
  let info = null;
  const read = await _projInflateEntry(entry, 'f32', (head) => {
    info = _projReadF32Header(head);
    return _projF32HeaderProblem(info.rate, info.channels, info.frames, sizes.size);
  }, onProgress);
  return { sampleRate: info.rate, channels: read.channels.map((b) => new Float32Array(b)) };
}

// A text entry as UTF-8, never inflated past its declared size or the cap.
async function _projReadTextEntry(entry, onProgress) {
  _projEntrySizes(entry, _PROJ_JSON_MAX_BYTES);
  const read = await _projInflateEntry(entry, 'text', null, onProgress);
  return new TextDecoder().decode(read.bytes);
}

// ---- building the file -------------------------------------------------------------------------

function _projBufferChannels(buffer) {
  const out = [];
  for (let c = 0; c < buffer.numberOfChannels; c++) out.push(buffer.getChannelData(c));
  return out;
}

function _projCacheChannels(left, right) {
  return left && right && left.length > 0 && left.length === right.length ? [left, right] : null;
}

// The entry's bytes as pieces: the 12-byte header, then a view of each channel's samples (no copy).
function _projF32Parts(channels, sampleRate) {
  const frames = channels[0].length;
  const head = new Uint8Array(_PROJ_F32_HEADER_BYTES);
  const view = new DataView(head.buffer);
  view.setUint32(0, sampleRate >>> 0, true);
  view.setUint32(4, channels.length, true);
  view.setUint32(8, frames, true);
  return [head].concat(channels.map((ch) => new Uint8Array(ch.buffer, ch.byteOffset, frames * 4)));
}

// The archive's entries, in order: the manifest, the snapshot, then each audio entry that exists.
function _projArchiveEntries() {
  const text = (value) => [new TextEncoder().encode(JSON.stringify(value))];
  const entries = [
    { name: _PROJ_ENTRY.manifest, parts: text({ version: 1, created: new Date().toISOString(), name: _projName }) },
    { name: _PROJ_ENTRY.settings, parts: text(_projCollectSettings()) },
  ];
  if (originalBuffer && originalBuffer.length > 0) {
    entries.push({ name: _PROJ_ENTRY.original, parts: _projF32Parts(_projBufferChannels(originalBuffer), originalBuffer.sampleRate) });
  }
  if (processedBuffer && processedBuffer.length > 0) {
    entries.push({ name: _PROJ_ENTRY.processed, parts: _projF32Parts(_projBufferChannels(processedBuffer), processedBuffer.sampleRate) });
  }
  const wet = _projCacheChannels(_prePosmapL, _prePosmapR);
  if (wet) entries.push({ name: _PROJ_ENTRY.prePosmap, parts: _projF32Parts(wet, _prePosmapSampleRate) });
  const dry = _projCacheChannels(_prePosmapDryL, _prePosmapDryR);
  if (dry) entries.push({ name: _PROJ_ENTRY.prePosmapDry, parts: _projF32Parts(dry, _prePosmapSampleRate) });
  return entries;
}

// Writes the project's archive to sink.write(bytes) piece by piece; resolves its size. Compressing a
// long sound takes a while: the toast counts the progress (each whole percent once).
async function _projWriteArchive(sink) {
  let shown = -1;
  const onProgress = (done, total) => {
    const percent = total > 0 ? Math.floor((100 * done) / total) : 100;
    if (percent === shown) return;
    shown = percent;
    _projShowToast('Saving… ' + percent + '%');
  };
  return _vlmZipWrite(_projArchiveEntries(), sink, onProgress, _PROJ_ZIP_LEVEL);
}

// The project's bytes in one array (for callers that need them whole).
async function _projBuildFile() {
  const pieces = [];
  const size = await _projWriteArchive({ write: (bytes) => { pieces.push(bytes.slice()); } });
  const out = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    out.set(piece, at);
    at += piece.length;
  }
  return out;
}

// ---- loading -----------------------------------------------------------------------------------

function _projErrorText(err) {
  return String(err && err.message !== undefined ? err.message : err);
}

// Every entry the project reads, inflating at once, each on its worker: name -> a promise of
// {value} or {error}, or null when the archive has no such entry. The toast counts the inflated
// bytes of all of them ("Opening… N%", each whole percent once).
function _projStartReads(entries) {
  const reads = {
    [_PROJ_ENTRY.manifest]: _projReadTextEntry,
    [_PROJ_ENTRY.settings]: _projReadTextEntry,
    [_PROJ_ENTRY.original]: _projReadF32Entry,
    [_PROJ_ENTRY.processed]: _projReadF32Entry,
    [_PROJ_ENTRY.prePosmap]: _projReadF32Entry,
    [_PROJ_ENTRY.prePosmapDry]: _projReadF32Entry,
  };
  let total = 0;
  for (const entryName of Object.keys(reads)) if (entries.has(entryName)) total += entries.get(entryName).size;
  let done = 0;
  let shown = -1;
  const onProgress = (bytes) => {
    done += bytes;
    const percent = total > 0 ? Math.min(100, Math.floor((100 * done) / total)) : 100;
    if (percent === shown) return;
    shown = percent;
    _projShowToast('Opening… ' + percent + '%');
  };
  onProgress(0);
  const started = {};
  for (const [entryName, read] of Object.entries(reads)) {
    const entry = entries.get(entryName);
    started[entryName] = entry ? read(entry, onProgress).then((value) => ({ value }), (error) => ({ error })) : null;
  }
  return started;
}

// The value of a read, or undefined when the entry is missing or damaged (then logged under
// `label` and named in `problems`). A fault of the whole archive is thrown on.
async function _projSettle(started, entryName, label, problems, check) {
  const read = started[entryName];
  if (!read) return undefined;
  const result = await read;
  try {
    if (result.error) throw result.error;
    return check ? check(result.value) : result.value;
  } catch (err) {
    if (err instanceof VLMProjectUnreadable) throw err;
    console.error('[VLM] ' + label, entryName + ':', err);
    problems.push(entryName);
    return undefined;
  }
}

// The manifest's name: an own string property, else none. No manifest counts as an empty one, and
// so does one that cannot be read (it holds only the name), which is then named as damaged.
async function _projReadManifestName(started, problems) {
  const name = await _projSettle(started, _PROJ_ENTRY.manifest, 'manifest read error', problems, (text) => {
    const manifest = vlmJsonParse(text);
    if (!_vlmIsRecord(manifest)) throw new Error('not a manifest record');
    const own = _vlmOwn(manifest, 'name');
    return typeof own === 'string' ? _projCutName(own.trim()) : '';
  });
  return name || '';
}

// An audio entry read, checked and cleaned, or null when it is missing or damaged.
async function _projReadAudio(started, entryName, label, check, problems) {
  const audio = await _projSettle(started, entryName, label, problems, (read) => {
    const problem = check ? check(read) : null;
    if (problem) throw new Error(problem);
    const replaced = vlmCleanChannels(read.channels);
    if (replaced > 0) console.warn('[VLM] ' + entryName + ': ' + replaced + ' samples made safe.');
    return read;
  });
  return audio || null;
}

function _projStereoCheck(audio) {
  return audio.channels.length === 2 ? null : audio.channels.length + ' channels where two belong';
}

// Everything the archive holds (its directory's entries by name), read and checked, with the
// names of the entries dropped as damaged; page state is untouched. Throws VLMProjectUnreadable
// for an archive that must not be opened.
async function _projReadArchive(entries) {
  const problems = [];
  const started = _projStartReads(entries);
  // However the reads end, every one has ended before this returns or throws.
  const allEnded = Promise.all(Object.values(started));
  try {
    const core = vlmCoreLoad(); // audio entries are cleaned by the core once read
    const manifestName = await _projReadManifestName(started, problems);
    const settings = await _projSettle(started, _PROJ_ENTRY.settings, 'settings apply error', problems, (text) => {
      const parsed = vlmJsonParse(text);
      if (!_vlmIsRecord(parsed)) throw new Error('not a settings record');
      return parsed;
    }) || null;
    await core;
    const original = await _projReadAudio(started, _PROJ_ENTRY.original, 'original audio load error', null, problems);
    const processed = await _projReadAudio(started, _PROJ_ENTRY.processed, 'processed audio load error', (audio) => {
      if (original && audio.sampleRate !== original.sampleRate) {
        return 'rate ' + audio.sampleRate + ' Hz differs from the source\'s ' + original.sampleRate + ' Hz';
      }
      return _projStereoCheck(audio);
    }, problems);
    const wet = await _projReadAudio(started, _PROJ_ENTRY.prePosmap, 'pre-remap cache load error', _projStereoCheck, problems);
    const dry = await _projReadAudio(started, _PROJ_ENTRY.prePosmapDry, 'pre-remap dry cache load error', _projStereoCheck,
      problems);
    return { manifestName, settings, original, processed, wet, dry, problems };
  } finally {
    await allEnded;
  }
}

function _projSetHidden(id, hidden) {
  const el = document.getElementById(id);
  if (el) el.hidden = hidden;
}

function _projEnable(ids, enabled) {
  for (const id of ids) {
    const el = document.getElementById(id);
    if (el) el.disabled = !enabled;
  }
}

var _PROJ_RENDER_BUTTONS = ['playProcessedBtn', 'exportBtn', 'exportBtn44', 'exportBtn96', 'reprocessBtn', 'reverseBtn',
  'normaliseBtn', 'normaliseBtnDrw'];

// No render, no output fades, no re-process levels: what New and every load start from.
function _projDropRender() {
  processedBuffer = null;
  lastProcessedBuffer = null;
  _procChannelData = null;
  _hasProcessed = false;
  hasReprocessed = false;
  _undoProcChannelData = null;
  _redoProcChannelData = null;
  _fadeInSec = 0;
  _fadeOutSec = 0;
  _resetFadeHandles();
  _projEnable(_PROJ_RENDER_BUTTONS.concat(['abCompareBtn', 'undoReprocessBtn', 'redoReprocessBtn']), false);
  _projSetHidden('waveformProcessedEmpty', false);
  try { drawProcessedWaveform(); } catch (err) { console.error('drawProcessedWaveform:', err); }
}

function _projDropCaches() {
  _prePosmapL = null;
  _prePosmapR = null;
  _prePosmapDryL = null;
  _prePosmapDryR = null;
}

// No source: its buffers, its name and the displays that showed it.
function _projDropSource() {
  originalBuffer = null;
  lastOriginalBuffer = null;
  _origChannelData = null;
  window._loopedBuffer = null;
  uploadedFileName = '';
  vlmSetText('fileName', '');
  vlmSetText('fileDuration', '');
  vlmSetText('fileSampleRate', '');
  vlmSetText('renderDuration', '');
  const caption = document.getElementById('waveformFileName');
  if (caption) {
    caption.textContent = '';
    caption.hidden = true;
  }
  const info = document.getElementById('fileInfo');
  if (info) info.classList.remove('active');
  _projEnable(['playOriginalBtn', 'playFromBeginningBtn', 'processBtn'], false);
  _projSetHidden('waveformOriginalEmpty', false);
  try { drawOriginalWaveform(); } catch (err) { console.error('drawOriginalWaveform:', err); }
}

function _projInstallOriginal(audio, shownName) {
  _resetOrigFades();
  _setOrigMicrofade(false);
  _origChannelData = audio.channels;
  originalBuffer = _audioBufferFromChannels(audio.channels, audio.sampleRate);
  lastOriginalBuffer = originalBuffer;
  _storedSampleRate = audio.sampleRate;
  uploadedFileName = shownName;
  vlmSetText('fileName', shownName);
  const caption = document.getElementById('waveformFileName');
  if (caption) {
    caption.textContent = '· ' + shownName;
    caption.hidden = false;
  }
  vlmSetText('fileSampleRate', audio.sampleRate + ' Hz');
  const info = document.getElementById('fileInfo');
  if (info) info.classList.add('active');
  updateFileInfoDisplay();
  buildLoopedBuffer();
  try { drawOriginalWaveform(originalBuffer); } catch (err) { console.error('drawOriginalWaveform:', err); }
  _projSetHidden('waveformOriginalEmpty', true);
  _projEnable(['playOriginalBtn', 'processBtn'], true);
}

// A stored render already carries its output fades, so the fade-free snapshot is the stored data.
function _projInstallProcessed(audio) {
  _procChannelData = audio.channels;
  processedBuffer = _audioBufferFromChannels(audio.channels, audio.sampleRate);
  lastProcessedBuffer = processedBuffer;
  if (!originalBuffer) _storedSampleRate = audio.sampleRate;
  try { drawProcessedWaveform(); } catch (err) { console.error('drawProcessedWaveform:', err); }
  _projSetHidden('waveformProcessedEmpty', true);
  _showFadeHandles(true);
  _hasProcessed = true;
  _projEnable(_PROJ_RENDER_BUTTONS, true);
  if (originalBuffer) _projEnable(['abCompareBtn'], true);
}

// The cache's two channels as read: each already has memory of its own, shared with nothing else.
function _projInstallCaches(wet, dry) {
  if (wet) {
    _prePosmapL = wet.channels[0];
    _prePosmapR = wet.channels[1];
    _prePosmapSampleRate = wet.sampleRate;
  }
  if (dry) {
    _prePosmapDryL = dry.channels[0];
    _prePosmapDryR = dry.channels[1];
  }
}

// Text fields (the preset form's names) hold names: a file's are cut like every other name.
function _projCutStoredNames(settings) {
  const inputs = _vlmOwn(settings, 'domInputs');
  if (!_vlmIsRecord(inputs)) return;
  for (const id of Object.keys(inputs)) {
    const el = document.getElementById(id);
    const entry = inputs[id];
    if (!el || el.tagName !== 'INPUT' || el.type !== 'text' || !_vlmIsRecord(entry)) continue;
    if (typeof entry.value === 'string') entry.value = _projCutName(entry.value);
  }
}

// True when the settings were restored whole.
function _projApplyStoredSettings(settings, wetRestored) {
  // The slice levels are the project's own: an old project without them must not inherit the last render's.
  _lastRmsGain = 1;
  _lastSafeGain = 1;
  let applied = true;
  try {
    _projCutStoredNames(settings);
    _projApplySettings(settings, { whole: true });
    const inputs = _vlmOwn(settings, 'domInputs');
    if (!_vlmHasOwn(inputs, 'pitchTiming')) _vlmSetControlValue(document.getElementById('pitchTiming'), 'classic');
  } catch (err) {
    console.error('[VLM] settings apply error', err);
    applied = false;
  }
  if (wetRestored) {
    const rate = _prePosmapSampleRate || 44100;
    _prePosmapSourceStart = Math.floor(vlmControlValue('tailLength', 0) * rate) +
      Math.floor(vlmControlValue('silenceTail', 0) * rate);
  }
  return applied;
}

async function _projBytesOf(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes instanceof Blob) return new Uint8Array(await bytes.arrayBuffer());
  throw new VLMProjectUnreadable('no bytes to read');
}

// Loads a project from its bytes (an ArrayBuffer, a typed array or a Blob). `name` is the file's name without
// ".vlm", `path` its path in the host (or null). Resolves true when the project was opened, false
// when the archive could not be read (then nothing has changed). Entries dropped as damaged are
// named in one message, and the next Save asks for a new file.
async function _projLoadFromAB(bytes, name, path) {
  let archive;
  try {
    archive = await _projReadArchive(_projZipDirectory(await _projBytesOf(bytes)));
  } catch (err) {
    console.warn('[VLM] project unreadable:', err);
    window.alert('Could not read project file: ' + _projErrorText(err));
    return false;
  }
  await ensureAudioContextRunning();

  const problems = archive.problems;
  const fileName = name ? _projCutName(name) : '';
  try { stopPlayback(); } catch (err) { console.error('stopPlayback:', err); }
  _projDropCaches();
  _projDropRender();
  const shownName = fileName || archive.manifestName || 'project.vlm';
  if (archive.original) {
    try {
      _projInstallOriginal(archive.original, shownName);
    } catch (err) {
      console.error('[VLM] original audio load error', err);
      problems.push(_PROJ_ENTRY.original);
      _projDropSource();
    }
  } else {
    _projDropSource();
  }
  if (archive.processed) {
    try {
      _projInstallProcessed(archive.processed);
    } catch (err) {
      console.error('[VLM] processed audio load error', err);
      problems.push(_PROJ_ENTRY.processed);
      _projDropRender();
    }
  }
  _projInstallCaches(archive.wet, archive.dry);
  if (archive.settings && !_projApplyStoredSettings(archive.settings, !!archive.wet)) problems.push(_PROJ_ENTRY.settings);
  syncLayerStatesToDOM();

  _projName = archive.manifestName || fileName || 'Untitled';
  _projFilePath = path || null;
  _projFileHandle = null; // an opener with a browser handle sets it again
  _projDamaged = problems.length > 0;
  _projSetDirty(false);
  _guClearHistory();
  _projShowToast('Opened: ' + _projName);
  if (_projDamaged) {
    const names = Object.values(_PROJ_ENTRY).filter((entryName) => problems.includes(entryName));
    adAlert('Opened with problems: ' + names.join(', '), { title: 'Damaged Project', icon: '⚠' });
  }
  return true;
}
