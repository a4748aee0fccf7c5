// The vowel formant filter layer: its panel, its formant curve and its stage.
