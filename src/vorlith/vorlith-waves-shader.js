// The spectral waves: bright sine bands stacked in depth, bulging in the middle, in a cycling
// palette. One fragment shader serves the tunnel's round waves, the Flatten fly-over's band and
// The Vorlith's wave band; the uniforms below tell them apart. GLSL ES 1.00, so that a WebGL 1
// and a WebGL 2 context both build it.

var VORLITH_WAVES_VERT = [
  'attribute vec2 a_pos;',
  'void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }',
].join('\n');

var VORLITH_WAVES_FRAG = [
  'precision highp float;',
  'uniform vec2 u_size;        // the viewport, px',
  'uniform vec2 u_origin;      // its lower left corner in the canvas, px',
  'uniform float u_time;',
  'uniform float u_amp;',
  'uniform float u_opacity;',
  'uniform float u_band;       // 0: circle mask, 1: band mask',
  'uniform float u_bulge;      // 0.84 round and fly-over, 0.95 The Vorlith',
  'uniform float u_freq;       // 9 round and fly-over, 12 The Vorlith',
  'uniform float u_thick;      // base thickness, 0.05',
  'uniform float u_hueOffset;  // 0 round and fly-over, 0.9 The Vorlith',
  'uniform float u_hueDrift;   // 0.5',
  'uniform float u_layers;     // 12 round and fly-over, 11 The Vorlith',
  'const float PI = 3.14159265358979;',
  'vec3 palette(float t) {',
  '  vec3 s = abs(fract(t + vec3(0.0, 1.0, 2.0) / 3.0) * 2.0 - 1.0);',
  '  return s * s * (3.0 - 2.0 * s);',
  '}',
  'void main() {',
  '  vec2 uv = (2.0 * (gl_FragCoord.xy - u_origin) - u_size) / u_size.y;',
  '  float aspect = u_size.x / u_size.y;',
  '  // A band of any width is squeezed to an aspect of 1.8, so its taper and end fades always act.',
  '  if (u_band > 0.5) { uv.x *= 1.8 / aspect; aspect = 1.8; }',
  '  float x = uv.x;',
  '  float y = uv.y;',
  '  float bulge = u_bulge * cos(clamp(x / aspect, -1.0, 1.0) * PI * 0.5);',
  '  float tau = u_thick + 0.025 * smoothstep(0.55, 1.0, abs(x) / aspect);',
  '  float lineFade = mix(0.45, 1.0, smoothstep(0.0, 0.06, abs(y)));',
  '  vec3 col = vec3(0.0);',
  '  for (int j = 0; j < 12; j++) {',
  '    if (float(j) >= u_layers) break;',
  '    float L = float(j) / max(1.0, u_layers - 1.0);',
  '    float A = 0.36 * exp(-1.8 * L) * (0.6 + 0.4 * cos(6.0 * L)) * u_amp * bulge;',
  '    float phase = u_time * (1.0 - L);',
  '    vec3 c = palette(0.5 * x + L + u_hueOffset - u_hueDrift * u_time);',
  '    float yy = y + A * sin(u_freq * (x - phase));',
  '    col += c * exp(-(yy * yy) / (0.22 * tau * tau)) * lineFade;',
  '  }',
  '  float mask;',
  '  if (u_band > 0.5) {',
  '    mask = (1.0 - smoothstep(0.55, 1.0, abs(uv.y))) * (1.0 - smoothstep(0.5, 1.0, abs(uv.x) / aspect));',
  '  } else {',
  '    mask = 1.0 - smoothstep(0.74, 1.0, length(uv));',
  '  }',
  '  mask *= u_opacity;',
  '  vec3 outc = col * mask;',
  '  gl_FragColor = vec4(outc, max(max(col.r, col.g), col.b) * mask);',
  '}',
].join('\n');

