// The comb-filter layer: the "Comb Filter" panel and the render stage.
