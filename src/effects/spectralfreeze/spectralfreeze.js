// The spectral freeze layer: its panel, its band display and its stage.
