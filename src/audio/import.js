// Import: every way a sound gets in (the import pane, the native open dialog, drops on the page and
// drops from the desktop), routing by type, the size limit, the header check and the 64-bit WAV
// rewrite (in the core), decoding, the first-sample click guard, the channel snapshot, the tempo
// guess and the displays. The newest load wins: a load that finishes after a newer one has started
// is dropped, and a load that fails (also one that decodes to no frames, or does not finish in
// time) leaves the sound already loaded (and its render) in place.

var uploadedFileName = '';             // name of the loaded file; the base of export names
var _bpmFileGuess = null;              // last tempo guess {bpm, source} or null (read by the Vorlith view)
var _openTimingCardAfterLoad = false;  // next successful load opens the Timing & Sync card
var _importMenuTriggered = false;      // next successful load opens the Import & Timing card
var _importLoadToken = 0;              // id of the newest load; older loads check it and stand down
var _importTriggerBusy = false;        // a native open dialog (or its read) is under way
var _importDragDepth = 0;              // page drag enters minus leaves; the overlay shows above zero
var _importDecoder = null;             // offline context at the audio context's rate that runs the platform decodes
var _importDecoderBusy = false;        // a decode (perhaps one that never ends) is under way in _importDecoder
var _IMPORT_AUDIO_EXTENSIONS = ['wav', 'aif', 'aiff', 'flac', 'mp3', 'ogg', 'm4a', 'caf'];
var _IMPORT_LIMIT_MB = 300;                          // largest accepted file, in MB of 1,048,576 bytes
var _IMPORT_LIMIT_BYTES = _IMPORT_LIMIT_MB * 1048576;
var _IMPORT_FOCUS_POLL_MS = 50;        // how often the native import checks for window focus
var _IMPORT_FOCUS_WAIT_MS = 1000;      // longest wait for window focus before the dialog opens anyway
var _IMPORT_TIMING_CARD_DELAY_MS = 100; // the Timing & Sync card opens after the waveform has drawn
var _IMPORT_FADE_SECONDS = 0.005;      // click guard ramp length
var _IMPORT_FADE_THRESHOLD = 0.05;     // a start quieter than this keeps its attack untouched
var _IMPORT_CLEAN_CHUNK_FRAMES = 1048576; // frames per pass when the core cleans a decoded channel (4 MB)
var _IMPORT_SNIFF_WINDOW_BYTES = 65536; // bytes of the file's start, and of its end, the header check reads
var _IMPORT_DECODE_LIMIT_MS = 60000;   // a platform decode still running after this is abandoned (a 300 MB
                                       // file takes seconds, leaving a slow machine ample room)
var _IMPORT_SNIFF_FORMATS = ['', 'WAV', 'AIFF', 'FLAC', 'Ogg Vorbis', 'Ogg Opus', 'CAF']; // by the core's number
var _IMPORT_SNIFF_WAV = 1;             // the core's number for WAV
var _IMPORT_SNIFF_FAULTS = { DAMAGED: 1, CHANNELS: 2, RATE: 3, NO_AUDIO: 4 }; // the core's fault numbers
var _IMPORT_WAV_FLOAT_TAGS = [3, 0xFFFE]; // WAV format tags of IEEE float and of the extensible header
var _IMPORT_NO_AUDIO = 'The file holds no audio.';
var _IMPORT_DECODE_ADVICE = "The browser could not decode this file.\n\nIf this is a 64-bit float WAV (Studio One 'double precision' bounce), the auto-converter should handle it, but your file may use an unusual header layout. Try re-bouncing as 32-bit float or 24-bit PCM WAV.";
var _ITC_BPM_PRESETS = [90, 96, 101.25, 108, 112.5, 120, 126, 135, 144, 150, 160, 168.75, 174, 180, 192];
var _ITC_TAIL_NOTES = [['None', '0'], ['1/32', '1/32'], ['1/16', '1/16'], ['1/8', '1/8'], ['1/4', '1/4'],
  ['1/2', '1/2'], ['1 bar', '1/1'], ['2 bars', '2/1'], ['4 bars', '4/1'], ['8 bars', '8/1'],
  ['1/4T', '1/4T'], ['1/8T', '1/8T'], ['1/4.', '1/4D'], ['1/8.', '1/8D']];
var _ITC_SILENCE_NOTES = [['None', '0'], ['1/4', '1/4'], ['1/2', '1/2'], ['1 bar', '1/1'], ['2 bars', '2/1'],
  ['4 bars', '4/1']];

// ---- small helpers ---------------------------------------------------------------------------

function _importExtension(name) {
  const s = String(name || '');
  const dot = s.lastIndexOf('.');
  return dot >= 0 ? s.slice(dot + 1).toLowerCase() : '';
}

