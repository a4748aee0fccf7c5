// The per-panel preset table: for each of the thirteen effect panels with a preset bar, the control
// ids its presets cover (`params`, in order) and its factory presets (`factory`: name -> {id: value},
// in button order). Each panel's factory presets are written as a table: the columns it sets, then one
// row per preset; a '-' cell leaves that control as it is. `labels` holds a button's shorter text
// where the panel shows one.

var PANEL_PRESET_SKIP = '-';   // a table cell that sets nothing

// {params, factory, labels} from a panel's table; factory and labels have no prototype, so a name
// is only ever one of the table's own.
function _panelPresetConfig(params, columns, rows, labels) {
  const factory = Object.create(null);
  for (const [name, ...cells] of rows) {
    const values = Object.create(null);
    columns.split(' ').forEach((id, i) => {
      if (cells[i] !== PANEL_PRESET_SKIP) values[id] = cells[i];
    });
    factory[name] = Object.freeze(values);
  }
  return Object.freeze({
    params: Object.freeze(params.split(' ')),
    factory: Object.freeze(factory),
    labels: Object.freeze(Object.assign(Object.create(null), labels || {})),
  });
}

var PANEL_CONFIGS = Object.freeze(Object.assign(Object.create(null), {
  reverb: _panelPresetConfig(
    'decay reverseBuild buildShape density preDelay diffusion reverbMod highDamp lowDamp reverbMix',
    'decay reverseBuild buildShape density preDelay diffusion reverbMod highDamp lowDamp reverbMix', [
      ['Dense Hall', 5, 80, 50, 90, 30, 80, 30, 70, 20, 100],
      ['Small Room', 1.5, 60, 25, 60, 8, 45, 10, 40, 35, 75],
      ['Plate', 2.5, 70, 40, 75, 12, 70, 20, 55, 25, 85],
      ['Cathedral', 8, 90, 65, 95, 60, 90, 40, 35, 10, 100],
    ]),
  delay: _panelPresetConfig('delayTime feedback pingPong delayMix', 'delayTime feedback pingPong delayMix', [
    ['Ping Pong', 0.375, 65, 100, 70],
    ['Slapback', 0.075, 15, 0, 55],
    ['Long Echo', 0.5, 75, 40, 80],
    ['Cascade', 0.25, 80, 60, 75],
  ]),
  granular: _panelPresetConfig(
    'grainSize grainDensity grainRandom grainReverse grainPitchScatter grainPanSpread grainSpray granularMix',
    'grainSize grainDensity grainRandom grainReverse grainPitchScatter grainPanSpread grainSpray granularMix', [
      ['Cloud', 250, 75, 25, 0, 3, 60, 20, 70],
      ['Glitch', 12, 90, 95, 40, 0, 80, 80, 85],
      ['Fine Mist', 35, 60, 45, 0, 5, 40, 15, 60],
      ['Chunks', 400, 35, 20, 0, 0, 20, 5, 65],
      ['Shimmer', 20, 70, 60, 50, 7, 90, 25, 65],
      ['Pitch Cloud', 120, 65, 40, 20, 12, 85, 35, 72],
    ]),
  pitch: _panelPresetConfig('pitchShift timeStretch pitchMix pitchGrainSize pitchOverlap',
    'pitchShift timeStretch pitchMix', [
      ['Oct Down', -12, 100, 80],
      ['Oct Up', 12, 100, 80],
      ['Fifth Down', -7, 100, 60],
      ['Slow', 0, 150, 100],
    ]),
  comb: _panelPresetConfig('combFreq combResonance combFeedback combMix', 'combFreq combResonance combFeedback combMix', [
    ['Flanger', 800, 70, 85, 65],
    ['Resonant', 200, 90, 90, 80],
    ['Subtle', 2000, 35, 45, 40],
  ]),
  shimmer: _panelPresetConfig(
    'shimmerPitch shimmerDecay shimmerDensity shimmerFeedback shimmerTilt shimmerMix',
    'shimmerPitch shimmerDecay shimmerDensity shimmerFeedback shimmerTilt shimmerMix', [
      ['Soft Octave', 12, 6, 60, 30, 30, 70],
      ['Shimmer Pad', 12, 10, 80, 50, 50, 85],
      ['Fifth Up', 7, 5, 55, 25, 25, 65],
      ['Infinite', 12, 14, 95, 75, 75, 90],
    ]),
  distortion: _panelPresetConfig(
    'distortion distortionType distortionTone distortionDownsample distortionGain distortionMix',
    'distortion distortionType distortionTone distortionDownsample distortionGain distortionMix', [
      ['Warm Tape', 25, 'soft', 75, 1, -2, 80],
      ['Crunch', 55, 'hard', 60, 1, -4, 100],
      ['Fuzz', 80, 'fold', 55, 1, -6, 90],
      ['Destroy', 100, 'crush', 40, 32, -8, 100],
    ]),
  hypercomb: _panelPresetConfig(
    'ultraFlangeDelay ultraShiftDelay ultraShiftHz ultraDispersion ultraDispFreq ultraResonance ultraFeedback ' +
    'ultraMix hyperLfoShape hyperLfoSync hyperLfoRate hyperLfoAmtA hyperLfoAmtB hyperLfoPhase hyperPathASpread ' +
    'hyperPathBSpread hyperCrossFb',
    'ultraFlangeDelay ultraShiftDelay ultraShiftHz ultraDispersion ultraDispFreq ultraResonance ultraFeedback ' +
    'ultraMix hyperLfoShape hyperLfoSync hyperLfoRate hyperLfoAmtA hyperLfoAmtB hyperLfoPhase hyperPathASpread ' +
    'hyperPathBSpread hyperCrossFb', [
      ['Flange Veil', 5, 5, 0, 0, 800, 0, 0, 70, 'sine', 'free', 1, 0, 0, 0, 0, 0, 0],
      ['Shepherd Comb', 8, 8, 25, 4, 1200, 40, 55, 80, 'sine', 'free', 1, 0, 0, 90, 3, 3, 10],
      ['Phaser Hybrid', 3, 3, 0, 8, 600, 60, 30, 75, 'triangle', 1, 1, 1.5, 1.5, 90, 1.5, 1.5, 15],
      ['Inharmonic', 12, 10, 60, 6, 2000, 70, 80, 85, 'sine', 2, 0.5, 3, 2, 45, 5, 4, 20],
    ]),
  chorus: _panelPresetConfig(
    'chorusRate chorusRateSync chorusDepth chorusVoices chorusWidth chorusPreDelay chorusFeedback chorusTone ' +
    'chorusShape chorusPhaseMode chorusMix',
    'chorusRate chorusDepth chorusVoices chorusWidth chorusPreDelay chorusFeedback chorusTone chorusShape ' +
    'chorusPhaseMode chorusMix', [
      ['Classic Chorus', 0.5, 40, 4, 80, 10, 0, 20000, 'sine', 'normal', 70],
      ['Lush Ensemble', 0.25, 60, 8, 100, 15, 15, 16000, 'sine', 'normal', 85],
      ['Shimmer Vox', 1.5, 30, 6, 90, 8, 5, 20000, 'sine', 'quadrature', 65],
      ['Thick Pad', 0.15, 75, 8, 100, 20, 25, 14000, 'triangle', 'normal', 90],
      ['Dimension D', 0.35, 35, 6, 100, 12, 30, 12000, 'sine', 'inverted', 80],
      ['Tape Warble', 0.8, 55, 5, 85, 14, 20, 9000, 'random', 'quadrature', 75],
    ], { 'Classic Chorus': 'Classic', 'Lush Ensemble': 'Ensemble' }),
  ringmod: _panelPresetConfig('ringFreq ringShape ringLfoRate ringLfoSync ringLfoDepth ringMix ringStereo',
    'ringFreq ringShape ringLfoRate ringLfoSync ringLfoDepth ringMix ringStereo', [
      ['Robot Voice', 200, 'sine', 0, 'off', 0, 100, 0],
      ['Metal Bell', 680, 'sine', 0.5, 'free', 30, 80, 50],
      ['Sci-Fi', 450, 'square', 3, 'free', 60, 90, 75],
      ['Tremolo', 5, 'sine', 0, 'off', 0, 100, 0],
    ]),
  vowelfilter: _panelPresetConfig(
    'vowelPos vowelFormantShift vowelCentreFreq vowelResonance vowelFeedback vowelStereoSpread vowelMix',
    'vowelPos vowelFormantShift vowelResonance vowelFeedback vowelStereoSpread vowelMix', [
      ['Throat Opening', 2, 3, 180, 0, 15, 100],
      ['Crystal Voice', 2, 10, 220, 0, 25, 90],
      ['Deep Drone', 4, -8, 80, 0, 0, 100],
      ['Vowel Arc', 0, 0, 100, 0, 20, 100],
      ['Growl', 1, 0, 240, 60, 10, 100],
      ['Alien Voice', 2, 12, 200, 70, 30, 85],
    ], { 'Throat Opening': 'Throat', 'Crystal Voice': 'Crystal', 'Deep Drone': 'Drone', 'Vowel Arc': 'Arc',
      'Alien Voice': 'Alien' }),
  bodeshift: _panelPresetConfig(
    'bodeFreq bodeDelay bodeDelaySync bodeFeedback bodeSmear bodeCross bodeHpf bodeLpf bodeSideband bodeLfoRate ' +
    'bodeLfoSync bodeLfoDepth bodeMix',
    'bodeFreq bodeDelay bodeFeedback bodeSmear bodeCross bodeHpf bodeLpf bodeSideband bodeMix', [
      ['Subtle Rise', 10, 500, 55, 0, 0, 80, 8000, 'up', 75],
      ['Spiral Down', -30, 375, 70, 25, 20, 60, 6000, 'down', 85],
      ['Metallic Echo', 80, 200, 50, 45, 0, 120, 10000, 'both', 80],
      ['Deep Space', 3, 1000, 80, 60, 35, 40, 5000, 'up', 90],
    ], { 'Subtle Rise': 'Rise', 'Spiral Down': 'Spiral', 'Metallic Echo': 'Metal', 'Deep Space': 'Space' }),
  spectralfreeze: _panelPresetConfig(
    'sfBand1Freeze sfBand2Freeze sfBand3Freeze sfBand4Freeze sfLfoRate sfLfoDepth sfPhaseDrift sfBleedRate ' +
    'sfTransThresh sfFeedback sfFeedbackShift sfMix',
    'sfBand1Freeze sfBand2Freeze sfBand3Freeze sfBand4Freeze sfLfoRate sfLfoDepth sfPhaseDrift sfBleedRate ' +
    'sfTransThresh sfFeedback sfFeedbackShift sfMix', [
      ['Cloud Hold', 0, 90, 90, 60, 0.2, 0, 50, 0, 0, 0, 2, 100],
      ['Shimmer Pad', 0, 70, 85, 20, 0.3, 25, 85, 0, 0, 0, 2, 90],
      ['Low Drone', 90, 80, 20, 0, 0.1, 15, 30, 0, 0, 10, 0, 100],
      ['Breathing', 20, 75, 75, 40, 0.25, 60, 60, 0, 0, 0, 2, 85],
      ['Phase Ghost', 0, 60, 60, 60, 0.15, 20, 100, 5, 0, 0, 2, 80],
      ['Feedback Rise', 0, 85, 85, 50, 0.2, 0, 70, 0, 0, 40, 2, 100],
    ]),
}));