// The constants that tell the three uses apart; the caller sets size, origin, time, amplitude,
// opacity and the mask.
var VORLITH_WAVES_ROUND = Object.freeze({ bulge: 0.84, freq: 9, thick: 0.05, hueOffset: 0, hueDrift: 0.5, layers: 12 });
var VORLITH_WAVES_LITE = Object.freeze({ bulge: 0.95, freq: 12, thick: 0.05, hueOffset: 0.9, hueDrift: 0.5, layers: 11 });

// Compiles one shader of a view layer; on a failure the shader is deleted, `onError(log)` is told
// and null returned.
function _vorlithCompileShader(gl, type, src, onError) {
  const sh = gl.createShader(type);
  gl.shaderSource(sh, src);
  gl.compileShader(sh);
  if (gl.getShaderParameter(sh, gl.COMPILE_STATUS)) return sh;
  const log = gl.getShaderInfoLog(sh) || '';
  gl.deleteShader(sh);
  onError(log);
  return null;
}

// Links a program from two compiled shaders (deleted either way) with `a_pos` bound to
// `attribLocation`, so that one quad can serve several programs of a context; on a failure the
// program is deleted, `onError(log)` is told and null returned.
function _vorlithLinkProgram(gl, vs, fs, attribLocation, onError) {
  const program = gl.createProgram();
  gl.attachShader(program, vs);
  gl.attachShader(program, fs);
  gl.bindAttribLocation(program, attribLocation, 'a_pos');
  gl.linkProgram(program);
  gl.deleteShader(vs);
  gl.deleteShader(fs);
  if (gl.getProgramParameter(program, gl.LINK_STATUS)) return program;
  const log = gl.getProgramInfoLog(program) || '';
  gl.deleteProgram(program);
  onError(log);
  return null;
}

// Compiles and links the waves program in a context; returns { program, loc } with every uniform's
// location, or throws an Error whose message carries the compiler's or linker's log ("shader: …"
// or "link: …").
function _vorlithBuildWavesProgram(gl, attribLocation) {
  let failure = null;
  const vs = _vorlithCompileShader(gl, gl.VERTEX_SHADER, VORLITH_WAVES_VERT, (log) => { failure = 'shader: ' + log; });
  const fs = vs && _vorlithCompileShader(gl, gl.FRAGMENT_SHADER, VORLITH_WAVES_FRAG, (log) => { failure = 'shader: ' + log; });
  if (!fs) {
    if (vs) gl.deleteShader(vs);
    throw new Error(failure);
  }
  const program = _vorlithLinkProgram(gl, vs, fs, attribLocation || 0, (log) => { failure = 'link: ' + log; });
  if (!program) throw new Error(failure);
  const loc = {};
  for (const name of ['u_size', 'u_origin', 'u_time', 'u_amp', 'u_opacity', 'u_band', 'u_bulge', 'u_freq',
    'u_thick', 'u_hueOffset', 'u_hueDrift', 'u_layers']) {
    loc[name] = gl.getUniformLocation(program, name);
  }
  return { program, loc };
}

// Sets the variant's constants and the per-draw values on the bound program.
function _vorlithSetWavesUniforms(gl, loc, variant, u) {
  gl.uniform2f(loc.u_size, u.w, u.h);
  gl.uniform2f(loc.u_origin, u.x || 0, u.y || 0);
  gl.uniform1f(loc.u_time, u.time);
  gl.uniform1f(loc.u_amp, u.amp);
  gl.uniform1f(loc.u_opacity, u.opacity);
  gl.uniform1f(loc.u_band, u.band ? 1 : 0);
  gl.uniform1f(loc.u_bulge, variant.bulge);
  gl.uniform1f(loc.u_freq, variant.freq);
  gl.uniform1f(loc.u_thick, variant.thick);
  gl.uniform1f(loc.u_hueOffset, variant.hueOffset);
  gl.uniform1f(loc.u_hueDrift, variant.hueDrift);
  gl.uniform1f(loc.u_layers, variant.layers);
}