function _importBaseName(path) {
  const parts = String(path || '').split(/[\\/]/);
  return parts[parts.length - 1] || String(path || '');
}

function _importStem(name) {
  const s = String(name || '');
  const dot = s.lastIndexOf('.');
  return dot > 0 ? s.slice(0, dot) : s;
}

function _importAlert(message, icon, title) {
  if (typeof window.adAlert === 'function') return window.adAlert(message, { icon, title });
  window.alert(title + '\n\n' + message);
  return Promise.resolve(true);
}

function _importAlertTooLarge(size) {
  const mb = (size / 1048576).toFixed(0);
  return _importAlert('File is too large (' + mb + ' MB).\n\nPlease use a file under ' + _IMPORT_LIMIT_MB +
    ' MB. For long recordings, try trimming or exporting a shorter section first.', '⚠', 'File Too Large');
}

function _importSetBusy(on) {
  const el = document.getElementById('processingIndicator');
  if (!el) return;
  el.classList.toggle('active', on);
  el.hidden = !on;
}

function _importSetText(id, text) {
  const el = document.getElementById(id);
  if (el) el.textContent = text;
}

function _importShowDropOverlay(show) {
  const overlay = document.getElementById('globalDropOverlay');
  if (overlay) overlay.hidden = !show;
}

// Bytes of a File/Blob or of a {name, size, bytes} record, as an ArrayBuffer the decoder may take over.
async function _importReadBytes(file) {
  if (typeof Blob !== 'undefined' && file instanceof Blob) return file.arrayBuffer();
  return _importWholeBuffer(file.bytes);
}

// An ArrayBuffer holding exactly the bytes of an ArrayBuffer or a view.
function _importWholeBuffer(bytes) {
  if (bytes instanceof ArrayBuffer) return bytes;
  if (ArrayBuffer.isView(bytes)) {
    const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
    return whole ? bytes.buffer : bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  }
  throw new Error('No file bytes');
}

function _importFileSize(file) {
  if (typeof file.size === 'number') return file.size;
  return file.bytes && typeof file.bytes.byteLength === 'number' ? file.bytes.byteLength : 0;
}

// ---- conversion, decoding, click guard -------------------------------------------------------

// Rewrites a 64-bit float WAV as 32-bit float (the platform decoders refuse 64-bit); the header is
// parsed by the core, which refuses a damaged one instead of reading past the end and converts the
// whole samples of a data chunk cut short.
async function convertToDecodable(arrayBuffer, fileName) {
  const pass = { buffer: arrayBuffer, converted: false };
  const ext = _importExtension(fileName);
  if ((ext !== 'wav' && ext !== 'wave') || arrayBuffer.byteLength < 44) return pass;
  await vlmCoreLoad();
  // Only a 64-bit float file needs the whole file in core memory; the header tells from its start.
  const header = _importSniff(arrayBuffer);
  const float64 = header.wavBits === 64 && _IMPORT_WAV_FLOAT_TAGS.includes(header.wavTag);
  if (header.format !== _IMPORT_SNIFF_WAV || (header.wavBits > 0 && !float64)) return pass;
  const core = vlmCore.exports;
  const input = new Uint8Array(arrayBuffer);
  try {
    return vlmWithAllocations((take) => {
      const src = take(vlmPutBytes(input));
      const sizeOut = take(vlmAlloc(4));
      const status = core.vlm_wav_rewrite_inspect(src, input.length, sizeOut);
      if (status < 0) throw new Error('The WAV header is damaged.');
      if (status === 0) return pass;
      const outSize = vlmI32(sizeOut, 1)[0] >>> 0;
      const out = take(vlmAlloc(outSize));
      const written = core.vlm_wav_rewrite_write(src, input.length, out, outSize) >>> 0;
      if (written !== outSize) throw new Error('The 64-bit WAV could not be converted.');
      const rewritten = new Uint8Array(outSize);
      rewritten.set(vlmU8(out, outSize));
      console.log('Converted ' + 64 + '-bit float WAV to ' + 32 + '-bit for decoding.');
      return { buffer: rewritten.buffer, converted: true, originalBits: 64, newBits: 32 };
    });
  } catch (err) {
    if (err instanceof VLMOutOfMemory) {
      throw new Error('Not enough memory to read this file (' + Math.round(input.length / 1048576) + ' MB).');
    }
    throw err;
  }
}

