// The HyperComb layer: its panel and its stage.
