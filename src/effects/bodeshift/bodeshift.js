// The Bode frequency shifter layer: its panel and its stage.