// The core's reading of the file's header, from its first and last bytes: { format, fault,
// channels, sampleRate, wavTag, wavBits, repair } (repair: { keep, at, size } or null). The core
// must be loaded.
function _importSniff(arrayBuffer) {
  const size = arrayBuffer.byteLength;
  const head = new Uint8Array(arrayBuffer, 0, Math.min(size, _IMPORT_SNIFF_WINDOW_BYTES));
  const tailBytes = Math.min(size - head.length, _IMPORT_SNIFF_WINDOW_BYTES);
  const tail = new Uint8Array(arrayBuffer, size - tailBytes, tailBytes);
  return vlmWithAllocations((take) => {
    const headPtr = take(vlmPutBytes(head));
    const tailPtr = take(vlmPutBytes(tail));
    const out = take(vlmAllocF64(9));
    vlmCore.exports.vlm_audio_sniff(headPtr, head.length, tailPtr, tail.length, size, out);
    const v = vlmF64(out, 9);
    return {
      format: v[0], fault: v[1], channels: v[2], sampleRate: v[3], wavTag: v[4], wavBits: v[5],
      repair: v[6] > 0 ? { keep: v[6], at: v[7], size: v[8] } : null,
    };
  });
}

function _importSniffLimits() {
  return vlmWithAllocations((take) => {
    const out = take(vlmAllocF64(3));
    vlmCore.exports.vlm_audio_sniff_limits(out);
    const v = vlmF64(out, 3);
    return { channels: v[0], minRate: v[1], maxRate: v[2] };
  });
}

// Refuses a file whose header declares what no decoder can take (a decoder handed such a file may
// end the web process or never finish) before any decoder sees it. Returns the bytes to decode: a
// WAV whose data chunk runs past the end, or is followed by bytes that are not whole chunks, comes
// back cut after its last whole block with its sizes set to match, since WebKit's reader returns no
// frames for the latter. Files the core does not recognise pass unchanged. The core must be loaded.
function _importCheckHeader(arrayBuffer) {
  const header = _importSniff(arrayBuffer);
  const faults = _IMPORT_SNIFF_FAULTS;
  const kind = _IMPORT_SNIFF_FORMATS[header.format] || 'audio';
  if (header.fault === faults.DAMAGED) throw new Error('The ' + kind + ' header is damaged.');
  if (header.fault === faults.NO_AUDIO) throw new Error(_IMPORT_NO_AUDIO);
  if (header.fault === faults.CHANNELS || header.fault === faults.RATE) {
    const limits = _importSniffLimits();
    if (header.fault === faults.CHANNELS) {
      throw new Error('The ' + kind + ' file declares ' + header.channels + ' channels; files of 1 to ' +
        limits.channels + ' channels can be opened.');
    }
    const rate = Number.isFinite(header.sampleRate) ? 'a sample rate of ' + +header.sampleRate.toFixed(3) + ' Hz'
      : 'an invalid sample rate';
    throw new Error('The ' + kind + ' file declares ' + rate + '; rates from ' + limits.minRate + ' to ' +
      limits.maxRate + ' Hz can be opened.');
  }
  if (!header.repair) return arrayBuffer;
  const { keep, at, size } = header.repair;
  const repaired = arrayBuffer.slice(0, keep);
  const view = new DataView(repaired);
  view.setUint32(4, keep - 8, true);
  view.setUint32(at, size, true);
  return repaired;
}

// The platform decode at the audio context's rate, raced against the decode time limit. WebKit
// decodes one file at a time per context and keeps a thread for every context it has seen, so one
// offline context serves the imports in turn, and a decode only gets a new one when the last is
// still busy: a decode that never finishes, and was abandoned at the limit, then holds up nothing.
// Settles once whether the decoder reports through its callbacks, its promise or both; a result
// after the limit is dropped.
function _importPlatformDecode(arrayBuffer) {
  const rate = audioContext.sampleRate;
  if (!_importDecoder || _importDecoderBusy || _importDecoder.sampleRate !== rate) {
    _importDecoder = new OfflineAudioContext(1, 1, rate);
  }
  const decoder = _importDecoder;
  _importDecoderBusy = true;
  return new Promise((resolve, reject) => {
    let settled = false;
    let timer = 0;
    const settle = (fn, value) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      fn(value);
    };
    // The decoder is free again once it reports, also after the limit.
    const release = () => { if (_importDecoder === decoder) _importDecoderBusy = false; };
    const ok = (buffer) => { release(); settle(resolve, buffer); };
    const fail = (err) => { release(); settle(reject, err || new Error('Unable to decode audio data')); };
    const seconds = _IMPORT_DECODE_LIMIT_MS / 1000;
    timer = setTimeout(() => settle(reject, new Error('The file did not finish decoding within ' + seconds + ' seconds.')),
      _IMPORT_DECODE_LIMIT_MS);
    try {
      const p = decoder.decodeAudioData(arrayBuffer, ok, fail);
      if (p && typeof p.then === 'function') p.then(ok, fail);
    } catch (err) {
      fail(err);
    }
  });
}

