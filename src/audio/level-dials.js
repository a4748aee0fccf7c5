// The In Gain and Out Gain dials beside the two waveforms.
