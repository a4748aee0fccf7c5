// The input fades: their handles over the source waveform and the Microfade floor.