// Every decode of a sound goes through here: the platform decode, a refusal when it gave no frames,
// then the core cleans every sample before anything reads the buffer (decoders pass NaN,
// infinities and values such as 1e38 on as the file holds them, and one would spread through every
// feedback path of the render).
async function decodeArrayBufferToAudioBuffer(arrayBuffer) {
  const buffer = await _importPlatformDecode(arrayBuffer);
  if (!buffer || buffer.length === 0) throw new Error(_IMPORT_NO_AUDIO);
  await vlmCoreLoad();
  _importCleanSource(buffer);
  return buffer;
}

// Cleans every channel of a decoded buffer in place; returns how many samples were replaced.
function _importCleanSource(buffer) {
  if (!buffer || buffer.length === 0) return 0;
  const channels = [];
  for (let c = 0; c < buffer.numberOfChannels; c++) channels.push(buffer.getChannelData(c));
  const replaced = vlmCleanChannels(channels);
  if (replaced > 0) console.warn('Decoded sound: ' + replaced + ' non-finite or out-of-range samples replaced.');
  return replaced;
}

// The one cleaning of audio that enters the page (decoded files, project entries): each sample of
// the Float32Arrays is made safe by the core in place (non-finite to 0, beyond ±32 to ±32), a
// bounded chunk at a time through core memory; returns how many samples were replaced. The core
// must be loaded.
function vlmCleanChannels(channels) {
  const longest = channels.reduce((n, ch) => Math.max(n, ch ? ch.length : 0), 0);
  if (longest === 0) return 0;
  const core = vlmCore.exports;
  const chunk = Math.min(longest, _IMPORT_CLEAN_CHUNK_FRAMES);
  let replaced = 0;
  vlmWithAllocations((take) => {
    const ptr = take(vlmAllocF32(chunk));
    for (const channel of channels) {
      if (!channel) continue;
      for (let at = 0; at < channel.length; at += chunk) {
        const part = channel.subarray(at, Math.min(at + chunk, channel.length));
        vlmF32(ptr, part.length).set(part);
        const n = core.vlm_source_clean(ptr, part.length) >>> 0;
        if (n > 0) {
          part.set(vlmF32(ptr, part.length));
          replaced += n;
        }
      }
    }
  });
  return replaced;
}

// Softens a click at the first sample: a raised-cosine ramp when any channel starts at or above
// 0.05 in magnitude; quieter starts keep their attack and loop seam.
function applyFadeIn(buffer, duration) {
  if (!buffer || buffer.length === 0) return;
  const seconds = typeof duration === 'number' ? duration : _IMPORT_FADE_SECONDS;
  let startJump = 0;
  for (let c = 0; c < buffer.numberOfChannels; c++) {
    startJump = Math.max(startJump, Math.abs(buffer.getChannelData(c)[0]));
  }
  if (!(startJump >= _IMPORT_FADE_THRESHOLD)) return;
  const core = vlmCore.exports;
  const frames = core.vlm_click_guard_frames(buffer.sampleRate, seconds, buffer.length) >>> 0;
  if (frames === 0) return;
  vlmWithAllocations((take) => {
    const ptr = take(vlmAllocF32(frames));
    for (let c = 0; c < buffer.numberOfChannels; c++) {
      const channel = buffer.getChannelData(c);
      vlmF32(ptr, frames).set(channel.subarray(0, frames));
      core.vlm_click_guard_apply(ptr, frames);
      channel.set(vlmF32(ptr, frames));
    }
  });
  _wfPeaksInvalidate(buffer);
}

function _importLoadErrorText(err) {
  const message = String(err && err.message !== undefined ? err.message : err);
  const text = String(err) + ' ' + message;
  let detail;
  if (/encodingerror|unable to decode|encoding/i.test(text)) {
    detail = _IMPORT_DECODE_ADVICE;
  } else if (!isHost && location.protocol === 'file:') {
    detail = 'This page was opened from a file, where the browser may refuse to read audio. ' +
      'Serve the folder from a local web server and open the page from there.';
  } else if (!audioContext || audioContext.state !== 'running') {
    detail = 'Audio context is not running. Please click the page and try again.';
  } else {
    detail = 'Error: ' + message;
  }
  return 'Error loading audio file.\n\n' + detail;
}

// ---- loading ---------------------------------------------------------------------------------

// Loads one file (a File/Blob, {name, size, bytes}, or {name, size, hostDecode} whose bytes the host
// decodes); returns at once.
function handleFileUpload(file) {
  if (!file) return;
  const size = _importFileSize(file);
  if (size > _IMPORT_LIMIT_BYTES) {
    _importAlertTooLarge(size);
    return;
  }
  const token = ++_importLoadToken;
  _importLoad(file, token).catch((err) => console.error('Import failed:', err));
}

async function _importLoad(file, token) {
  const name = String(file.name || '');
  const current = () => token === _importLoadToken;
  _importSetBusy(true);
  let bytes = null;
  try {
    if (!file.hostDecode) bytes = await _importReadBytes(file);
  } catch (err) {
    if (!current()) return;
    console.error('FileReader error:', err);
    _importSetBusy(false);
    _importAlert('Could not read the selected file. Please try a different file.', '✕', 'Read Error');
    return;
  }
  if (!current()) return;
  let decoded;
  let converted = false;
  try {
    await ensureAudioContextRunning();
    if (!current()) return;
    if (file.hostDecode) bytes = _importWholeBuffer(await file.hostDecode());
    if (!current()) return;
    if (!bytes || bytes.byteLength === 0) throw new Error('Selected file is empty or unreadable.');
    await vlmCoreLoad();
    if (!current()) return;
    const checked = _importCheckHeader(bytes);
    const result = await convertToDecodable(checked, name);
    converted = result.converted;
    if (!current()) return;
    decoded = await decodeArrayBufferToAudioBuffer(result.buffer);
    if (!current()) return;
    applyFadeIn(decoded, _IMPORT_FADE_SECONDS);
  } catch (err) {
    if (!current()) return;
    console.error('Detailed error:', err);
    _importSetBusy(false);
    _importAlert(_importLoadErrorText(err), '✕', 'Load Error');
    return;
  }
  try {
    _importInstall(name, decoded, converted);
  } finally {
    _importSetBusy(false);
  }
}

// Everything that belonged to the previous sound goes only now, when the new one has decoded.
function _importDropPrevious() {
  processedBuffer = null;
  lastProcessedBuffer = null;
  _procChannelData = null;
  window._loopedBuffer = null;
  for (const key of ['_prePosmapL', '_prePosmapR', '_prePosmapDryL', '_prePosmapDryR']) window[key] = null;
  _resetOrigFades();
  _resetFadeHandles();
  const processedEmpty = document.getElementById('waveformProcessedEmpty');
  if (processedEmpty) processedEmpty.hidden = false;
}

// Makes buffer the source under name (the base of export names), as every way in does: the
// previous sound goes, the snapshot and rate are taken and the export name follows.
function _importTakeSource(name, buffer) {
  _importDropPrevious();
  originalBuffer = buffer;
  _origChannelData = _snapshotBuffer(buffer);
  _procChannelData = null;
  _storedSampleRate = buffer.sampleRate;
  uploadedFileName = name;

  const exportField = document.getElementById('exportFilenameInput');
  if (exportField && exportField.dataset.userEdited !== '1') exportField.value = _importStem(name) + '_reverse';
}

// The source's labels (file name and waveform caption), file details and enabled buttons.
function _importShowSource(label, rateText) {
  _importSetText('fileName', label);
  const caption = document.getElementById('waveformFileName');
  if (caption) {
    caption.textContent = '· ' + label;
    caption.hidden = false;
  }
  updateFileInfoDisplay();
  _importSetText('fileSampleRate', rateText);
  const info = document.getElementById('fileInfo');
  if (info) info.classList.add('active');

  for (const id of ['playOriginalBtn', 'playFromBeginningBtn', 'processBtn']) {
    const btn = document.getElementById(id);
    if (btn) btn.disabled = false;
  }
  const exportField = document.getElementById('exportFilenameInput');
  if (exportField) delete exportField.dataset.userEdited;
}

// The new source is kept as the last one, marked unsaved, looped and drawn.
function _importFinishSource() {
  lastOriginalBuffer = originalBuffer;
  if (typeof window._projSetDirty === 'function') window._projSetDirty(true);
  buildLoopedBuffer();
  drawOriginalWaveform(originalBuffer);
  const empty = document.getElementById('waveformOriginalEmpty');
  if (empty) empty.hidden = true;
  _itcRefreshDisplays();
}

function _importInstall(name, buffer, converted) {
  _importTakeSource(name, buffer);
  _importShowSource(name + (converted ? ' (converted from 64-bit)' : ''), buffer.sampleRate + 'Hz');

  _bpmFileGuess = window._hotFolderAutoLoad ? null : _guessBpmFromFileName(name);
  window._bpmFileGuess = _bpmFileGuess;
  if (_bpmFileGuess) {
    setBPM(_bpmFileGuess.bpm);
    const note = 'BPM ' + _bpmFileGuess.bpm + ' guessed from file name (' + _bpmFileGuess.source + ')';
    if (typeof window._projShowToast === 'function') window._projShowToast(note);
    else showToast(note);
  }

  _importFinishSource();

  if (_importMenuTriggered) {
    _importMenuTriggered = false;
    openImportTimingCard();
  }
  if (_openTimingCardAfterLoad) {
    _openTimingCardAfterLoad = false;
    setTimeout(() => _openTimingCard(), _IMPORT_TIMING_CARD_DELAY_MS);
  }
}

function _importNumber(id, fallback) {
  const el = document.getElementById(id);
  const v = el ? parseFloat(el.value) : NaN;
  return Number.isFinite(v) ? v : fallback;
}

// The duration text, in the import pane and under the render controls: source (× loops) and the
// total with the reverse build and silence.
function updateFileInfoDisplay() {
  if (!originalBuffer) return;
  const loops = typeof audioLoopCount === 'number' && audioLoopCount > 1 ? audioLoopCount : 1;
  const d = originalBuffer.duration * loops;
  const t = d + _importNumber('tailLength', 0) + _importNumber('silenceTail', 0);
  const text = d.toFixed(2) + 's' + (loops > 1 ? ' ×' + loops + ' loops' : '') + ' (' + t.toFixed(2) + 's with tail)';
  _importSetText('fileDuration', text);
  _importSetText('renderDuration', text);
}

// ---- routing and the ways in -------------------------------------------------------------------

// 'audio', 'midi', 'project' or null for what this page cannot open (MIDI and projects only once
// their subsystems are present).
function _importKindOf(name, type) {
  const ext = _importExtension(name);
  if (_IMPORT_AUDIO_EXTENSIONS.includes(ext) || /^audio\//.test(String(type || ''))) return 'audio';
  if ((ext === 'mid' || ext === 'midi') && typeof window._midiHandleFile === 'function') return 'midi';
  if (ext === 'vlm' && typeof window._projLoadFromAB === 'function') return 'project';
  return null;
}

function _importAlertUnsupported(name) {
  return _importAlert('“' + name + '” can\'t be opened here. Drop an audio file (WAV, AIFF, FLAC, MP3, OGG, ' +
    'M4A or CAF), a MIDI file or a .vlm project.', '⚠', 'Unsupported File');
}

// Routes a dropped file by its type; onAudio(file) loads an audio file.
async function _routeDroppedFile(file, path, onAudio) {
  const kind = _importKindOf(file.name, file.type);
  if (kind === 'audio') return onAudio(file);
  if (kind === 'midi') {
    const panel = document.getElementById('midiPanel');
    if (panel && (panel.hidden || getComputedStyle(panel).display === 'none')) midiImportTogglePanel();
    const asFile = file instanceof Blob ? file : new File([file.bytes], file.name);
    window._midiHandleFile(asFile);
    return undefined;
  }
  if (kind === 'project') {
    if (window._projDirty && !window.confirm('You have unsaved changes. Open another project anyway?')) return undefined;
    const name = String(file.name).replace(/\.vlm$/i, '');
    const bytes = await _importReadBytes(file);
    // Recent takes the project only once it has opened: a file that fails to open is not listed.
    const opened = await window._projLoadFromAB(bytes, name, path || null);
    if (opened) _projAddToRecent(null, name, path || null);
    return opened;
  }
  _importAlertUnsupported(file.name);
  return undefined;
}

// Inside the host: the size is checked before the bytes are read. CAF, which no platform decoder
// reads, is decoded by the host to float WAV bytes as the load's own decode step (hostDecode), so a
// file the host cannot decode ends in the Load Error like any other.
async function _importReadHostFile(path) {
  const info = await window.vlmHost.fs.stat(path);
  if (info && info.size > _IMPORT_LIMIT_BYTES) {
    _importAlertTooLarge(info.size);
    return null;
  }
  const name = _importBaseName(path);
  if (_importExtension(name) === 'caf') {
    return { name, size: info ? info.size : 0, path, type: '', hostDecode: () => window.vlmHost.sound.decodeToWav(path) };
  }
  const bytes = await window.vlmHost.fs.readFile(path);
  return { name, size: info ? info.size : bytes.byteLength, bytes, path, type: '' };
}

async function _importWaitForFocus() {
  const deadline = Date.now() + _IMPORT_FOCUS_WAIT_MS;
  while (!_hostWindowFocused && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, _IMPORT_FOCUS_POLL_MS));
  }
}

// The import through the native open dialog (a file input in a plain browser); one at a time.
async function _triggerImport() {
  if (_importTriggerBusy) return;
  if (!isHost) {
    const input = document.getElementById('audioFile');
    if (input) input.click();
    return;
  }
  _importTriggerBusy = true;
  try {
    await _importWaitForFocus();
    let path;
    try {
      path = await window.vlmHost.dialog.open({
        multiple: false, directory: false, filters: [{ name: 'Audio', extensions: _IMPORT_AUDIO_EXTENSIONS.slice() }],
      });
    } catch (err) {
      if (vlmIsCancel(err)) return;
      throw err;
    }
    if (Array.isArray(path)) path = path[0];
    if (!path) return;
    let file;
    try {
      file = await _importReadHostFile(path);
    } catch (err) {
      console.error('FileReader error:', err);
      _importAlert('Could not read the selected file. Please try a different file.', '✕', 'Read Error');
      return;
    }
    if (!file) return;
    await ensureAudioContextRunning();
    handleFileUpload(file);
  } catch (err) {
    console.error('Import dialog failed:', err);
  } finally {
    _importTriggerBusy = false;
  }
}

function _importIsFileDrag(e) {
  const types = e.dataTransfer && e.dataTransfer.types;
  return !!types && Array.prototype.indexOf.call(types, 'Files') >= 0;
}

function _importPageDropAudio(file) {
  _openTimingCardAfterLoad = true;
  return ensureAudioContextRunning().finally(() => handleFileUpload(file));
}

function _importOnPageDragEnter(e) {
  if (!_importIsFileDrag(e)) return;
  e.preventDefault();
  if (_importDragDepth++ === 0) _importShowDropOverlay(true);
}

function _importOnPageDragOver(e) {
  if (!_importIsFileDrag(e)) return;
  e.preventDefault();
  e.dataTransfer.dropEffect = 'copy';
}

function _importOnPageDragLeave(e) {
  if (!_importIsFileDrag(e)) return;
  _importDragDepth = Math.max(0, _importDragDepth - 1);
  if (_importDragDepth === 0) _importShowDropOverlay(false);
}

function _importOnPageDrop(e) {
  if (!_importIsFileDrag(e)) return;
  e.preventDefault();
  _importDragDepth = 0;
  _importShowDropOverlay(false);
  const file = e.dataTransfer.files && e.dataTransfer.files[0];
  if (file) _routeDroppedFile(file, null, _importPageDropAudio).catch((err) => console.error('Drop failed:', err));
}

function _importOnPageDragEnd() {
  _importDragDepth = 0;
  _importShowDropOverlay(false);
}

async function _importNativeDrop(path) {
  const name = _importBaseName(path);
  const kind = _importKindOf(name, '');
  if (kind === null) {
    _importAlertUnsupported(name);
    return;
  }
  let file;
  if (kind === 'audio') {
    file = await _importReadHostFile(path);
    if (!file) return;
  } else {
    file = { name, bytes: await window.vlmHost.fs.readFile(path), path, type: '' };
  }
  await _routeDroppedFile(file, path, async (audio) => {
    if (!_vorlithShowing()) _openTimingCardAfterLoad = true;
    await ensureAudioContextRunning();
    handleFileUpload(audio);
  });
}

// Drops from the desktop come from the host with their paths; drags inside the page carry none.
function _importOnNativeDrop(event) {
  const type = event && event.type;
  const paths = (event && Array.isArray(event.paths)) ? event.paths : [];
  if (type === 'enter') {
    if (paths.length > 0) _importShowDropOverlay(true);
  } else if (type === 'leave') {
    _importShowDropOverlay(false);
  } else if (type === 'drop') {
    _importShowDropOverlay(false);
    if (paths.length > 0) _importNativeDrop(paths[0]).catch((err) => console.warn('Native drop failed:', err));
  }
}

function _importOnSectionClick() {
  if (isHost) {
    _triggerImport();
    return;
  }
  const input = document.getElementById('audioFile');
  if (input) input.click();
  ensureAudioContextRunning();
}

// Start-up step: the import pane, page-wide drops, native drops and the Import & Timing card.
function setupEventListeners() {
  const section = document.getElementById('uploadSection');
  const input = document.getElementById('audioFile');
  if (section) {
    section.addEventListener('click', _importOnSectionClick);
    section.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); _importOnSectionClick(); }
    });
    section.addEventListener('dragenter', () => section.classList.add('dragging'));
    section.addEventListener('dragover', () => section.classList.add('dragging'));
    section.addEventListener('dragleave', (e) => {
      if (!section.contains(e.relatedTarget)) section.classList.remove('dragging');
    });
    section.addEventListener('drop', () => section.classList.remove('dragging'));
  }
  if (input) {
    input.addEventListener('change', () => {
      const file = input.files && input.files[0];
      input.value = '';
      if (file) ensureAudioContextRunning().then(() => handleFileUpload(file));
    });
  }
  const exportField = document.getElementById('exportFilenameInput');
  if (exportField) exportField.addEventListener('input', () => { exportField.dataset.userEdited = '1'; });
  for (const id of ['tailLength', 'silenceTail', 'bpm']) {
    const el = document.getElementById(id);
    if (el) el.addEventListener('input', updateFileInfoDisplay);
  }

  document.addEventListener('dragenter', _importOnPageDragEnter);
  document.addEventListener('dragover', _importOnPageDragOver);
  document.addEventListener('dragleave', _importOnPageDragLeave);
  document.addEventListener('drop', _importOnPageDrop);
  document.addEventListener('dragend', _importOnPageDragEnd);

  if (isHost && window.vlmHost.window && typeof window.vlmHost.window.onFileDrop === 'function') {
    Promise.resolve(window.vlmHost.window.onFileDrop(_importOnNativeDrop))
      .catch((err) => console.warn('file drop listener:', err));
  }
  _itcBuild();
}

// A click on the empty original-waveform area imports (the input-gain dial excepted).
function setupWaveformImportClick() {
  const area = document.getElementById('waveformOriginalWrap');
  if (!area) return;
  area.addEventListener('click', (e) => {
    if (originalBuffer) return;
    if (e.target && e.target.closest && e.target.closest('#inputGainDial, .in-gain-dial')) return;
    _openTimingCardAfterLoad = true;
    _importOnSectionClick();
  });
}

// ---- the Import & Timing card ------------------------------------------------------------------

function _itcButton(label, onClick) {
  const btn = document.createElement('button');
  btn.type = 'button';
  btn.className = 'itc-btn';
  btn.textContent = label;
  btn.addEventListener('click', () => {
    onClick();
    _itcRefreshDisplays();
  });
  return btn;
}

function _itcCurrentBpm() {
  return _importNumber('bpm', 120);
}

function _itcBuild() {
  const overlay = document.getElementById('importTimingOverlay');
  if (!overlay || overlay.dataset.built === '1') return;
  overlay.dataset.built = '1';
  const presets = document.getElementById('itcBpmPresets');
  for (const bpm of _ITC_BPM_PRESETS) presets.appendChild(_itcButton(String(bpm), () => setBPM(bpm)));
  const tail = document.getElementById('itcTailButtons');
  for (const [label, note] of _ITC_TAIL_NOTES) tail.appendChild(_itcButton(label, () => setTailByNote(note)));
  const silence = document.getElementById('itcSilenceButtons');
  for (const [label, note] of _ITC_SILENCE_NOTES) {
    silence.appendChild(_itcButton(label, () => setSilenceTailByNote(note)));
  }
  silence.appendChild(_itcButton('→ Bar', () => setSilenceTailToBar()));

  document.getElementById('itcBpmUp').addEventListener('click', () => { setBPM(_itcCurrentBpm() + 1); _itcRefreshDisplays(); });
  document.getElementById('itcBpmDown').addEventListener('click', () => { setBPM(_itcCurrentBpm() - 1); _itcRefreshDisplays(); });
  const field = document.getElementById('itcBpmInput');
  field.addEventListener('change', () => {
    const v = parseFloat(field.value);
    if (Number.isFinite(v)) setBPM(v);
    _itcRefreshDisplays();
  });
  document.getElementById('itcClose').addEventListener('click', closeImportTimingCard);
  document.getElementById('itcDone').addEventListener('click', closeImportTimingCard);
  document.getElementById('itcProcessBtn').addEventListener('click', _itcProcess);
  vlmRegisterValueDisplays(_itcSyncBpmField);
  overlay.addEventListener('click', (e) => {
    if (e.target === overlay && !window._cardSliderDragging) closeImportTimingCard();
  });
  overlay.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') { e.stopPropagation(); closeImportTimingCard(); }
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && overlay.classList.contains('open')) { e.stopPropagation(); closeImportTimingCard(); }
  }, true);
}

// The card's tempo field follows the tempo (unless it is being typed in), also while the card is
// closed: a settings snapshot holds the field, and an old tempo in it would win on restore.
function _itcSyncBpmField() {
  const field = document.getElementById('itcBpmInput');
  if (field && document.activeElement !== field) field.value = _itcCurrentBpm().toFixed(3);
}

function _itcRefreshDisplays() {
  _itcSyncBpmField();
  const tail = document.getElementById('tailLengthValue');
  const silence = document.getElementById('silenceTailValue');
  _importSetText('itcTailValue', tail ? tail.textContent : '');
  _importSetText('itcSilenceValue', silence ? silence.textContent : '');
  _importSetText('itcFileName', uploadedFileName || 'No file loaded');
  const duration = originalBuffer ? originalBuffer.duration.toFixed(2) + 's' : '';
  const rate = originalBuffer ? originalBuffer.sampleRate + 'Hz' : '';
  _importSetText('itcFileDetails', [duration, rate].filter(Boolean).join('  •  ') || '–');
}

function openImportTimingCard() {
  const overlay = document.getElementById('importTimingOverlay');
  if (!overlay) return;
  _itcRefreshDisplays();
  overlay.classList.add('open');
  document.body.classList.add('import-timing-open');
}

function closeImportTimingCard() {
  const overlay = document.getElementById('importTimingOverlay');
  if (overlay) overlay.classList.remove('open');
  document.body.classList.remove('import-timing-open');
}

function _itcProcess() {
  closeImportTimingCard();
  processAudio();
}
